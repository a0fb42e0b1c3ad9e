#!/usr/bin/env python3
"""The player end to end: start-up, page history, sound rules, placement,
bookmarks, AutoClose, keys, clicks and scripts, read from its trace.

usage: QUILLMARK=path/to/quillmark player_test.py
"""
import configparser
import os
import shutil
import stat
import subprocess
import unittest
from pathlib import Path

from harness import QUILLMARK, Disc, pixel, run_player


def hotspot(section, target="", x=0, y=0, cx=40, cy=20, **keys):
    """An invisible button: a section without pictures."""
    lines = [f"[{section}]", f"X={x}", f"Y={y}", f"CX={cx}", f"CY={cy}"]
    if target:
        lines.append(f"target={target}")
    lines += [f"{k}={v}" for k, v in keys.items()]
    return "\n".join(lines) + "\n"


def page(general="", *sections, buttons=()):
    g = "[General]\n" + general
    for i, name in enumerate(buttons, 1):
        g += f"Button{i}={name}\n"
    return g + "\n" + "\n".join(sections)


class PlayerCase(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()

    def tearDown(self):
        self.disc.cleanup()

    def play(self, script, **kw):
        r = run_player(self.disc, script=script, **kw)
        self.assertNotIn("script", [e.get("reason") for e in r.of("exit")], r.stderr)
        return r


class StartUp(PlayerCase):
    def test_first_page_is_default_or_the_named_one(self):
        self.disc.page("default.qmk", page())
        self.disc.page("menu/intro.qmk", page())
        r = self.play(["quit"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.of("open")[0]["history"], ["default.qmk"])
        self.assertEqual(r.of("open")[0]["result"], "loaded")
        self.assertEqual(r.of("exit"), [{"ev": "exit", "reason": "close", "status": 0}])
        r = self.play(["quit"], page="menu\\intro.qmk")
        self.assertEqual(r.of("open")[0]["history"], ["menu\\intro.qmk"])
        self.assertTrue(r.of("open")[0]["path"].endswith("/Data/menu/intro.qmk"))

    def test_a_first_page_that_cannot_open_ends_with_status_1(self):
        r = run_player(self.disc, script=["dialog 1"], page="nothere.qmk")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.names(), ["scale", "problem", "message", "open", "exit"])
        self.assertEqual((r.of("problem")[0]["what"], r.of("problem")[0]["reason"]), ("page", "missing"))
        msg = r.of("message")[0]
        self.assertEqual(msg["caption"], "CD Browser")
        self.assertEqual(msg["text"], str(self.disc.root / "Data" / "nothere.qmk") + " was not found.")
        self.assertEqual(r.of("open")[0]["result"], "failed")
        self.assertEqual(r.of("exit")[0], {"ev": "exit", "reason": "start-failed", "status": 1})

    def test_an_empty_first_page_shows_an_empty_page(self):
        self.disc.page("default.qmk", "")
        r = self.play(["quit"])
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.of("open")[0]["result"], "empty")
        self.assertEqual(r.of("sound"), [])

    @unittest.skipUnless(shutil.which("xvfb-run"), "needs xvfb-run")
    def test_no_session_bus_is_started_where_none_runs(self):
        # On a desktop without a session bus, asking for one makes the D-Bus
        # library run dbus-launch, which starts a bus that outlives the player.
        self.disc.page("default.qmk", page("Text1=Notes\n", "[Notes]\nCX=200\nCY=100\nPath=notes.txt\n"))
        self.disc.file("Data/notes.txt", b"Some text.")
        fake = Path(self.disc.tmp.name) / "bin"
        fake.mkdir()
        called = Path(self.disc.tmp.name) / "dbus-launch-called"
        launch = fake / "dbus-launch"
        launch.write_text(f"#!/bin/sh\ntouch {called}\nexit 1\n")
        launch.chmod(0o755)
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(PATH=f"{fake}:{env['PATH']}", QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=str(self.disc.home / "cfg"))
        script = Path(self.disc.tmp.name) / "quit.txt"
        script.write_text("quit\n")
        r = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp", QUILLMARK,
                            "--disc", str(self.disc.root), "--script", str(script)],
                           env=env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(called.exists())

    def test_usage_errors(self):
        self.disc.page("default.qmk", page())
        for args in (["--screen", "800"], ["--bogus"], ["--trace"], ["a.qmk", "b.qmk"]):
            with self.subTest(args=args):
                r = run_player(self.disc, args=args)
                self.assertEqual(r.returncode, 2)
                self.assertIn("Try 'quillmark --help' for more information.", r.stderr)
                self.assertNotIn("Usage:", r.stderr)


