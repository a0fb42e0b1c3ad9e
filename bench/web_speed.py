#!/usr/bin/env python3
"""The published website's yardsticks, on the shared perf disc (and the demo
disc for its movie):

  click -> next page painted (the next animation frame out), median over a walk of
      the ring, against one frame of a 60 Hz screen (16.7 ms; goal <= 16 ms);
  first page shown after navigation from a local server (goal <= 1 s);
  the export's size against the disc's (goal <= 1.5);
  the export's time against the movies' own duration (goal <= 1).

usage: web_speed.py --bin build/quillmark [--yardsticks ../shared/bench] [--clicks 60]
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
sys.path.insert(0, str(HERE.parent / "tests" / "web"))
import cdp  # noqa: E402

MEASURE = """
new Promise(resolve => {
  const b = [...document.querySelectorAll('#page button.el')].find(b => b.dataset.section === %s);
  const t0 = performance.now();
  b.click();
  // The change is painted in the frame whose animation callbacks come
  // first after it; a task queued from there runs once that frame is out.
  const wait = () => {
    if (!window.qmIdle()) { setTimeout(wait, 0); return; }
    const ready = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => resolve([performance.now() - t0, ready]), 0));
  };
  wait();
})
"""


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

        server = cdp.Server(site)
        browser = cdp.Browser(1280, 900)
        try:
            firsts = []
            for _ in range(5):
                browser.navigate("about:blank")
                t0 = time.monotonic()
                browser.begin_navigation(server.url("index.html"))
                browser.wait_for("document.querySelector('#page .bg') && document.querySelector('#page .bg').complete"
                                 " && document.querySelector('#page .bg').naturalWidth > 0", timeout=30)
                firsts.append(time.monotonic() - t0)
            browser.wait_for("!document.getElementById('cover').hidden")
            browser.evaluate("document.getElementById('start').click()")
            browser.wait_for("window.qmIdle() && !!document.querySelector('#page button.el')")
            times, scripts = [], []
            for _ in range(args.clicks):
                painted, ready = browser.evaluate(MEASURE % json.dumps("Next"), await_promise=True)
                times.append(painted)
                scripts.append(ready)
        finally:
            browser.close()
            server.close()
    median = statistics.median(times)
    first = statistics.median(firsts)
    print(f"site click -> next page painted: median {median:.1f} ms over {len(times)} (goal <= 16 ms); "
          f"the page in place after {statistics.median(scripts):.1f} ms")
    print(f"site first page shown: median {first * 1000:.0f} ms (goal <= 1000 ms)")
    print(f"site size vs the disc's Data: {size_ratio:.2f} (goal <= 1.5)")
    print(f"export time vs the demo's movies' duration: {seconds:.1f} s / {movie_ms / 1000:.1f} s = {time_ratio:.2f}"
          " (goal <= 1)")
    print(f"web: click {median / 16.7:.2f} of a frame, first page {first:.2f} s, size {size_ratio:.2f}, "
          f"export time {time_ratio:.2f}")


if __name__ == "__main__":
    main()
