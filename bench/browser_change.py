#!/usr/bin/env python3
"""A page change of the player against a web browser's, on the same pages.

The shared perf disc (make_perf_disc.py, 50 pages) holds each of its pages twice:
as a page of the disc and as static HTML drawing the same bitmaps and text
(html/*.html). In R alternated rounds, the player's page change is measured as
page_change.py measures it (K clicks on "Next" and quit, less quit alone, over
K, offscreen at 1024 x 768), and headless Chromium (Debian's, driven through
its DevTools protocol, 1024 x 768) walks the ring of HTML pages over file://,
clicking the "next" link with the mouse: from the click to the next page
shown (its load event, all its pictures in, and the frame after it painted).
Last line: "page change X ms, Chromium Y ms: ratio R (goal <= 0.01)"; exit 0
when R <= 0.01.

usage: browser_change.py --bin build/quillmark [--yardsticks ../shared/bench]
                         [--k 200] [--rounds 3] [--clicks 50]
"""
import argparse
import asyncio
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "web"))
import cdp  # noqa: E402

GOAL = 0.01

# Once the new page has loaded: the frame that shows it, then a task after
# that frame is out.
PAINTED = "new Promise(r => requestAnimationFrame(() => setTimeout(() => r(location.pathname), 0)))"
NEXT_AT = """(() => { const r = document.getElementById('next').getBoundingClientRect();
                     return [r.left + r.width / 2, r.top + r.height / 2]; })()"""


def player(binary, disc, k, work):
    """Seconds from start to exit of the player clicking Next K times, then quitting."""
    script = Path(work) / f"s{k}.txt"
    script.write_text("click Next\n" * k + "quit\n")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(Path(work) / "config"),
               XDG_STATE_HOME=str(Path(work) / "state"))
    t0 = time.perf_counter()
    r = subprocess.run([binary, "--disc", str(disc), "--screen", "1024x768", "--script", str(script)], env=env,
                       cwd=work, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=120)
    if r.returncode != 0:
        raise RuntimeError("the player ended with status %d" % r.returncode)
    return time.perf_counter() - t0


async def _event(browser, name, timeout=30):
    """The next DevTools event called `name`, waiting for it."""
    deadline = time.monotonic() + timeout
    while True:
        for i, e in enumerate(browser.events):
            if e.get("method") == name:
                del browser.events[: i + 1]
                return e
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError(name)
        msg = json.loads(await asyncio.wait_for(browser.ws.recv(), left))
        if "method" in msg:
            browser.events.append(msg)


def walk(browser, first, clicks):
    """Milliseconds from each click on "next" to the next page shown."""
    browser.navigate(first.as_uri())
    times = []
    for _ in range(clicks):
        x, y = browser.evaluate(NEXT_AT)
        before = browser.evaluate("location.pathname")
        browser.mouse("mouseMoved", x, y)
        browser.events.clear()
        t0 = time.perf_counter()
        browser.mouse("mousePressed", x, y, "left", 1)
        browser.mouse("mouseReleased", x, y, "left", 1)
        browser.loop.run_until_complete(_event(browser, "Page.loadEventFired"))
        shown = browser.evaluate(PAINTED, await_promise=True)
        times.append((time.perf_counter() - t0) * 1000)
        if shown == before:
            raise RuntimeError("the click on next did not change the page")
    return times


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--yardsticks", default=os.environ.get("QM_YARDSTICKS", str(HERE.parent.parent / "shared" / "bench")))
    ap.add_argument("--k", type=int, default=200)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--clicks", type=int, default=50)
    a = ap.parse_args()
    binary = os.path.abspath(a.bin)
    if not cdp.have_chromium():
        print("browser page change: chromium is not installed")
        return 1
    with tempfile.TemporaryDirectory(prefix="qm-browser-change-") as work:
        disc = Path(work) / "disc"
        subprocess.run([sys.executable, str(Path(a.yardsticks) / "make_perf_disc.py"), str(disc)], check=True,
                       stdout=subprocess.DEVNULL)
        browser = cdp.Browser(1024, 768)
        try:
            walk(browser, disc / "html" / "default.html", 5)  # warm-up: the page cache, the browser's own
            player(binary, disc, a.k, work)
            tk, t0, clicks = [], [], []
            for r in range(a.rounds):
                tk.append(player(binary, disc, a.k, work))
                t0.append(player(binary, disc, 0, work))
                times = walk(browser, disc / "html" / "default.html", a.clicks)
                clicks.append(statistics.median(times))
                print("round %d: T_%d %.1f ms, T_0 %.1f ms, Chromium click -> shown median %.1f ms (%.1f ... %.1f)"
                      % (r + 1, a.k, tk[-1] * 1e3, t0[-1] * 1e3, clicks[-1], min(times), max(times)), flush=True)
        except (RuntimeError, TimeoutError, subprocess.SubprocessError, OSError) as e:
            print("browser page change: %s" % e)
            return 1
        finally:
            browser.close()
    change = (statistics.median(tk) - statistics.median(t0)) / a.k * 1e3
    shown = statistics.median(clicks)
    ratio = change / shown
    print("page change %.3f ms, Chromium %.1f ms: ratio %.4f (goal <= %g)" % (change, shown, ratio, GOAL))
    return 0 if ratio <= GOAL else 1


if __name__ == "__main__":
    sys.exit(main())
