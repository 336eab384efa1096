#!/usr/bin/env python3
"""Records the walk's instruction count and time, and compares a build with them.

  bench/baseline.py record  [--build-dir DIR] [--baseline FILE]
  bench/baseline.py compare [--build-dir DIR] [--baseline FILE]
                            [--threshold PCT] [--time-threshold PCT]

Instructions are counted by callgrind over the walk alone (glimmeter_bench
toggles collection around each timed build), one walk per model, so the count
is the same from run to run and machine to machine of one build. Times are the
the best of several runs of the benchmark without valgrind; they move with the
machine's load and are shown, but only fail a comparison when --time-threshold
is given.

compare prints each figure against the baseline with its change in percent and
exits 1 when an instruction count grew by more than --threshold percent (5 by
default), 2 when the measuring itself failed.
"""

import argparse
import datetime
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The walks counted by callgrind, and those timed.
COUNTED = ["collection/control/1000", "collection/control/10000", "collection/direct/10000",
           "failing/control/10000", "chain/control/64"]
TIMED = ["collection/control/1000", "chain/control/64",
         "collection/control/10000", "collection/direct/10000",
         "collection/control/100000", "collection/direct/100000",
         "collection/control/1000000", "collection/direct/1000000",
         "failing/control/10000", "failing/control/100000"]
TIME_REPETITIONS = 7
# The ratios a record shows beside its figures: a walk against its floor
# (walk/direct), and a failing collection against a working one of one size.
RATIOS = [("collection/control/%d" % n, "collection/direct/%d" % n) for n in (10000, 100000, 1000000)] + \
         [("failing/control/%d" % n, "collection/control/%d" % n) for n in (10000, 100000)]


class MeasureError(Exception):
    pass


def bench_program(build_dir):
    program = os.path.join(build_dir, "bin", "glimmeter_bench")
    if not os.access(program, os.X_OK):
        raise MeasureError(f"{program} does not exist; build with -DGLIMMETER_BENCH=ON first")
    return program


def bench_env(build_dir):
    env = dict(os.environ)
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    # The control of the build measured, not whatever the user registered.
    env["GLIMMETER_REGISTRY"] = os.path.join(os.path.abspath(build_dir), "glimmeter.reg")
    return env