class History(PlayerCase):
    def setUp(self):
        super().setUp()
        d = self.disc
        d.page("a.qmk", page("", hotspot("ToB", "b.qmk"), hotspot("Lower", "goback", y=30),
                             hotspot("Bad", "missing.qmk", y=60), hotspot("Back", "GoBack", y=90),
                             buttons=["ToB", "Lower", "Bad", "Back"]))
        d.page("b.qmk", page("", hotspot("Again", "B.QMK"), hotspot("Back", "GoBack", y=30),
                             buttons=["Again", "Back"]))
        d.page("goback", page())

    def test_back_same_page_and_failures(self):
        r = self.play(["click Back",            # nothing to go back to
                       "click ToB", "wait 50",
                       "click Again", "wait 50",  # the same page: not read again
                       "click Back", "wait 50",   # still b, not reloaded
                       "click Back", "wait 50",   # a again
                       "click Bad", "dialog 1", "wait 50",
                       "click Back", "wait 50",   # back to the page on screen
                       "click Lower", "wait 50",  # not special in other case
                       "quit"], page="a.qmk")
        opens = [(e["name"], e["result"], e["history"]) for e in r.of("open")]
        self.assertEqual(opens, [
            ("a.qmk", "loaded", ["a.qmk"]),
            ("GoBack", "ignored", ["a.qmk"]),
            ("b.qmk", "loaded", ["b.qmk", "a.qmk"]),
            ("B.QMK", "same", ["B.QMK", "b.qmk", "a.qmk"]),
            ("GoBack", "same", ["b.qmk", "a.qmk"]),
            ("GoBack", "loaded", ["a.qmk"]),
            ("missing.qmk", "failed", ["missing.qmk", "a.qmk"]),
            ("GoBack", "same", ["a.qmk"]),
            ("goback", "loaded", ["goback", "a.qmk"]),
        ])
        # The failure's message comes before its open event.
        names = r.names()
        failed = next(i for i, e in enumerate(r.events) if e["ev"] == "open" and e["result"] == "failed")
        self.assertEqual(names[failed - 1], "message")

    def test_clicking_through_pages_touches_no_released_button(self):
        # Every click below replaces the page that holds the clicked button;
        # under the sanitizers any use of it afterwards is reported.
        r = self.play(["click ToB", "click Back", "click ToB", "click Again", "click Back", "click Back",
                       "click Lower", "wait 50", "quit"], page="a.qmk")
        self.assertEqual([e["result"] for e in r.of("open")],
                         ["loaded", "loaded", "loaded", "loaded", "same", "same", "loaded", "loaded"])

    def test_recent_file_list(self):
        for n in range(1, 6):
            self.disc.page(f"p{n}.qmk", page("", hotspot("Next", f"p{n + 1}.qmk"), buttons=["Next"]))
        script = []
        for _ in range(4):
            script += ["click Next", "wait 30"]
        self.play(script + ["quit"], page="p1.qmk")
        conf = self.disc.home / "config" / "Local AppWizard-Generated Applications" / "CD Browser.conf"
        parser = configparser.ConfigParser()
        parser.read(conf)
        data = self.disc.root / "Data"
        self.assertEqual([parser["Recent%20File%20List"][f"File{i}"] for i in range(1, 5)],
                         [str(data / f"p{n}.qmk") for n in (5, 4, 3, 2)])


