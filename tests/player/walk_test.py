#!/usr/bin/env python3
"""The walks `./run play` takes through the demo disc without a display:
each runs to its end, every point a step clicks or moves to lies on an
element of the page shown then (a point on bare page does nothing, and its
snapshot shows nothing of what its name says), and the text panel scrolled
by its arrow shows other lines than before.

usage: QUILLMARK=path/to/quillmark walk_test.py
"""
import shutil
import unittest
from pathlib import Path

from harness import Disc, offscreen_monitor, picture, run_player

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
# The screen `./run play` gives each walk on its virtual display.
WALKS = {"demo-walk.txt": (1024, 768), "demo-walk-scaled.txt": (1920, 1080)}


def point_steps(lines):
    """(index, verb, x, y) of each `click X Y` and `move X Y` line."""
    out = []
    for i, line in enumerate(lines):
        words = line.split("#", 1)[0].split()
        if len(words) == 3 and words[0] in ("click", "move") and words[1].isdigit() and words[2].isdigit():
            out.append((i, words[0], int(words[1]), int(words[2])))
    return out


def shown_elements(run):
    """The elements of the page on screen when the run ended, and the view's
    scroll position: elements are traced before their page's open."""
    pending, shown, scroll = [], [], (0, 0)
    for e in run.events:
        if e["ev"] == "element":
            pending.append(e)
        elif e["ev"] == "open":
            if e["result"] == "loaded":
                shown, scroll = pending, (0, 0)
            pending = []
        elif e["ev"] == "scroll":
            scroll = (e["x"], e["y"])
    return shown, scroll


class DemoWalks(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        self.work = Path(self.disc.tmp.name)
        shutil.rmtree(self.disc.root)
        shutil.copytree(EXAMPLES / "demo", self.disc.root)

    def tearDown(self):
        self.disc.cleanup()

    def walk(self, name):
        # Snapshots go to this test's folder, not the walk's out/demo/.
        lines = (EXAMPLES / name).read_text().splitlines()
        return [line.replace("out/demo/", f"{self.work}/") for line in lines]

    def play(self, name, lines, timeout=60):
        r = run_player(self.disc, script=lines, screen=None, env=offscreen_monitor(self.work, *WALKS[name]), timeout=timeout)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn("script", [e.get("reason") for e in r.of("exit")], r.stderr)
        return r

    def test_every_walk_has_its_screen(self):
        self.assertEqual(sorted(p.name for p in EXAMPLES.glob("demo-walk*.txt")), sorted(WALKS))

    def test_each_point_lies_on_an_element_of_the_page_then_shown(self):
        for name in WALKS:
            lines = self.walk(name)
            for i, verb, x, y in point_steps(lines):
                with self.subTest(walk=name, line=i + 1, step=f"{verb} {x} {y}"):
                    # The walk up to this step, then its end.
                    r = self.play(name, lines[:i] + ["quit"])
                    elements, (sx, sy) = shown_elements(r)
                    on = [e["section"] for e in elements
                          if e["x"] <= x + sx < e["x"] + e["w"] and e["y"] <= y + sy < e["y"] + e["h"]]
                    self.assertTrue(on, f"{verb} {x} {y} is on no element of the page: "
                                        + ", ".join(f"{e['section']} {e['x']},{e['y']} {e['w']}x{e['h']}"
                                                    for e in elements))

    def test_the_walks_run_to_their_end(self):
        for name, end in (("demo-walk.txt", "autoclose"), ("demo-walk-scaled.txt", "quit")):
            with self.subTest(walk=name):
                r = self.play(name, self.walk(name), timeout=120)
                self.assertEqual([e["reason"] for e in r.of("exit")], [end], r.stderr)
                if name != "demo-walk.txt":
                    continue
                # The about page's panel, before and after its arrow's clicks.
                panel = r.of("element", kind="text", section="About")[0]
                before, after = picture(self.work / "3-about.png"), picture(self.work / "4-about-scrolled.png")
                self.assertNotEqual(region(before, panel), region(after, panel), "the panel did not scroll")


def region(pic, e, edge=2):
    """The pixels of an element's rectangle in a snapshot of a view at factor 1."""
    width, _, data = pic
    rows = []
    for y in range(e["y"] + edge, e["y"] + edge + e["h"]):
        o = (y * width + e["x"] + edge) * 3
        rows.append(data[o:o + e["w"] * 3])
    return b"".join(rows)


if __name__ == "__main__":
    unittest.main(verbosity=2)