def run_bench(build_dir, args, wrapper=()):
    """Runs the benchmark program and returns the runs of its JSON output."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "runs.json")
        cmd = [*wrapper, bench_program(build_dir), *args,
               f"--benchmark_out={out}", "--benchmark_out_format=json"]
        done = subprocess.run(cmd, env=bench_env(build_dir), cwd=tmp,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            raise MeasureError(f"{' '.join(cmd)} exited {done.returncode}:\n{done.stderr[-2000:]}")
        with open(out) as f:
            runs = json.load(f)["benchmarks"]
        return runs


def filter_of(name):
    return "--benchmark_filter=^" + re.escape(name).replace("\\/", "/") + "$"


def count_instructions(build_dir, name):
    if not shutil.which("valgrind"):
        raise MeasureError("valgrind is not installed (apt-get install valgrind)")
    with tempfile.TemporaryDirectory() as tmp:
        profile = os.path.join(tmp, "callgrind.out")
        wrapper = ["valgrind", "--tool=callgrind", "--collect-atstart=no",
                   f"--callgrind-out-file={profile}"]
        runs = run_bench(build_dir, [filter_of(name), "--benchmark_min_time=0"], wrapper)
        iterations = sum(r["iterations"] for r in runs if r.get("run_type") == "iteration")
        if iterations == 0:
            raise MeasureError(f"{name}: no run of the benchmark")
        with open(profile) as f:
            totals = [int(line.split()[1]) for line in f if line.startswith("totals:")]
        if not totals or totals[0] == 0:
            raise MeasureError(f"{name}: callgrind counted nothing (is glimmeter_bench built "
                               "with valgrind/callgrind.h?)")
        return totals[0] // iterations


def time_walks(build_dir, names):
    pattern = "|".join(re.escape(n).replace("\\/", "/") for n in names)
    runs = run_bench(build_dir, [f"--benchmark_filter=^({pattern})$",
                                       f"--benchmark_repetitions={TIME_REPETITIONS}",
                                       "--benchmark_report_aggregates_only=false"])
    times = {}
    for r in runs:
        if r.get("run_type") != "iteration":
            continue
        name = r.get("run_name", r["name"])
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[r.get("time_unit", "ns")]
        times.setdefault(name, []).append(r["real_time"] * scale)
    missing = [n for n in names if n not in times]
    if missing:
        raise MeasureError("no timing of " + ", ".join(missing))
    return {n: min(times[n]) for n in names}


def measure(build_dir):
    walks = {}
    for name in COUNTED:
        print(f"counting {name} under callgrind ...", file=sys.stderr)
        walks.setdefault(name, {})["instructions"] = count_instructions(build_dir, name)
    print(f"timing {', '.join(TIMED)} ...", file=sys.stderr)
    for name, ms in time_walks(build_dir, TIMED).items():
        walks.setdefault(name, {})["time_ms"] = round(ms, 3)
    return walks


def ratios(walks):
    """Each ratio of RATIOS that the figures give, by time and by instructions."""
    out = {}
    for walk, anchor in RATIOS:
        for key in ("time_ms", "instructions"):
            a = walks.get(walk, {}).get(key)
            b = walks.get(anchor, {}).get(key)
            if a and b:
                out.setdefault(f"{walk} / {anchor}", {})[key] = round(a / b, 2)
    return out


def git_commit():
    try:
        return subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                              capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def change(old, new):
    return (new - old) / old * 100.0 if old else 0.0


def compare(baseline, walks, threshold, time_threshold):
    worse = []
    print(f"{'walk':26} {'figure':13} {'baseline':>14} {'this build':>14} {'change':>9}")
    for name in sorted(set(baseline) | set(walks)):
        for key, unit in (("instructions", ""), ("time_ms", " ms")):
            old = baseline.get(name, {}).get(key)
            new = walks.get(name, {}).get(key)
            if old is None or new is None:
                continue
            pct = change(old, new)
            fmt = "{:,.0f}" if key == "instructions" else "{:,.3f}"
            limit = threshold if key == "instructions" else time_threshold
            mark = ""
            if limit is not None and pct > limit:
                mark = "  past the threshold"
                worse.append(f"{name} {key}")
            print(f"{name:26} {key:13} {fmt.format(old) + unit:>14} {fmt.format(new) + unit:>14} "
                  f"{pct:+8.2f}%{mark}")
    return worse


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["record", "compare"])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"),
                        help="the build measured (default: build/ of the clone)")
    parser.add_argument("--baseline", default=os.path.join(HERE, "baseline.json"),
                        help="the baseline file (default: bench/baseline.json)")
    parser.add_argument("--threshold", type=float, default=5.0,
                        help="percent an instruction count may grow before compare fails (default 5)")
    parser.add_argument("--time-threshold", type=float, default=None,
                        help="percent a time may grow before compare fails (default: times never fail)")
    args = parser.parse_args()
    # The benchmark runs in a directory of its own.
    args.build_dir = os.path.abspath(args.build_dir)

    try:
        walks = measure(args.build_dir)
    except MeasureError as e:
        print(f"baseline.py: {e}", file=sys.stderr)
        return 2

    if args.command == "record":
        record = {
            "commit": git_commit(),
            "recorded": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "walks": walks,
            "ratios": ratios(walks),
        }
        with open(args.baseline, "w") as f:
            json.dump(record, f, indent=2, sort_keys=True)
            f.write("\n")
        for name, figures in sorted(walks.items()):
            print(f"{name:26} " + "  ".join(f"{k} {v:,}" for k, v in sorted(figures.items())))
        for name, figures in record["ratios"].items():
            print(f"{name:54} " + "  ".join(f"{k} {v}" for k, v in sorted(figures.items())))
        print(f"written to {args.baseline}")
        return 0

    try:
        with open(args.baseline) as f:
            baseline = json.load(f)
    except (OSError, ValueError) as e:
        print(f"baseline.py: cannot read the baseline {args.baseline}: {e}", file=sys.stderr)
        return 2
    print(f"baseline of commit {baseline.get('commit', '?')}, recorded {baseline.get('recorded', '?')}")
    worse = compare(baseline.get("walks", {}), walks, args.threshold, args.time_threshold)
    if worse:
        print("past the threshold: " + ", ".join(worse))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
