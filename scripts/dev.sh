#!/usr/bin/env bash
# Sets up, builds and runs Glimmeter on Debian 12. Works from any directory and
# can be run again at any time: it installs only what is missing and rebuilds
# only what changed.
#
#   scripts/dev.sh run     build, register the control, start glimmetTest
#   scripts/dev.sh test    build and run the whole test suite headless
#   scripts/dev.sh bench   build and run the benchmarks
#
# Options:
#   --build-dir DIR   build there instead of <repo>/build
#   --sanitize        AddressSanitizer + UBSan build (default dir <repo>/build-asan)
#   -j N, --jobs N    build and test with N jobs at once (default: all processors)
# Arguments after "--" go to glimmetTest (run) or the benchmark (bench).
# Every command registers the control it built in your registry:
# $GLIMMETER_REGISTRY when set (GLIMMETER_REGISTRY=$PWD/build/glimmeter.reg
# keeps your own registry out of it), else ~/.config/glimmeter/registry.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# designer-qt6: Qt Designer, the program nobody here wrote that glimmet-attach's test attaches to.
PACKAGES=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev qt6-base-dev libgl-dev nlohmann-json3-dev fonts-dejavu-core valgrind
          dpkg-dev file designer-qt6)

usage() {
  sed -n '2,17s/^# \{0,1\}//p' "${BASH_SOURCE[0]}" >&2
  exit 2
}

command=""
build=""
sanitize=OFF
jobs=$(nproc)
program_args=()
while (($#)); do
  case "$1" in
    run | test | bench) [[ -z $command ]] || usage; command=$1 ;;
    --build-dir) (($# >= 2)) || usage; build=$2; shift ;;
    --build-dir=*) build=${1#*=} ;;
    --sanitize) sanitize=ON ;;
    -j | --jobs) (($# >= 2)) || usage; jobs=$2; shift ;;
    -j* | --jobs=*) jobs=${1#-j}; jobs=${jobs#--jobs=} ;;
    --) shift; program_args=("$@"); break ;;
    *) usage ;;
  esac
  shift
done
[[ -n $command ]] || usage
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "dev.sh: -j needs a number of jobs, 1 or more (got '$jobs')" >&2; exit 2; }
if [[ $sanitize == ON && $command == bench ]]; then
  echo "dev.sh: benchmarks are not run under the sanitizers" >&2
  exit 2
fi

if [[ $sanitize == ON ]]; then
  build=$(realpath -m "${build:-$ROOT/build-asan}")
  build_type=RelWithDebInfo # line numbers in sanitizer reports
  bench=OFF
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$ROOT/.ci/lsan.supp}
else
  build=$(realpath -m "${build:-$ROOT/build}")
  build_type=Release
  bench=ON
fi

install_missing_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == installed ]] || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  local as_root=()
  if ((EUID != 0)); then
    command -v sudo >/dev/null || { echo "dev.sh: run as root to install ${missing[*]}" >&2; exit 1; }
    as_root=(sudo)
  fi
  echo "== installing ${missing[*]}"
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

install_missing_packages

echo "== building in $build ($build_type, sanitizers $sanitize)"
cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DGLIMMETER_SANITIZE="$sanitize" -DGLIMMETER_BENCH="$bench"
cmake --build "$build" -j "$jobs"

# A sanitizer build of the control cannot be loaded by an ordinary program, so
# only the ordinary build goes into the user's registry.
if [[ $sanitize == OFF ]]; then
  if [[ -x $build/bin/glimmet-register && -f $build/lib/libGlimmeter.so ]]; then
    "$build/bin/glimmet-register" "$build/lib/libGlimmeter.so"
  else
    echo "== the control library or glimmet-register is not built yet: not registering"
  fi
fi

case $command in
  run)
    if [[ ! -x $build/bin/glimmetTest ]]; then
      echo "== $build/bin/glimmetTest does not exist yet"
      exit 0
    fi
    exec "$build/bin/glimmetTest" "${program_args[@]}"
    ;;
  test)
    # --no-tests=error: a suite that finds no test has not passed.
    exec env QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure \
      -j "$jobs" --no-tests=error
    ;;
  bench)
    if [[ ! -x $build/bin/glimmeter_bench ]]; then
      echo "== the benchmarks (glimmeter_bench) do not exist yet"
      exit 0
    fi
    exec env QT_QPA_PLATFORM=offscreen "$build/bin/glimmeter_bench" "${program_args[@]}"
    ;;
esac