class Sound(PlayerCase):
    def test_wave_rules_across_pages(self):
        d = self.disc
        d.file("Data/theme.wav", b"")
        d.page("one.qmk", page("Wave=theme.wav\n", hotspot("N", "two.qmk"), buttons=["N"]))
        d.page("two.qmk", page("Wave=theme.wav\nLoop=0\n", hotspot("N", "three.qmk"), buttons=["N"]))
        d.page("three.qmk", page("Wave=Theme.wav\nLoop=0\n", hotspot("N", "four.qmk"), buttons=["N"]))
        d.page("four.qmk", page("", hotspot("N", "five.qmk"), buttons=["N"]))
        d.page("five.qmk", page("Wave=\n"))
        r = self.play(["click N", "wait 30"] * 4 + ["quit"], page="one.qmk")
        sounds = [(e["op"], e.get("file"), e.get("loop")) for e in r.of("sound")]
        self.assertEqual(sounds, [
            ("stop", None, None), ("play", "theme.wav", True),          # one
            # two: the same text, whatever its Loop: nothing
            ("stop", None, None), ("play", "Theme.wav", False),         # three: other case, other text
            ("stop", None, None),                                       # four: no Wave
            # five: empty again, nothing
        ])


class Placement(PlayerCase):
    def test_centring_ids_and_autoclose_timer(self):
        d = self.disc
        d.bmp("Data/bg.bmp", 640, 480, (10, 200, 30))
        d.page("default.qmk", page(
            "Background=bg.bmp\nAutoClose=30\nText1=T\nMovie1=M\n",
            hotspot("A", x=20, y=400, cx=120, cy=40), hotspot("B", "next.qmk", x=460, y=400),
            "[T]\nX=300\nY=60\nCX=280\nCY=200\nPath=none.txt\n", "[M]\nIsAVI=1\nX=40\nY=60\nCX=240\nCY=180\n",
            buttons=["A", "B"]))
        d.page("next.qmk", page("Button1=\n"))
        shot = Path(d.tmp.name) / "shot.png"
        r = self.play([f"snapshot {shot}", "click B", "wait 50", "quit"])
        els = [(e["kind"], e["section"], e["id"], e["x"], e["y"], e["w"], e["h"]) for e in r.of("element")]
        self.assertEqual(els, [
            ("button", "A", 100, 98, 458, 120, 40),
            ("button", "B", 101, 538, 458, 40, 20),
            ("text", "T", 102, 378, 118, 280, 200),
            ("avi", "M", 103, 118, 118, 240, 180),
            # next page: no background, so the origin is half the client area
            ("button", "", 105, 398, 298, 0, 0),
        ])
        self.assertEqual(r.of("timer"), [{"ev": "timer", "kind": "autoclose", "id": 104, "ms": 30000}])
        self.assertEqual(r.of("release")[1]["ids"], [100, 101, 102, 103])
        # The background at (78, 58) of the view, which sits inside a 2-pixel edge.
        self.assertEqual(pixel(shot, 80, 60), (10, 200, 30))
        self.assertEqual(pixel(shot, 79, 60), (0, 0, 0))
        self.assertEqual(pixel(shot, 719, 539), (10, 200, 30))
        self.assertEqual(pixel(shot, 720, 539), (0, 0, 0))


