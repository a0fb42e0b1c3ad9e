#!/usr/bin/env python3
"""The disc check beside reading every file of the disc once, in one run.

  check_speed.py --bin BUILD/quillmark [--rounds 9] [--disc DIR]

Makes the shared yardsticks' ring disc (50 pages, 1,401 files) unless
--disc names one, then alternates `quillmark --check` with one process
reading every file of the disc once (find ... -exec cat {} +), both from
the page cache, and prints the median of each and their ratio (goal: at
most 3). The ring disc holds no movies and no sounds, so no probe runs.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
MAKER = Path(os.environ.get("QM_YARDSTICKS", HERE.parent.parent / "shared" / "bench")) / "make_perf_disc.py"


def timed(args):
    start = time.perf_counter()
    subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--disc")
    a = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        disc = Path(a.disc) if a.disc else Path(tmp) / "ring"
        if not a.disc:
            subprocess.run([sys.executable, str(MAKER), str(disc)], check=True, stdout=subprocess.DEVNULL)
        check = [a.bin, "--check", str(disc)]
        read = ["find", str(disc / "Data"), "-type", "f", "-exec", "cat", "{}", "+"]
        timed(read), timed(check)  # into the page cache
        checks, reads = [], []
        for _ in range(a.rounds):
            reads.append(timed(read))
            checks.append(timed(check))
        c, r = statistics.median(checks), statistics.median(reads)
        print("check   median %.1f ms" % (c * 1000))
        print("reading median %.1f ms" % (r * 1000))
        print("ratio %.2f (goal <= 3)" % (c / r))


if __name__ == "__main__":
    sys.exit(main())
