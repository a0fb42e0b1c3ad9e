#!/usr/bin/env python3
"""Web addresses end to end: the launch loop with a stand-in browser, the
Select Browser and Search Browsers dialogs, "GotoInternet" and "GotoSetup".

usage: QUILLMARK=path/to/quillmark browser_test.py
"""
import configparser
import os
import time
import unittest
from pathlib import Path

from harness import Disc, run_player

FAKE = str(Path(__file__).resolve().parents[1] / "fixtures" / "browser" / "fake-browser")


def button(section, y, **keys):
    return f"[{section}]\nY={y}\nCX=40\nCY=20\n" + "".join(f"{k}={v}\n" for k, v in keys.items())


class BrowserCase(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        self.log = Path(self.disc.tmp.name) / "browser.log"
        self.env = {"QM_BROWSER_LOG": str(self.log), "PATH": "/nonexistent:" + os.environ["PATH"]}

    def tearDown(self):
        self.disc.cleanup()

    def store(self, value):
        conf = self.disc.home / "config" / "Velmora" / "Browser.conf"
        conf.parent.mkdir(parents=True, exist_ok=True)
        conf.write_text(f"[General]\nBrowserPath={value}\n")

    def stored(self):
        p = configparser.ConfigParser()
        p.read(self.disc.home / "config" / "Velmora" / "Browser.conf")
        return p["General"].get("BrowserPath") if "General" in p else None

    def page(self, *buttons):
        g = "[General]\n" + "".join(f"Button{i}={b.split(']')[0][1:]}\n" for i, b in enumerate(buttons, 1))
        self.disc.page("default.qmk", g + "\n".join(buttons))

    def play(self, script):
        r = run_player(self.disc, script=script + ["wait 300", "quit"], env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def launches(self):
        for _ in range(40):
            if self.log.exists():
                break
            time.sleep(0.05)
        return self.log.read_text().splitlines() if self.log.exists() else []


class Launch(BrowserCase):
    def test_first_use_asks_then_starts_the_chosen_program_with_one_argument(self):
        address = "http://example.com/a b;touch HACKED&x=$(id)"
        self.page(button("Web", 0, target="GotoInternet", URL=address))
        r = self.play(["click Web", "dialog 1001", f"dialog 1004 {FAKE}", "dialog 1", "wait 200", "click Web"])
        self.assertEqual([e["url"] for e in r.of("url")], [address, address])
        starts = [(e["what"], e["file"], e["args"], e["ok"]) for e in r.of("start")]
        self.assertEqual(starts, [("browser", FAKE, [address], True)] * 2)
        self.assertEqual([e["value"] for e in r.of("setting")], [FAKE, FAKE])  # stored after each start
        self.assertEqual(len(r.of("dialog", title="Select Browser", result="open")), 1)
        self.assertEqual(self.launches(), ["argc=1", "arg=" + address] * 2)
        self.assertFalse(Path("HACKED").exists())
        self.assertEqual(self.stored(), FAKE)

    def test_a_failing_program_shows_the_message_then_asks_and_cancel_keeps_it(self):
        self.store("/no/such/browser")
        self.page(button("Web", 0, target="GotoInternet", URL="http://example.com"))
        r = self.play(["click Web", "dialog 1", "dialog 2"])
        self.assertEqual([(e["caption"], e["text"]) for e in r.of("message")],
                         [("Error", "Your selected browser failed to run!")])
        self.assertEqual([e["result"] for e in r.of("dialog", title="Select Browser")], ["open", "cancel"])
        self.assertEqual(r.of("setting"), [])
        self.assertEqual(self.stored(), "/no/such/browser")

    def test_a_registered_browser_starts_as_its_entry_says(self):
        tmp = Path(self.disc.tmp.name)
        entry = tmp / "data" / "applications" / "stand-in.desktop"
        entry.parent.mkdir(parents=True)
        entry.write_text("[Desktop Entry]\nType=Application\nName=Stand-in\n"
                         f"Exec={FAKE} --new-window %u\nMimeType=text/html;x-scheme-handler/http;\n")
        (tmp / "drive").mkdir()
        self.env.update({"XDG_DATA_HOME": str(tmp / "data"), "XDG_DATA_DIRS": str(tmp / "none"),
                         "QUILLMARK_SEARCH_ROOT": str(tmp / "drive")})
        address = "http://example.com/a b;touch HACKED"
        self.page(button("Web", 0, target="GotoInternet", URL=address))
        r = self.play(["click Web", "dialog 4", f"dialog 1005 {entry}", "dialog 1", "dialog 1",
                       "wait 200", "click Web"])
        # Chosen once, stored as the entry, started from it again next time.
        self.assertEqual(self.stored(), str(entry))
        starts = [(e["file"], e["args"], e["ok"]) for e in r.of("start")]
        self.assertEqual(starts, [(FAKE, ["--new-window", address], True)] * 2)
        self.assertEqual(len(r.of("dialog", title="Select Browser", result="open")), 1)
        self.assertEqual(self.launches(), ["argc=2", "arg=--new-window", "arg=" + address] * 2)
        self.assertFalse(Path("HACKED").exists())

    def test_empty_address_does_nothing(self):
        self.page(button("Web", 0, target="GotoInternet"))
        r = self.play(["click Web"])
        self.assertEqual([e["ev"] for e in r.events if e["ev"] in ("dialog", "start", "message")], [])

    def test_an_address_on_the_disc_and_target2(self):
        self.disc.file("HTML/INDEX.HTM", b"<html></html>")
        self.store(FAKE)
        self.page(button("Web", 0, target="GotoInternet", URL="\\html\\index.htm", target2="Exit"))
        r = run_player(self.disc, script=["click Web"], env=self.env)
        on_disc = str(self.disc.root / "HTML" / "INDEX.HTM")
        self.assertEqual([e["url"] for e in r.of("url")], [on_disc])
        self.assertEqual([e["args"] for e in r.of("start")], [[on_disc]])
        self.assertEqual(r.of("exit")[0]["reason"], "exit")

    def test_target2_is_followed_once_and_kept(self):
        self.store(FAKE)
        self.page(button("Twice", 0, target="GotoInternet", URL="http://a", target2="GotoInternet"),
                  button("Setup", 30, target="GotoInternet", URL="http://b", target2="GotoSetup"))
        r = self.play(["click Twice", "wait 100", "click Setup", "dialog 2", "click Setup", "dialog 2"])
        # Twice: started twice and stopped. Setup: browser then the dialog;
        # the second click only shows the dialog.
        self.assertEqual([e["args"] for e in r.of("start")], [["http://a"], ["http://a"], ["http://b"]])
        self.assertEqual(len(r.of("dialog", title="Select Browser", result="open")), 2)


class Setup(BrowserCase):
    def test_cancel_in_setup_clears_the_choice(self):
        self.store(FAKE)
        self.page(button("Setup", 0, target="GotoSetup"))
        r = self.play(["click Setup", "dialog 2"])
        self.assertEqual([e["value"] for e in r.of("setting")], [""])
        self.assertEqual(self.stored(), "")

    def test_empty_path_and_search(self):
        tree = Path(self.disc.tmp.name) / "drive"
        (tree / "Program Files" / "Netscape").mkdir(parents=True)
        (tree / "Program Files" / "Netscape" / "Netscape.exe").write_text("x")
        (tree / "iexplore.exe").mkdir()
        (tree / "iexplore.exe" / "IEXPLORE.EXE").write_text("x")
        os.symlink(tree, tree / "loop")
        self.env["QUILLMARK_SEARCH_ROOT"] = str(tree)
        self.page(button("Setup", 0, target="GotoSetup"))
        found = str(tree / "Program Files" / "Netscape" / "Netscape.exe")
        r = self.play(["click Setup",
                       "dialog 1001", "dialog 1",            # empty path: message
                       "dialog 1",
                       "dialog 4",                           # search
                       "dialog 1", "dialog 1",               # OK without a selection: message
                       f"dialog 1005 {found}", "dialog 1",
                       "dialog 1"])
        self.assertEqual([m["text"] for m in r.of("message")],
                         ["The browser path can not be empty!", "You must make a selection!"])
        self.assertEqual([e["value"] for e in r.of("setting")], [found])
        self.assertEqual([e["result"] for e in r.of("dialog", title="Search Browsers")], ["open", "ok"])
        # The walk's end is traced once, with what it found.
        self.assertEqual([(e["result"], e["found"]) for e in r.of("search")], [("done", 2)], r.of("search"))

    def test_default_browser_without_one_fails_and_asks(self):
        self.page(button("Web", 0, target="GotoInternet", URL="http://example.com"))
        # No desktop tools on the path: no default browser.
        self.env["PATH"] = "/nonexistent"
        r = self.play(["click Web", "dialog 1", "dialog 1", "dialog 2"])
        self.assertEqual([m["text"] for m in r.of("message")], ["Your selected browser failed to run!"])
        self.assertEqual(r.of("setting"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
