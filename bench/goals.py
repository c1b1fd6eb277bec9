#!/usr/bin/env python3
"""Runs the benchmarks behind the speed goals in one go and prints each goal beside its figure.

Every figure against an anchor (shapelib's scan, cp, cp + fsync, the appending process) is taken
pair by pair: the paired benchmarks run ours and the anchor one right after the other, in an
order drawn at random for each pair, and report each pair's ratio; the line gives the median
over all pairs and their range. The 999-row report is a time, the median over repetitions. The
benchmarks themselves are the Google Benchmark programs of this folder; this script only builds
them, runs them with JSON output and reads the figures back.

    python3 bench/goals.py                 # build build-bench (Release) and run everything
    python3 bench/goals.py --no-build      # run what build-bench already holds
    python3 bench/goals.py --quick         # smaller tables and fewer repetitions, for a try-out

Exit status 0 whatever the figures are: a goal missed is a figure to read, not a failure.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGETS = ["velt_bench_table", "velt_bench_startup", "velt_bench_cli", "velt_bench_report",
           "velt-cli", "velt_bench_append"]


def build(build_dir: Path) -> None:
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELT_BUILD_FUZZ=OFF", "-DVELT_BUILD_TESTS=OFF"], check=True,
                   stdout=subprocess.DEVNULL)
    jobs = str(max(1, (os.cpu_count() or 2) // 2))
    subprocess.run(["cmake", "--build", str(build_dir), "-j", jobs, "--target", *TARGETS], check=True,
                   stdout=subprocess.DEVNULL)


def run(program: Path, bench_filter: str, repetitions: int, env: dict) -> list:
    """The iteration runs of one program as JSON entries (aggregates left out)."""
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "out.json"
        cmd = [str(program), f"--benchmark_filter={bench_filter}",
               f"--benchmark_repetitions={repetitions}", f"--benchmark_out={out}",
               "--benchmark_out_format=json"]
        print("$", " ".join(cmd), flush=True)
        # The program's own report goes to the terminal as it runs; the figures come from the file.
        subprocess.run(cmd, check=True, env={**os.environ, **env})
        data = json.loads(out.read_text())
    return [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"]


def times(runs: list, name: str) -> list:
    """Wall time per iteration of each repetition of the benchmark `name`, in milliseconds."""
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    found = [b["real_time"] * scale[b.get("time_unit", "ns")] for b in runs
             if b["name"].split("/iterations:")[0] == name]
    if not found:
        raise SystemExit(f"goals.py: no figure for {name} in the benchmark output")
    return found


def counter(runs: list, name: str, key: str) -> list:
    found = [b[key] for b in runs if b["name"].split("/iterations:")[0] == name and key in b]
    if not found:
        raise SystemExit(f"goals.py: no counter {key} of {name} in the benchmark output")
    return found


def pair_ratios(runs: list, name: str) -> list:
    """Every pair's own ratio (counters r0, r1, ... of each repetition of a paired benchmark):
    ours and its anchor ran one right after the other, in random order, so both saw the same
    load."""
    found = []
    for b in runs:
        if b["name"].split("/iterations:")[0] != name:
            continue
        keys = sorted((k for k in b if k[:1] == "r" and k[1:].isdigit()), key=lambda k: int(k[1:]))
        found += [b[k] for k in keys]
    if not found:
        raise SystemExit(f"goals.py: no pairs of {name} in the benchmark output")
    return found


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", default=str(ROOT / "build-bench"))
    p.add_argument("--no-build", action="store_true")
    p.add_argument("--quick", action="store_true", help="100,000-record tables, 3 repetitions")
    args = p.parse_args()
    build_dir = Path(args.build_dir)
    if not args.no_build:
        build(build_dir)
    bindir = build_dir / "bin"

    reps = 3 if args.quick else 7
    env = {"VELT_BENCH_RECORDS": "100000"} if args.quick else {}
    rows = []  # (what, goal, figures, limit)

    table = run(bindir / "velt_bench_table", "^paired/", reps, env)
    rows.append(("full scan of the table, ours / shapelib", 0.35, pair_ratios(table, "paired/scan_shapelib")))
    rows.append(("pack, half deleted / cp of the file", 1.6, pair_ratios(table, "paired/pack_cp")))
    rows.append(("pack, half deleted / cp + fsync", 1.0, pair_ratios(table, "paired/pack_cp_fsync")))

    # The same pack and copy in memory (tmpfs, where fsync waits for no disk): what the pack costs
    # beside cp when the disk's write speed is taken out.
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        memory = run(bindir / "velt_bench_table", "^paired/pack_cp/", reps, {**env, "VELT_BENCH_DIR": str(shm)})
        rows.append(("the same pack / cp, both on tmpfs", 1.6, pair_ratios(memory, "paired/pack_cp")))

    startup = run(bindir / "velt_bench_startup", "^startup/large_over_empty", reps, {})
    rows.append(("start-up, 13 archives of 200,000 / empty", 1.1,
                 counter(startup, "startup/large_over_empty", "ratio")))

    cli = run(bindir / "velt_bench_cli", "^paired/", reps, {})
    rows.append(("velt-cli calc 2 of 999 rows / append of 2,000", 1.5,
                 pair_ratios(cli, "paired/calc2_999_append2000")))

    report = run(bindir / "velt_bench_report", "^report_pdf/", reps, {})
    t999 = times(report, "report_pdf/999")
    rows.append(("PDF report of 999 rows, seconds", 1.0, [t / 1000 for t in t999]))
    # Not a goal against an anchor: the two sizes' repetitions, interleaved by the program.
    rows.append(("PDF report, 999 rows / 200 rows", 5.5,
                 [x / y for x, y in zip(t999, times(report, "report_pdf/200"))]))

    print()
    print(f"{'what':48} {'goal':>6} {'median':>8} {'range':>15}  met")
    for what, goal, figures in rows:
        med = statistics.median(figures)
        rng = f"{min(figures):.2f}-{max(figures):.2f}"
        print(f"{what:48} {'≤' + format(goal, 'g'):>6} {med:8.2f} {rng:>15}  {'yes' if med <= goal else 'NO'}")
    if args.quick:
        print("(quick run: 100,000-record tables; the goals are stated for 1,000,000)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
