#!/usr/bin/env python3
"""The browser search's walk beside GNU find, in one run.

  search_speed.py --bin BUILD/quillmark [--rounds 5]

The search runs while its dialog shows, so the dialog opening says nothing
of the walk: its time here is from the Select Browser dialog's opening to
the trace's `search` event, which the walk writes when it has ended. The
tree is the shared yardsticks' make_tree.py's (201,083 entries with their
traps); find runs as `find TREE -xdev ( -iname netscape.exe -o -iname
iexplore.exe ) -type f`. Prints both medians and their ratio (goal: at
most 1.0).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
YARD = Path(os.environ.get("QM_YARDSTICKS", HERE.parent.parent / "shared" / "bench"))
GOAL = 1.0


def walk_ms(binary, disc, tree, work):
    trace = work / "trace.jsonl"
    trace.unlink(missing_ok=True)
    script = work / "walk.txt"
    # The wait outlasts the walk; the time is read from the trace.
    script.write_text("click Setup\ndialog 1001\ndialog 4\nwait 30000\ndialog 2\ndialog 2\nquit\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(work / "config"),
               QUILLMARK_SEARCH_ROOT=str(tree))
    proc = subprocess.Popen([binary, "--disc", str(disc), "--script", str(script), "--trace", str(trace)],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        opened = ended = None
        deadline = time.monotonic() + 60
        while ended is None and time.monotonic() < deadline:
            time.sleep(0.05)
            if not trace.exists():
                continue
            for line in trace.read_text(encoding="utf-8").splitlines():
                try:
                    e = json.loads(line)
                except ValueError:
                    break
                if e.get("ev") == "dialog" and e.get("title") == "Select Browser" and e.get("result") == "open":
                    opened = e["t"]
                if e.get("ev") == "search":
                    if e.get("result") != "done":
                        raise RuntimeError("the search did not walk to its end")
                    ended = e["t"]
        if opened is None or ended is None:
            raise RuntimeError("no Select Browser open or search end in the trace")
        return ended - opened
    finally:
        proc.kill()
        proc.wait()


def find_ms(tree):
    start = time.perf_counter()
    subprocess.run(["find", str(tree), "-xdev", "(", "-iname", "netscape.exe", "-o", "-iname", "iexplore.exe", ")",
                    "-type", "f"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return (time.perf_counter() - start) * 1000


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    a = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="qm-search-speed-") as tmp:
        work = Path(tmp)
        tree = work / "tree"
        subprocess.run([sys.executable, str(YARD / "make_tree.py"), str(tree)], check=True, stdout=subprocess.DEVNULL)
        disc = work / "disc"
        (disc / "Data").mkdir(parents=True)
        (disc / "Data" / "default.qmk").write_bytes(
            b"[General]\r\nButton1=Setup\r\n\r\n[Setup]\r\nX=0\r\nY=0\r\nCX=100\r\nCY=40\r\ntarget=GotoSetup\r\n")
        walk_ms(a.bin, disc, tree, work), find_ms(tree)  # into the page cache
        walks, finds = [], []
        for _ in range(a.rounds):
            walks.append(walk_ms(a.bin, disc, tree, work))
            finds.append(find_ms(tree))
        w, f = statistics.median(walks), statistics.median(finds)
        print(f"search walk median {w:.1f} ms, find median {f:.1f} ms")
        print(f"search walk vs find: ratio {w / f:.2f} (goal <= {GOAL})")
        return 0 if w / f <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
