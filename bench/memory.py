#!/usr/bin/env python3
"""Page faults per page change and peak memory of the player, beside a minimal Qt program.

  memory.py --bin PLAYER --yardsticks DIR [--k 500]

On the ring disc of DIR/make_perf_disc.py, offscreen at 1024x768: the player with K and
with 100 clicks on "Next" and with none. Page faults per change are the minor faults of
the K run less those of the empty run, over K. Peak memory is the largest resident set of
the K run beside that of DIR/startup_qt.cpp (built here) showing the page's background;
"flat" compares the K run with the 100 run. Last lines: one ratio each.
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time


def run(cmd, env, cwd):
    """(max resident KB, minor faults) of one child run to its end."""
    p = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("memory: %s ended with status %d" % (os.path.basename(cmd[0]), os.waitstatus_to_exitcode(status)))
    return usage.ru_maxrss, usage.ru_minflt


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--yardsticks", required=True)
    ap.add_argument("--k", type=int, default=500)
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="qm-memory-")
    try:
        measure(a, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def measure(a, work):
    disc = os.path.join(work, "disc")
    subprocess.run([sys.executable, os.path.join(a.yardsticks, "make_perf_disc.py"), disc], check=True,
                   stdout=subprocess.DEVNULL)
    qt = os.path.join(work, "startup_qt")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "Qt6Widgets"], capture_output=True, text=True,
                           check=True).stdout.split()
    subprocess.run(["g++", "-std=c++20", "-O2", "-fPIC", "-o", qt, os.path.join(a.yardsticks, "startup_qt.cpp")]
                   + flags, check=True)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=os.path.join(work, "config"))

    def player(k):
        script = os.path.join(work, "s%d.txt" % k)
        with open(script, "w") as f:
            f.write("click Next\n" * k + "quit\n")
        return run([os.path.abspath(a.bin), "--disc", disc, "--screen", "1024x768", "--script", script], env, work)

    player(a.k)  # warm-up
    rss0, f0 = player(0)
    rss100, _ = player(100)
    rssk, fk = player(a.k)
    qrss, _ = run([qt, os.path.join(disc, "Data", "bg000.bmp")], dict(env, QT_QPA_PLATFORM="offscreen"), work)
    print("player: %d clicks %d KB peak, 100 clicks %d KB, none %d KB; minimal Qt program %d KB"
          % (a.k, rssk, rss100, rss0, qrss))
    print("page faults per page change %.1f (goal <= 10)" % ((fk - f0) / a.k))
    print("peak memory over %d page changes vs the minimal Qt program: ratio %.2f (goal <= 1.3)" % (a.k, rssk / qrss))
    print("growth from 100 to %d page changes: %d KB" % (a.k, rssk - rss100))


if __name__ == "__main__":
    main()