class Bookmarks(PlayerCase):
    def test_pending_and_direct_bookmarks(self):
        d = self.disc
        d.bmp("Data/tall.bmp", 640, 1400, (40, 40, 90))
        d.page("menu.qmk", page("", hotspot("Tall2", "tall.qmk", bookmark=2), hotspot("Tall9", "tall.qmk", y=30,
                                bookmark=9), buttons=["Tall2", "Tall9"]))
        d.page("tall.qmk", page("Background=tall.bmp\nBookMark1=0\nBookMark2=480\nBookMark3=5000\n",
                                hotspot("Three", bookmark=3, y=10), hotspot("One", bookmark=1, y=40),
                                hotspot("Nine", bookmark=9, y=70), hotspot("Menu", "menu.qmk", y=100),
                                buttons=["Three", "One", "Nine", "Menu"]))
        d.page("other.qmk", page("BookMark9=7\n"))
        r = self.play(["click Tall2", "wait 50",
                       "click Three", "wait 30",  # beyond the range: to its end
                       "click Nine", "wait 30",   # not defined: nothing
                       "quit"], page="menu.qmk")
        scrolls = [(e["bookmark"], e["x"], e["y"]) for e in r.of("scroll")]
        self.assertEqual(scrolls[0], (2, 0, 480))
        self.assertEqual(scrolls[1][0], 3)
        self.assertGreater(scrolls[1][2], 480)
        self.assertLess(scrolls[1][2], 1400 - 500)
        self.assertEqual(len(scrolls), 2)

    def test_an_undefined_pending_bookmark_waits_for_a_page_that_has_it(self):
        d = self.disc
        d.bmp("Data/tall.bmp", 640, 1400, (40, 40, 90))
        d.page("menu.qmk", page("", hotspot("Go", "plain.qmk", bookmark=2), buttons=["Go"]))
        d.page("plain.qmk", page("", hotspot("Go", "tall.qmk"), buttons=["Go"]))
        d.page("tall.qmk", page("Background=tall.bmp\nBookMark1=0\nBookMark2=600\n"))
        r = self.play(["click Go", "wait 50", "click Go", "wait 50", "quit"], page="menu.qmk")
        self.assertEqual([(e["bookmark"], e["y"]) for e in r.of("scroll")], [(2, 600)])
        # It lands on tall.qmk, the page that has it, not on plain.qmk: a
        # page's set-up is traced before its open event, so the scroll
        # comes after plain.qmk's open event, in or just after tall.qmk's
        # opening, before anything opens next.
        opens = [(i, e["name"]) for i, e in enumerate(r.events) if e["ev"] == "open"]
        self.assertEqual([n for _, n in opens], ["menu.qmk", "plain.qmk", "tall.qmk"])
        scroll = r.names().index("scroll")
        self.assertGreater(scroll, opens[1][0])
        self.assertEqual(r.events[opens[2][0]]["name"], "tall.qmk")
        # Nothing of plain.qmk is left when it scrolls: its button is released.
        plain_ids = [e["id"] for e in r.events[opens[0][0]:opens[1][0]] if e["ev"] == "element"]
        released = [i for i, e in enumerate(r.events) if e["ev"] == "release" and e["ids"] == plain_ids]
        self.assertTrue(released and released[0] < scroll, (plain_ids, r.events))


class AutoCloseAndKeys(PlayerCase):
    def test_autoclose_outlives_a_page_change(self):
        self.disc.page("a.qmk", page("AutoClose=1\n", hotspot("N", "b.qmk"), buttons=["N"]))
        self.disc.page("b.qmk", page())
        r = run_player(self.disc, script=["click N"], page="a.qmk")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.of("exit"), [{"ev": "exit", "reason": "autoclose", "status": 0}])
        self.assertEqual(r.of("open")[-1]["name"], "b.qmk")

    def test_zero_or_negative_autoclose_starts_no_timer(self):
        self.disc.page("a.qmk", page("AutoClose=0\n", hotspot("N", "b.qmk"), buttons=["N"]))
        self.disc.page("b.qmk", page("AutoClose=-3\n"))
        r = self.play(["click N", "wait 50", "quit"], page="a.qmk")
        self.assertEqual(r.of("timer"), [])

    def test_keys_new_save_escape_and_exit_button(self):
        d = self.disc
        p = d.page("a.qmk", page("", hotspot("Bye", "Exit", URL="http://example.com"), buttons=["Bye"]))
        before = p.read_bytes()
        shot = Path(d.tmp.name) / "new.png"
        r = run_player(d, script=["key Ctrl+S", "key Esc", "key Ctrl+N", f"snapshot {shot}", "wait 30",
                                  "quit"], page="a.qmk")
        self.assertEqual(r.of("new"), [{"ev": "new", "history": ["a.qmk"]}])
        self.assertEqual(r.of("release")[-1]["ids"], [100])
        self.assertEqual(p.read_bytes(), before)
        self.assertEqual(pixel(shot, 400, 300), (0, 0, 0))
        # A fresh run: "Exit" ends at once and sets no address.
        r = run_player(d, script=["click Bye"], page="a.qmk")
        self.assertEqual(r.of("exit"), [{"ev": "exit", "reason": "exit", "status": 0}])
        self.assertEqual(r.of("url"), [])


