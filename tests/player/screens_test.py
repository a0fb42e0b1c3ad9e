#!/usr/bin/env python3
"""The player on today's screens: the scale factor and its pixels, and the
keys of the player's own (quit, full screen, snapshot, mute), through
scripts and the trace.

usage: QUILLMARK=path/to/quillmark screens_test.py
"""
import time
import unittest
from pathlib import Path

from harness import Disc, offscreen_monitor, picture, picture_at, qmmedia, run_player
from player_test import hotspot, page


def checker(x, y):
    """The test background's colour at page pixel x, y: no two neighbours alike."""
    return ((x * 37) % 256, (y * 53) % 256, ((x + y) * 29) % 256)


class ScreensCase(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        self.work = Path(self.disc.tmp.name)

    def tearDown(self):
        self.disc.cleanup()

    def background(self, name, width, height):
        rows = [[checker(x, y) for x in range(width)] for y in range(height)]
        self.disc.file(name, qmmedia.bmp_bytes(width, height, rows))

    def play(self, script, **kw):
        r = run_player(self.disc, script=script, **kw)
        self.assertNotIn("script", [e.get("reason") for e in r.of("exit")], r.stderr)
        return r

    def monitor(self, width, height):
        """Environment for an offscreen monitor of this size."""
        return offscreen_monitor(self.work, width, height)


class Scale(ScreensCase):
    def test_factor_two_draws_each_page_pixel_as_two_by_two(self):
        self.background("Data/bg.bmp", 60, 40)
        self.disc.page("default.qmk", page("Background=bg.bmp\n", hotspot("Go", "two.qmk", x=10, y=10, cx=20, cy=10),
                                           buttons=["Go"]))
        self.disc.page("two.qmk", page())
        shot = self.work / "x2.png"
        # --screen is in page pixels: a 320 x 240 frame, 640 x 480 on the
        # offscreen platform's 800 x 800 screen.
        left, top = (316 - 60) // 2, (236 - 40) // 2  # the page centred in the view, in page pixels
        r = self.play([f"snapshot {shot}", f"click {left + 15} {top + 15}", "wait 50", "quit"],
                      args=["--scale", "2"], screen="320x240")
        self.assertEqual(r.of("scale"), [{"ev": "scale", "factor": 2, "screen": [800, 800], "view": [316, 236]}])
        # Positions stay in page pixels.
        self.assertEqual(r.of("element")[0]["x"], left + 10)
        self.assertEqual(r.of("element")[0]["y"], top + 10)
        # A script's point is a page point too: it hits the button.
        self.assertEqual([e["name"] for e in r.of("open")], ["default.qmk", "two.qmk"])
        pic = picture(shot)
        self.assertEqual(pic[:2], (640, 480))
        edge = 2
        bad = []
        for y in range(40):
            for x in range(60):
                for dx, dy in ((0, 0), (1, 0), (0, 1), (1, 1)):
                    sx, sy = 2 * (edge + left + x) + dx, 2 * (edge + top + y) + dy
                    if picture_at(pic, sx, sy) != checker(x, y):
                        bad.append((x, y, dx, dy))
        self.assertEqual(bad[:5], [])
        # Just outside the picture: black.
        self.assertEqual(picture_at(pic, 2 * (edge + left) - 1, 2 * (edge + top)), (0, 0, 0))
        self.assertEqual(picture_at(pic, 2 * (edge + left + 60), 2 * (edge + top + 40)), (0, 0, 0))

    def test_programs_started_from_the_disc_are_not_scaled(self):
        # The factor is the player's: a program it starts sees the
        # environment as it was.
        marker = self.work / "env"
        prog = self.disc.file("TOOLS/show.sh", f"#!/bin/sh\nenv > '{marker}'\n".encode())
        prog.chmod(0o755)
        self.disc.page("default.qmk", page("", hotspot("Run", run="\\tools\\show.sh"), buttons=["Run"]))
        r = self.play(["click Run", "wait 300", "quit"], args=["--scale", "2"], screen="320x240",
                      env={"QT_SCALE_FACTOR": "1.25"})
        self.assertEqual(r.of("scale")[0]["factor"], 2)
        for _ in range(50):
            if marker.exists() and marker.read_text():
                break
            time.sleep(0.05)
        env = dict(line.split("=", 1) for line in marker.read_text().splitlines() if "=" in line)
        self.assertEqual(env.get("QT_SCALE_FACTOR"), "1.25")
        self.assertNotIn("QT_ENABLE_HIGHDPI_SCALING", env)

    def test_auto_takes_the_largest_whole_factor_that_fits(self):
        self.background("Data/bg.bmp", 640, 480)
        self.disc.page("default.qmk", page("Background=bg.bmp\n"))
        self.disc.page("empty.qmk", page())
        cases = [
            # monitor, args, page, factor, view in page pixels
            ((3840, 2160), [], "default.qmk", 4, [3840 // 4 - 4, 2160 // 4 - 4]),
            ((1600, 1200), [], "default.qmk", 2, [1600 // 2 - 4, 1200 // 2 - 4]),
            ((1024, 768), [], "default.qmk", 1, [1020, 764]),
            ((3840, 2160), [], "empty.qmk", 1, [3836, 2156]),
            ((3840, 2160), ["--scale", "none"], "default.qmk", 1, [3836, 2156]),
            ((1610, 1210), ["--scale", "fit"], "default.qmk", 2.5, [640, 480]),
        ]
        for monitor, args, first, factor, view in cases:
            with self.subTest(monitor=monitor, args=args, page=first):
                r = self.play(["quit"], args=args, page=first, screen=None, env=self.monitor(*monitor))
                scale = r.of("scale")
                self.assertEqual(len(scale), 1, r.stderr)
                self.assertEqual(scale[0]["factor"], factor)
                self.assertEqual(scale[0]["screen"], list(monitor))
                self.assertLessEqual(abs(scale[0]["view"][0] - view[0]), 1)
                self.assertLessEqual(abs(scale[0]["view"][1] - view[1]), 1)

    def test_a_640_by_480_page_on_a_4k_screen_is_drawn_at_four_times(self):
        self.background("Data/bg.bmp", 640, 480)
        self.disc.page("default.qmk", page("Background=bg.bmp\n"))
        shot = self.work / "4k.png"
        r = self.play([f"snapshot {shot}", "quit"], screen=None, env=self.monitor(3840, 2160))
        self.assertEqual(r.of("scale")[0]["factor"], 4)
        pic = picture(shot)
        self.assertEqual(pic[:2], (3840, 2160))
        # The page's top-left pixel, and its last, each as a sharp 4 x 4 block.
        left, top = (956 - 640) // 2, (536 - 480) // 2
        for x, y in ((0, 0), (639, 479), (321, 123)):
            for d in range(4):
                self.assertEqual(picture_at(pic, 4 * (2 + left + x) + d, 4 * (2 + top + y) + 3 - d), checker(x, y))


class Keys(ScreensCase):
    def setUp(self):
        super().setUp()
        self.disc.page("default.qmk", page("Wave=hum.wav\n"))
        qmmedia.write_tone_wav(self.disc.root / "Data" / "hum.wav", 0.5, 440)

    def test_ctrl_q_quits_and_nothing_follows(self):
        r = self.play(["key Ctrl+Q", "wait 100", "key Ctrl+N"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.events[-1], {"ev": "exit", "reason": "quit", "status": 0})
        self.assertEqual(r.of("new"), [])

    def test_full_screen_and_window_in_turn(self):
        r = self.play(["key F11", "key F11", "key Alt+Return", "key Alt+Enter", "quit"])
        self.assertEqual([e["mode"] for e in r.of("window")], ["windowed", "full", "windowed", "full"])
        self.assertEqual(r.of("exit")[0]["reason"], "close")

    def test_mute_and_unmute(self):
        r = self.play(["key Ctrl+M", "key Ctrl+M", "key Ctrl+M", "quit"])
        self.assertEqual([e["op"] for e in r.of("sound") if e["op"] in ("mute", "unmute")],
                         ["mute", "unmute", "mute"])

    def test_f12_saves_a_png_in_the_pictures_folder(self):
        pictures = self.work / "my pictures"
        config = self.disc.home / "config"
        config.mkdir(parents=True)
        (config / "user-dirs.dirs").write_text(f'XDG_PICTURES_DIR="{pictures}"\n')
        # A page whose name has folders and dots: the file stays in the folder.
        self.disc.page("..x/menu.qmk", page())
        r = self.play(["key F12", "key F12", "quit"], page="..x\\menu.qmk")
        files = [Path(e["file"]) for e in r.of("snapshot")]
        self.assertEqual(len(files), 2, r.stderr)
        self.assertNotEqual(files[0], files[1])  # the second does not overwrite the first
        for f in files:
            self.assertEqual(f.parent, pictures)
            self.assertRegex(f.name, r"^disc-__x_menu-\d{8}-\d{6}(-2)?\.png$")
            self.assertEqual(f.read_bytes()[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(picture(files[0])[:2], (801, 600))

    def test_the_keys_do_not_reach_the_page(self):
        # Nothing but the keys' own events: no page opens, empties or scrolls.
        r = self.play(["key Ctrl+M", "key F11", "key Esc", "quit"])
        self.assertEqual([e["ev"] for e in r.events if e["ev"] in ("open", "new", "scroll")], ["open"])


class Windowed(ScreensCase):
    def test_a_window_of_the_page_size_and_back_to_full_screen_centred_anew(self):
        self.background("Data/bg.bmp", 300, 200)
        self.disc.page("default.qmk", page("Background=bg.bmp\n", hotspot("Go", "two.qmk", x=0, y=0, cx=300, cy=200),
                                           buttons=["Go"]))
        self.disc.page("two.qmk", page())
        small, full = self.work / "window.png", self.work / "full.png"
        r = self.play([f"snapshot {small}", "key F11", "wait 100", f"snapshot {full}",
                       f"click {(796 - 300) // 2 + 150} {(796 - 200) // 2 + 100}", "wait 50", "quit"],
                      args=["--windowed", "--scale", "none"], screen=None)
        self.assertEqual(r.of("scale")[0]["view"], [300, 200])
        self.assertEqual([e["mode"] for e in r.of("window")], ["full"])
        pic = picture(small)
        self.assertEqual(pic[:2], (304, 204))
        self.assertEqual(picture_at(pic, 2, 2), checker(0, 0))
        # Full screen on the offscreen platform's 800 x 800: the page centred
        # in the new size, its button with it (the click lands on it).
        pic = picture(full)
        self.assertEqual(pic[:2], (800, 800))
        left, top = 2 + (796 - 300) // 2, 2 + (796 - 200) // 2
        self.assertEqual(picture_at(pic, left, top), checker(0, 0))
        self.assertEqual(picture_at(pic, left + 299, top + 199), checker(299, 199))
        self.assertEqual(picture_at(pic, left - 1, top), (0, 0, 0))
        self.assertEqual([e["name"] for e in r.of("open")], ["default.qmk", "two.qmk"])


class Keyboard(ScreensCase):
    def setUp(self):
        super().setUp()
        # A hidden button in the middle (its section not in the list) is skipped.
        self.disc.page("default.qmk", page("", hotspot("A", "a.qmk", x=10, y=10), hotspot("B", "b.qmk", x=10, y=40),
                                           hotspot("C", "c.qmk", x=10, y=70), buttons=["A", "B", "C"]))
        for name in ("a", "b", "c"):
            self.disc.page(f"{name}.qmk", page())

    def opened_after(self, keys):
        r = self.play([f"key {k}" for k in keys] + ["wait 50", "quit"])
        return [e["name"] for e in r.of("open")][1:]

    def test_tab_moves_the_ring_and_enter_or_space_clicks(self):
        cases = [
            (["Tab", "Return"], ["a.qmk"]),
            (["Tab", "Tab", "Space"], ["b.qmk"]),
            (["Tab", "Tab", "Tab", "Tab", "Enter"], ["a.qmk"]),  # round the page
            (["Shift+Tab", "Return"], ["c.qmk"]),                # backwards from none: the last
            (["Return"], []),                                    # no ring yet: nothing
        ]
        for keys, opened in cases:
            with self.subTest(keys=keys):
                self.assertEqual(self.opened_after(keys), opened)

    def test_the_ring_is_drawn_around_the_button_not_on_it(self):
        self.background("Data/bg.bmp", 200, 100)
        self.disc.page("default.qmk", page("Background=bg.bmp\n", hotspot("A", "a.qmk", x=50, y=30, cx=40, cy=20),
                                           buttons=["A"]))
        before, after = self.work / "before.png", self.work / "after.png"
        self.play([f"snapshot {before}", "key Tab", f"snapshot {after}", "quit"], screen="204x104",
                  args=["--scale", "none"])
        pb, pa = picture(before), picture(after)
        # The page's origin is the frame's edge, 2 pixels in; the ring 3 pixels out.
        x0, y0 = 2 + 50, 2 + 30
        ring = [(x0 - 3, y0 - 3), (x0 + 40 + 2, y0 + 10), (x0 + 20, y0 + 20 + 2)]
        self.assertTrue(all(picture_at(pa, x, y) != picture_at(pb, x, y) for x, y in ring))
        inside = [(x, y) for x in range(x0, x0 + 40) for y in range(y0, y0 + 20)]
        self.assertEqual([p for p in inside if picture_at(pa, *p) != picture_at(pb, *p)], [])

    def test_scrolling_keys_move_a_tall_page(self):
        self.background("Data/tall.bmp", 300, 1500)
        self.disc.page("default.qmk", page("Background=tall.bmp\n"))
        cases = [
            (["End"], 1500 - 1),
            (["End", "Home"], 0),
            (["PgDown"], None),
        ]
        for keys, last_row in cases:
            with self.subTest(keys=keys):
                shot = self.work / "tall.png"
                self.play([f"key {k}" for k in keys] + [f"snapshot {shot}", "quit"], screen="320x240",
                          args=["--scale", "none"])
                pic = picture(shot)
                x = 2 + (316 - 300) // 2 + 10  # page column 10, the page centred across
                top = picture_at(pic, x, 2)
                if last_row is None:
                    self.assertNotEqual(top, checker(10, 0))  # moved down
                    self.assertIn(top, [checker(10, y) for y in range(1, 400)])
                elif last_row == 0:
                    self.assertEqual(top, checker(10, 0))
                else:
                    # The last row sits just above the horizontal scroll bar or the bottom edge.
                    rows = [picture_at(pic, x, y) for y in range(240)]
                    self.assertIn(checker(10, last_row), rows)


class Kiosk(ScreensCase):
    def setUp(self):
        super().setUp()
        self.disc.page("default.qmk", page("", hotspot("Next", "two.qmk"), buttons=["Next"]))
        self.disc.page("two.qmk", page("", hotspot("Web", "GotoSetup"), buttons=["Web"]))

    def test_kiosk_keys_are_off_but_mute(self):
        r = self.play(["key Ctrl+Q", "key F11", "key Alt+Return", "key F12", "key Ctrl+O", "key Ctrl+M",
                       "wait 100", "quit"], args=["--kiosk"])
        self.assertEqual(r.of("window") + r.of("snapshot") + r.of("dialog"), [])
        self.assertEqual([e["op"] for e in r.of("sound")], ["mute"])
        # The program's own ends still close it: the script's quit.
        self.assertEqual(r.events[-1], {"ev": "exit", "reason": "close", "status": 0})

    def test_idle_reset_starts_again_with_an_empty_history(self):
        r = self.play(["click Next", "wait 1500", "click Next", "quit"], args=["--idle-reset", "1"])
        opens = [(e["name"], e["history"]) for e in r.of("open")]
        self.assertEqual(opens, [("default.qmk", ["default.qmk"]), ("two.qmk", ["two.qmk", "default.qmk"]),
                                 ("default.qmk", ["default.qmk"]), ("two.qmk", ["two.qmk", "default.qmk"])])
        idle = r.names().index("idle")
        self.assertEqual(r.events[idle], {"ev": "idle", "seconds": 1})
        # Then the first page's own opening: its elements, the old page released, the open.
        reopen = r.names().index("open", idle)
        self.assertEqual(r.names()[idle + 1:reopen], ["element", "release"])

    def test_input_holds_off_the_reset(self):
        script = ["click Next"] + ["move 5 5", "wait 400"] * 5 + ["quit"]
        r = self.play(script, args=["--idle-reset", "1"])
        self.assertEqual(r.of("idle"), [])

    def test_an_open_dialog_is_closed_without_an_answer(self):
        r = self.play(["click Next", "click Web", "wait 1600", "quit"], args=["--idle-reset", "1"])
        self.assertEqual([e["result"] for e in r.of("dialog")], ["open"])
        self.assertEqual(r.of("setting"), [])  # nothing stored, as no Cancel was pressed
        self.assertEqual([e["name"] for e in r.of("open")], ["default.qmk", "two.qmk", "default.qmk"])


if __name__ == "__main__":
    unittest.main()
