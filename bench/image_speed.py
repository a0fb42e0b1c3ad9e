#!/usr/bin/env python3
"""A disc played from its ISO 9660 image beside the same disc as a folder,
in one run.

  image_speed.py --bin BUILD/quillmark [--k 100] [--rounds 7]

Makes the shared yardsticks' ring disc (50 pages of 1024 x 768 pictures,
eight buttons and a text panel each) and an ISO 9660 image of it with
xorriso, then alternates, for the folder and the image: the player with
`quit` alone (start-up), and the player with K clicks on Next then quit.
A page change is (median with K clicks - median with none) / K. Prints the
image's start-up and page change as ratios to the folder's (goal: at most
1.2 each).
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
GOAL = 1.2


def timed(binary, disc, clicks, work):
    script = work / f"next{clicks}.txt"
    script.write_text("click Next\n" * clicks + "quit\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(work / "config"),
               XDG_CACHE_HOME=str(work / "cache"))
    start = time.perf_counter()
    done = subprocess.run([binary, "--disc", str(disc), "--screen", "1024x768", "--script", str(script)],
                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=300)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"the player ended with status {done.returncode} on {disc}: "
                           + done.stderr.decode("utf-8", "replace")[-300:])
    return seconds


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--k", type=int, default=100)
    ap.add_argument("--rounds", type=int, default=7)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="qm-image-speed-") as tmp:
        work = Path(tmp)
        folder = work / "ring"
        subprocess.run([sys.executable, str(MAKER), str(folder)], check=True, stdout=subprocess.DEVNULL)
        image = work / "ring.iso"
        subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "RING", "-o", str(image),
                        str(folder)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        runs = {(d, k): [] for d in ("folder", "image") for k in (0, a.k)}
        discs = {"folder": folder, "image": image}
        for d in discs:  # into the page cache
            timed(a.bin, discs[d], a.k, work)
        for r in range(a.rounds):
            for k in (0, a.k):
                for d in discs:
                    runs[(d, k)].append(timed(a.bin, discs[d], k, work))
        med = {key: statistics.median(v) for key, v in runs.items()}
        start = {d: med[(d, 0)] for d in discs}
        change = {d: (med[(d, a.k)] - med[(d, 0)]) / a.k for d in discs}
        for d in discs:
            print(f"{d:6}: start-up {start[d] * 1e3:.1f} ms, page change {change[d] * 1e3:.3f} ms")
        s, c = start["image"] / start["folder"], change["image"] / change["folder"]
        print(f"image vs folder: start-up {s:.2f}, page change {c:.2f} (goal <= {GOAL} each)")
        return 0 if s <= GOAL and c <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
