#!/usr/bin/env python3
"""Times the daily operations on a folder of 1 year and one of 20 years of archives, paired.

    python3 bench/scale.py                  # builds build-bench (Release), makes the folders, runs
    python3 bench/scale.py --no-build --pairs 5
    python3 bench/scale.py --dir /work/scratch-scale --keep   # keep the generated folders

The folders are made by velt_bench_scale_gen (bench/scale_gen.cpp): three enterprises, 999 rows in
every row block (400 in block 7), 13 periods a year archived, ending with 11/2026; rasper at
12/2026. Every operation is a velt-cli process, started and waited for; what an operation needs
first (the period, the calculation) runs untimed before it, and what it changed that the next run
must not see (a new period's archive) is taken back untimed after it, by cutting the appended
records off the files. For each pair the two folders run in random order, one right after the
other; the ratio is taken per pair, and the script prints the medians of each folder's times, the
ratio of those medians and the median (and range) of the per-pair ratios, with the peak memory
(maximum resident set, from wait4) of each. A child starts as a copy of this script, so a figure
below the script's own size (about 13 MB) would read as that size. Exit status 0 whatever the figures: a goal missed is a figure to
read.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
YEAR = 2026


def build(build_dir: Path) -> None:
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                    "-DVELT_BUILD_FUZZ=OFF", "-DVELT_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    jobs = str(max(1, (os.cpu_count() or 2) // 2))
    subprocess.run(["cmake", "--build", str(build_dir), "-j", jobs, "--target", "velt-cli",
                    "velt_bench_scale_gen"], check=True, stdout=subprocess.DEVNULL)


class Folder:
    """One generated working folder and the velt-cli that works on it."""

    def __init__(self, cli: Path, path: Path, years: int):
        self.cli, self.path, self.years = cli, path, years
        self.next = 0  # periods given for "NEXT" so far

    def prepare(self, steps):
        for step in steps:
            if step == ["NEXT"]:
                step = ["period", str(self.next % 12 + 1), str(YEAR + 1 + self.next // 12)]
                self.next += 1
            self.run(*step)

    def run(self, *args: str, timed: bool = False):
        """Runs velt-cli; returns (seconds, peak resident KiB) when timed."""
        cmd = [str(self.cli), "--workdir", str(self.path), *args]
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(proc.pid, 0)
        elapsed = time.perf_counter() - start
        err = proc.stderr.read().decode(errors="replace")
        proc.stderr.close()
        code = os.waitstatus_to_exitcode(status)
        if code != 0:
            raise SystemExit(f"scale.py: {' '.join(cmd)} exited {code}\n{err}")
        return (elapsed, usage.ru_maxrss) if timed else None

    def archive_files(self):
        return [p for p in self.path.glob("arx_*.dbf")]

    def snapshot(self, files):
        """What a cut needs to take the files back: their length and their first 12 bytes."""
        snap = {}
        for f in files:
            with open(f, "rb") as fh:
                snap[f] = (f.stat().st_size, fh.read(12))
        return snap

    def cut_back(self, snap):
        """Takes appended records off again: length, header date and count as they were, the end
        mark in its place."""
        for f, (size, head) in snap.items():
            with open(f, "r+b") as fh:
                fh.truncate(size)
                fh.seek(size - 1)
                fh.write(b"\x1a")
                fh.seek(0)
                fh.write(head)


# Each operation: (name, prepare, timed arguments, whether the archives are cut back after). A
# prepare step "NEXT" stands for the period after the one the last run of the operation wrote on
# that folder (from 1/2027 on, months only): an archive written and then cut back would leave its
# memory of the periods stale (the file's stamp changes), which a folder in daily use never sees.
def operations():
    listing = ["archive-report", "2", "--enterprise", "1", "--entry", "11", str(YEAR), "--from", "11"]
    months = ["archive-report", "2", "--enterprise", "1", "--entry", "11", str(YEAR), "--from", "1"]
    totals = ["totals-report", "--enterprise", "1", "--entry", "11", str(YEAR), "--from", "1"]
    return [
        ("start-up", [], ["startup"], False),
        ("calc 2, 999 rows", [], ["calc", "2", "--enterprise", "1"], False),
        ("archive 2, a new period", [["NEXT"], ["calc", "2", "--enterprise", "1"]],
         ["archive", "2", "--enterprise", "1"], False),
        ("--yes archive 2, replacing a period",
         [["period", "11", str(YEAR)], ["calc", "2", "--enterprise", "1"]],
         ["--yes", "archive", "2", "--enterprise", "1"], False),
        ("archive viewer: list and one period", [], listing, False),
        ("archive viewer: list and 11 months", [], months, False),
        ("totals-report, 11 months", [], totals, False),
        # The first (untimed) run archives 12/2026; every later one replaces it.
        ("--yes month-end --all --archive", [], ["--yes", "month-end", "--all", "--archive"], False),
    ]


def main() -> int:
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build-dir", default=str(ROOT / "build-bench"))
    p.add_argument("--no-build", action="store_true")
    p.add_argument("--dir", default=os.environ.get("VELT_BENCH_DIR", "/tmp"), help="where the folders are made")
    p.add_argument("--pairs", type=int, default=9)
    p.add_argument("--years", type=int, default=20)
    p.add_argument("--keep", action="store_true", help="keep the generated folders")
    p.add_argument("--only", default="", help="run only the operations whose name contains this")
    args = p.parse_args()
    build_dir = Path(args.build_dir)
    if not args.no_build:
        build(build_dir)
    cli, gen = build_dir / "bin" / "velt-cli", build_dir / "bin" / "velt_bench_scale_gen"
    base = Path(args.dir) / f"velt-scale-{os.getpid()}"
    base.mkdir(parents=True)
    try:
        folders = []
        for years in (1, args.years):
            path = base / f"y{years}"
            subprocess.run([str(gen), str(path), str(years)], check=True)
            folders.append(Folder(cli, path, years))
        os.sync()
        for f in folders:  # into the page cache, as a folder in daily use is
            for file in f.path.iterdir():
                with open(file, "rb") as fh:  # in pieces: this process stays small (see below)
                    while fh.read(1 << 20):
                        pass
        rows = []
        reports = base / "reports"
        reports.mkdir()
        for name, prepare, timed, cut in operations():
            if args.only and args.only not in name:
                continue
            extra = []
            if timed[0] in ("archive-report", "totals-report"):
                extra = ["--report", str(reports / "r.html")]
            figures = {f.years: [] for f in folders}
            memory = {f.years: [] for f in folders}
            ratios = []
            for f in folders:  # one untimed run each first: the folders as the operation leaves them
                f.prepare(prepare)
                snap = f.snapshot(f.archive_files()) if cut else None
                f.run(*timed, *extra)
                if cut:
                    f.cut_back(snap)
                f.run("period", "12", str(YEAR))
            for _ in range(args.pairs):
                pair = {}
                for f in random.sample(folders, len(folders)):
                    f.prepare(prepare)
                    snap = f.snapshot(f.archive_files()) if cut else None
                    t, rss = f.run(*timed, *extra, timed=True)
                    if cut:
                        f.cut_back(snap)
                    f.run("period", "12", str(YEAR))
                    pair[f.years] = t
                    figures[f.years].append(t * 1000)
                    memory[f.years].append(rss / 1024)
                ratios.append(pair[args.years] / pair[1])
            rows.append((name, figures, memory, ratios))
            print(f"{name}: done", file=sys.stderr, flush=True)
    finally:
        if not args.keep:
            shutil.rmtree(base, ignore_errors=True)

    n = args.years
    print()
    print(f"{args.pairs} pairs per operation, each pair the two folders in random order; wall time of the process")
    print(f"{'operation':40} {'1 year, ms':>11} {f'{n} years, ms':>13} {'ratio':>6} {'per pair':>16} {'MB 1y':>6} {f'MB {n}y':>6}")
    for name, figures, memory, ratios in rows:
        m1, mn = statistics.median(figures[1]), statistics.median(figures[n])
        pr = f"{statistics.median(ratios):.2f} ({min(ratios):.2f}-{max(ratios):.2f})"
        print(f"{name:40} {m1:11.1f} {mn:13.1f} {mn / m1:6.2f} {pr:>16} "
              f"{max(memory[1]):6.1f} {max(memory[n]):6.1f}")
    if args.keep:
        print(f"(folders kept in {base})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