class FileOpen(PlayerCase):
    def test_the_open_prompt_hands_a_full_path_to_the_data_folder_and_fails(self):
        p = self.disc.page("a.qmk", page())
        r = self.play(["key Ctrl+O", f"dialog fileNameEdit {p}", "key Return", "dialog 1", "quit"], page="a.qmk")
        self.assertEqual([e["result"] for e in r.of("dialog", title="Open")], ["open", "ok"])
        opened = r.of("open")[-1]
        self.assertEqual((opened["name"], opened["result"]), (str(p), "failed"))
        self.assertEqual(r.of("message")[0]["text"],
                         str(self.disc.root / "Data") + str(p) + " was not found.")
        self.assertEqual(r.of("open")[0]["result"], "loaded")


class Scripts(PlayerCase):
    def test_errors_end_with_status_3_and_the_line(self):
        self.disc.page("default.qmk", page())
        for script, message in ((["wait 1", "fly away"], "line 2: unknown command"),
                                (["wait 1", "click Nowhere"], "line 2: no button Nowhere"),
                                (["dialog 1"], "line 1: no dialog is open")):
            with self.subTest(script=script):
                r = run_player(self.disc, script=script, timeout=30)
                self.assertEqual(r.returncode, 3)
                self.assertIn(message, r.stderr)


class Programs(PlayerCase):
    def test_run_starts_a_disc_program_without_a_shell(self):
        d = self.disc
        marker = Path(d.tmp.name) / "ran"
        prog = d.file("SETUP/Start It;touch HACKED.sh",
                      f"#!/bin/sh\necho \"$0\" > '{marker}'\n".encode())
        prog.chmod(prog.stat().st_mode | stat.S_IXUSR)
        d.page("a.qmk", page("", hotspot("Run", "b.qmk", run="\\setup\\start it;touch hacked.sh"),
                             hotspot("Missing", run="\\nothere.exe", y=40), buttons=["Run", "Missing"]))
        r = self.play(["click Run", "wait 300", "click Missing", "wait 30", "quit"], page="a.qmk")
        starts = r.of("start")
        self.assertEqual(starts[0]["what"], "program")
        self.assertEqual(starts[0]["file"], str(prog))
        self.assertTrue(starts[0]["ok"])
        self.assertEqual(starts[1]["ok"], False)
        self.assertEqual(r.of("open")[1:], [])  # the target is not used
        for _ in range(50):
            if marker.exists():
                break
            import time
            time.sleep(0.05)
        self.assertEqual(marker.read_text().strip(), str(prog))
        self.assertFalse((d.root / "SETUP" / "HACKED.sh").exists())
        self.assertFalse(Path("HACKED.sh").exists())


class ReadOnlyDisc(PlayerCase):
    def test_plays_from_a_read_only_folder_and_writes_nothing(self):
        d = self.disc
        d.bmp("Data/bg.bmp", 64, 48, (1, 2, 3))
        d.page("default.qmk", page("Background=bg.bmp\n", hotspot("N", "default.qmk"), buttons=["N"]))
        for dirpath, dirs, files in os.walk(d.root):
            for f in files:
                os.chmod(os.path.join(dirpath, f), 0o444)
        snapshot = {p: p.stat().st_mtime_ns for p in d.root.rglob("*")}
        os.chmod(d.root / "Data", 0o555)
        os.chmod(d.root, 0o555)
        try:
            r = self.play(["click N", "wait 30", "quit"])
            self.assertEqual(r.returncode, 0)
            self.assertEqual({p: p.stat().st_mtime_ns for p in d.root.rglob("*")}, snapshot)
        finally:
            os.chmod(d.root, 0o755)
            os.chmod(d.root / "Data", 0o755)


if __name__ == "__main__":
    unittest.main(verbosity=2)
