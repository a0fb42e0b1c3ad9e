#!/usr/bin/env python3
"""The published website's yardsticks, on the shared perf disc (and the demo
disc for its movie):

  click -> next page painted (the next animation frame out), median over a walk of
      the ring, against one frame of a 60 Hz screen (16.7 ms; goal <= 16 ms), in
      Chromium and in Firefox where it is installed;
  first page shown after navigation from a local server (goal <= 1 s);
  the export's size against the disc's (goal <= 1.5);
  the export's time against the movies' own duration (goal <= 1).

usage: web_speed.py --bin build/quillmark [--yardsticks ../shared/bench] [--clicks 60]
                   [--browsers chromium,firefox]
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "web"))
import bidi  # noqa: E402
import cdp  # noqa: E402

# Each click, as the page saw it: from the click event (its time is when
# the mouse button came up) to the end of the first frame after it (a task
# queued from the frame's animation callbacks runs once the frame is out),
# and to when the page change was in place.
RECORDER = """(() => {
window.qmClicks = [];
addEventListener('click', (e) => {
  const t0 = e.timeStamp, click = { t0: t0 };
  window.qmClicks.push(click);
  requestAnimationFrame(() => setTimeout(() => { click.painted = performance.now() - t0; }, 0));
}, true);
// Last of all: the button's own listener, and the page change it set going
// (which runs as soon as that listener returns), are done by now.
addEventListener('click', () => {
  const click = window.qmClicks.at(-1);
  click.ready = window.qmIdle() ? performance.now() - click.t0 : -1;
});
})()"""
CENTRE = """(() => { const b = [...document.querySelectorAll('#page button.el')].find(b => b.dataset.section === %s);
  const r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"""


def clicks(browser, n):
    """`n` clicks of the page's Next button as a person gives them: the mouse
    brought over it a moment before (the page it leads to is made ready
    then), the click landing at no fixed moment of the screen's frames."""
    browser.evaluate(RECORDER)
    for k in range(n):
        x, y = browser.evaluate(CENTRE % json.dumps("Next"))
        browser.mouse("mouseMoved", x, y)
        time.sleep(0.15 + random.random() / 60)
        browser.click_at(x, y)
        browser.wait_for(f"window.qmClicks.length === {k + 1} && window.qmClicks[{k}].painted !== undefined"
                         f" && window.qmClicks[{k}].ready !== undefined")
        time.sleep(0.05)
    got = browser.evaluate("window.qmClicks")
    return [c["painted"] for c in got], [c["ready"] for c in got]


def size_of(folder):
    return sum(p.stat().st_size for p in Path(folder).rglob("*") if p.is_file())


def export(binary, disc, site):
    t0 = time.monotonic()
    r = subprocess.run([binary, "--export-web", str(site), str(disc)], capture_output=True, text=True,
                       env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if r.returncode not in (0, 4):
        sys.exit("export failed: " + r.stderr)
    return time.monotonic() - t0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", required=True)
    ap.add_argument("--yardsticks", default=os.environ.get("QM_YARDSTICKS", str(HERE.parent.parent / "shared" / "bench")))
    ap.add_argument("--clicks", type=int, default=60)
    ap.add_argument("--browsers", default="", help="chromium,firefox (default: those here)")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        disc = tmp / "perf"
        subprocess.run([sys.executable, str(Path(args.yardsticks) / "make_perf_disc.py"), str(disc), "--pages", "50"],
                       check=True, capture_output=True)
        site = tmp / "site"
        export(args.bin, disc, site)
        data_size = size_of(disc / "Data")
        size_ratio = size_of(site) / data_size

        demo = HERE.parent / "examples" / "demo"
        demo_site = tmp / "demo-site"
        seconds = export(args.bin, demo, demo_site)
        text = (demo_site / "data.js").read_text()
        data = json.loads(text[text.index("=") + 1:].strip().rstrip(";"))
        movie_ms = sum(e.get("duration", 0) for p in data["pages"] for e in p["elements"] if e["kind"] == "movie")
        time_ratio = seconds / (movie_ms / 1000) if movie_ms > 0 else float("nan")

        # Served as a web host serves it: the browser keeps what it fetched.
        server = cdp.Server(site, hosting=True)
        measured = {}
        try:
            for name, make, there in (("chromium", cdp.Browser, cdp.have_chromium()),
                                      ("firefox", bidi.Browser, bidi.have_firefox())):
                if not there or (args.browsers and name not in args.browsers.split(",")):
                    continue
                browser = make(1280, 900)
                try:
                    firsts = []
                    for _ in range(5):
                        browser.navigate("about:blank")
                        t0 = time.monotonic()
                        browser.begin_navigation(server.url("index.html"))
                        browser.wait_for("document.querySelector('#page .bg') && document.querySelector('#page .bg')"
                                         ".complete && document.querySelector('#page .bg').naturalWidth > 0",
                                         timeout=30)
                        firsts.append(time.monotonic() - t0)
                    browser.wait_for("!document.getElementById('cover').hidden")
                    browser.evaluate("document.getElementById('start').click()")
                    browser.wait_for("window.qmIdle() && !!document.querySelector('#page button.el')")
                    measured[name] = clicks(browser, args.clicks) + (firsts,)
                finally:
                    browser.close()
        finally:
            server.close()
    for name, (times, scripts, firsts) in measured.items():
        print(f"site in {name}: click -> next page painted: median {statistics.median(times):.1f} ms over "
              f"{len(times)} (goal <= 16 ms; 90 % within {sorted(times)[int(len(times) * 0.9)]:.1f} ms); "
              f"the page in place after {statistics.median(scripts):.1f} ms")
        print(f"site in {name}: first page shown: median {statistics.median(firsts) * 1000:.0f} ms (goal <= 1000 ms)")
    times, _, firsts = measured.get("chromium") or next(iter(measured.values()))
    median = statistics.median(times)
    first = statistics.median(firsts)
    print(f"site size vs the disc's Data: {size_ratio:.2f} (goal <= 1.5)")
    print(f"export time vs the demo's movies' duration: {seconds:.1f} s / {movie_ms / 1000:.1f} s = {time_ratio:.2f}"
          " (goal <= 1)")
    print(f"web: click {median / 16.7:.2f} of a frame, first page {first:.2f} s, size {size_ratio:.2f}, "
          f"export time {time_ratio:.2f}")


if __name__ == "__main__":
    main()
