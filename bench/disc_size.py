#!/usr/bin/env python3
"""Page change on a large disc beside a small one, in one run.

  disc_size.py --bin PLAYER [--k 200] [--rounds 5] [--pages 50,500]

Makes two ring discs with the shared yardsticks' make_perf_disc.py (QM_YARDSTICKS, or
../shared/bench beside the source tree): 50 and 500 pages, the same pages but for their
number. On each, offscreen at 1024x768, the player with K clicks on "Next" and with none,
the four runs alternated in each of R rounds. Per change on a disc = (median T_K - median
T_0) / K. On the large disc every click opens a page not seen before; on the small one the
ring comes round again. Last line: the large disc's cost over the small one's.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

GOAL = 1.05


def yardsticks():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.environ.get("QM_YARDSTICKS", os.path.join(here, "..", "..", "shared", "bench"))


def timed(binpath, disc, script, work):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(work, "config"))
    t0 = time.perf_counter()
    cp = subprocess.run([binpath, "--disc", disc, "--screen", "1024x768", "--script", script], cwd=work, env=env,
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    if cp.returncode != 0:
        sys.exit("disc size: the player ended with status %d" % cp.returncode)
    return time.perf_counter() - t0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--k", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--pages", default="50,500")
    a = ap.parse_args()
    small, large = (int(n) for n in a.pages.split(","))
    binpath = os.path.abspath(a.bin)
    work = tempfile.mkdtemp(prefix="qm-discsize-")
    make = os.path.join(yardsticks(), "make_perf_disc.py")
    discs = {}
    for n in (small, large):
        discs[n] = os.path.join(work, "disc%d" % n)
        subprocess.run([sys.executable, make, discs[n], "--pages", str(n)], check=True, stdout=subprocess.DEVNULL)
    scripts = {}
    for k in (0, a.k):
        scripts[k] = os.path.join(work, "s%d.txt" % k)
        with open(scripts[k], "w") as f:
            f.write("click Next\n" * k + "quit\n")
    times = {(n, k): [] for n in (small, large) for k in (0, a.k)}
    for n in (small, large):  # warm-up: the discs' files into the page cache
        timed(binpath, discs[n], scripts[a.k], work)
    for r in range(a.rounds):
        for n in (small, large):
            for k in (a.k, 0):
                times[(n, k)].append(timed(binpath, discs[n], scripts[k], work))
        print("round %d: %s" % (r + 1, ", ".join("%d pages T_%d %.1f ms" % (n, k, v[-1] * 1e3)
                                                   for (n, k), v in times.items())), flush=True)
    cost = {n: (statistics.median(times[(n, a.k)]) - statistics.median(times[(n, 0)])) / a.k for n in (small, large)}
    subprocess.run(["rm", "-rf", work])
    ratio = cost[large] / cost[small]
    print("page change on a %d-page disc %.3f ms, on a %d-page disc %.3f ms: ratio %.2f (goal <= %g)"
          % (large, cost[large] * 1e3, small, cost[small] * 1e3, ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
