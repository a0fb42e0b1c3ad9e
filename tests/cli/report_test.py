#!/usr/bin/env python3
"""The disc catalogue in a real browser: headless Chromium opens the report
of the broken demo disc; the thumbnails and the map must show, and a link
to a page must land on that page's section. Leaves a screenshot beside the
report for people to look at.

usage: report_test.py QUILLMARK EXAMPLES OUTDIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

QUILLMARK, EXAMPLES, OUT = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
BROKEN = EXAMPLES / "broken"
CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")

# Loads the catalogue in a frame, then reports what it finds as JSON in the
# page's text, which --dump-dom prints.
PROBE = """<!DOCTYPE html><html><body><pre id="out">pending</pre>
<iframe id="f" src="report/index.html" style="width:1200px;height:900px"></iframe>
<script>
const f = document.getElementById('f');
f.addEventListener('load', () => {
  const d = f.contentDocument, w = f.contentWindow, r = {};
  const imgs = [...d.querySelectorAll('.card img')];
  r.thumbs = imgs.length;
  r.thumbsShown = imgs.filter(i => i.complete && i.naturalWidth > 0 && i.getBoundingClientRect().width > 0).length;
  const svg = d.querySelector('#map svg');
  r.mapShown = !!svg && svg.getBoundingClientRect().width > 50 && svg.getBoundingClientRect().height > 20;
  r.mapNodes = svg ? svg.querySelectorAll('g.node:not(.missing)').length : 0;
  r.mapMissing = svg ? [...svg.querySelectorAll('g.node.missing text')].map(t => t.textContent) : [];
  r.mapLinks = svg ? [...svg.querySelectorAll('a')].map(a => a.getAttribute('xlink:href') || a.getAttribute('href')) : [];
  const link = [...d.querySelectorAll('section.page td a')].find(a => a.textContent === 'page2.qmk');
  r.link = link ? link.getAttribute('href') : null;
  if (link) link.click();
  setTimeout(() => {
    const target = r.link ? d.querySelector(r.link) : null;
    r.targetTop = target ? Math.round(target.getBoundingClientRect().top) : null;
    r.targetTitle = target ? target.querySelector('h2').textContent : null;
    r.scrollY = w.scrollY;
    document.getElementById('out').textContent = JSON.stringify(r);
  }, 300);
});
</script></body></html>
"""


def chromium(*args):
    with tempfile.TemporaryDirectory() as profile:
        return subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                               "--no-first-run", "--user-data-dir=" + profile, *args],
                              capture_output=True, timeout=120)


@unittest.skipUnless(CHROMIUM, "no Chromium")
class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(OUT, ignore_errors=True)
        OUT.mkdir(parents=True)
        r = subprocess.run([QUILLMARK, "--report", str(OUT / "report"), str(BROKEN)], capture_output=True,
                           timeout=120, env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
        assert r.returncode == 0, r.stderr.decode()
        (OUT / "probe.html").write_text(PROBE)

    def test_catalogue_files(self):
        html = (OUT / "report" / "index.html").read_text(encoding="utf-8")
        self.assertNotIn("<script", html)  # readable without script
        self.assertNotRegex(html, r"(src|href)=\"(https?:)?//")  # nothing from the network
        for n in range(3):
            self.assertTrue((OUT / "report" / "thumbs" / ("page-%d.png" % n)).is_file())
            self.assertTrue((OUT / "report" / "pages" / ("page-%d.png" % n)).is_file())
        # Each kind of problem is in the catalogue too.
        for kind in ("missing-file", "near-miss", "unplayable-movie", "unreachable-page"):
            self.assertIn(kind, html)

    def test_in_the_browser(self):
        r = chromium("--allow-file-access-from-files", "--virtual-time-budget=5000", "--dump-dom",
                     (OUT / "probe.html").as_uri())
        m = re.search(r'<pre id="out">(.*?)</pre>', r.stdout.decode())
        self.assertTrue(m, r.stdout.decode()[-2000:] + r.stderr.decode()[-2000:])
        got = json.loads(m.group(1).replace("&quot;", '"'))
        self.assertEqual(got["thumbs"], 3, got)
        self.assertEqual(got["thumbsShown"], 3, got)
        self.assertTrue(got["mapShown"], got)
        self.assertEqual(got["mapNodes"], 3, got)
        # The broken target, drawn as a missing node that links nowhere.
        self.assertEqual(got["mapMissing"], ["nowhere.qmk", "(missing)"], got)
        self.assertEqual(sorted(link for link in got["mapLinks"] if link), ["#page-0", "#page-1", "#page-2"])
        # The button's link lands on its target's section, at the top.
        self.assertEqual(got["link"], "#page-1")
        self.assertEqual(got["targetTitle"], "page2.qmk")
        self.assertEqual(got["targetTop"], 0, got)
        self.assertGreater(got["scrollY"], 0, got)

    def test_screenshot(self):
        shot = OUT / "report.png"
        r = chromium("--window-size=1200,1400", "--screenshot=" + str(shot), (OUT / "report" / "index.html").as_uri())
        self.assertTrue(shot.is_file(), r.stderr.decode()[-2000:])
        # A page of pictures, not a blank one: many colours.
        colours = subprocess.run(["convert", str(shot), "-format", "%k", "info:"], capture_output=True, text=True)
        self.assertGreater(int(colours.stdout.strip() or 0), 500)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
