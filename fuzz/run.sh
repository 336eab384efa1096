#!/usr/bin/env bash
# Builds the fuzz targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a while, all at once; fails
# when any of them finds something (its input is left in the output folder,
# to be fixed and added to fuzz/regression/NAME/).
#
#   fuzz/run.sh [--seconds N] [--jobs N] [--build-dir DIR] [TARGET...]
#
# Defaults: 60 seconds a target, every target, build in <repo>/build-fuzz.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PACKAGES=(clang libclang-rt-14-dev)
TARGETS=(registry variant property_bag font script)

seconds=60
jobs=$(nproc)
build=$ROOT/build-fuzz
targets=()
while (($#)); do
  case "$1" in
    --seconds) seconds=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --build-dir) build=$(realpath -m "$2"); shift ;;
    -*) sed -n '2,9s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
((${#targets[@]})) || targets=("${TARGETS[@]}")

missing=()
for p in "${PACKAGES[@]}"; do
  [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  as_root=()
  ((EUID == 0)) || as_root=(sudo)
  echo "== installing ${missing[*]}"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

echo "== building the fuzz targets in $build"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLIMMETER_FUZZ=ON -DGLIMMETER_SANITIZE=ON -DGLIMMETER_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzzers

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export GLIMMETER_REGISTRY=$build/glimmeter.reg
out=$build/fuzz-out
rm -rf "$out"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus"
  corpora=("$out/$t/corpus" "$ROOT/fuzz/corpus/$t")
  [[ -d $ROOT/fuzz/regression/$t ]] && corpora+=("$ROOT/fuzz/regression/$t")
  # New inputs go to the first folder, so the tree's corpus stays as it is.
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -max_len=16384 \
    -dict="$ROOT/fuzz/$t.dict" -artifact_prefix="$out/$t/" -print_final_stats=1 \
    "${corpora[@]}" >"$out/$t.log" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "== $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$out/$t.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    failed+=("$t")
    echo "== $t FOUND SOMETHING: its input is in $out/$t/; the end of its log:"
    tail -n 60 "$out/$t.log"
  fi
done
((${#failed[@]} == 0)) || { echo "fuzz/run.sh: findings in ${failed[*]}" >&2; exit 1; }
