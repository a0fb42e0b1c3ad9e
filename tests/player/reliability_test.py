#!/usr/bin/env python3
"""The player's ends and waits, and what a disc cannot do to it: once the
program has decided to end nothing more happens; every dialog answers to
the ids 1 and 2; special files never block; links never lead off the disc;
problems keep their reason.

usage: QUILLMARK=path/to/quillmark reliability_test.py
"""
import configparser
import os
import unittest
from pathlib import Path

from harness import Disc, run_player

FAKE = str(Path(__file__).resolve().parents[1] / "fixtures" / "browser" / "fake-browser")


def button(section, **keys):
    return f"[{section}]\nCX=40\nCY=20\n" + "".join(f"{k}={v}\n" for k, v in keys.items())


class Case(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        self.log = Path(self.disc.tmp.name) / "browser.log"
        # No desktop tools and no desktop lists: no default browser.
        empty = Path(self.disc.tmp.name) / "empty"
        empty.mkdir()
        self.env = {"QM_BROWSER_LOG": str(self.log), "PATH": "/nonexistent", "XDG_DATA_DIRS": str(empty),
                    "XDG_CONFIG_DIRS": str(empty), "XDG_DATA_HOME": str(empty)}

    def tearDown(self):
        self.disc.cleanup()

    def config(self, *parts):
        return self.disc.home.joinpath("config", *parts)

    def store_browser(self, value):
        conf = self.config("Velmora", "Browser.conf")
        conf.parent.mkdir(parents=True, exist_ok=True)
        conf.write_text(f"[General]\nBrowserPath={value}\n")

    def stored_browser(self):
        p = configparser.ConfigParser()
        p.read(self.config("Velmora", "Browser.conf"))
        return p["General"].get("BrowserPath") if "General" in p else None

    def recent(self):
        f = self.config("Local AppWizard-Generated Applications", "CD Browser.conf")
        return f.read_text() if f.exists() else ""

    def page(self, general, *buttons):
        names = "".join(f"Button{i}={b.split(']')[0][1:]}\n" for i, b in enumerate(buttons, 1))
        self.disc.page("default.qmk", "[General]\n" + general + names + "\n".join(buttons))

    def play(self, script, status=0):
        r = run_player(self.disc, script=script, env=self.env)
        self.assertEqual(r.returncode, status, r.stderr)
        self.assertEqual(r.names().count("exit"), 1, r.names())
        self.assertEqual(r.names()[-1], "exit", r.names())
        return r


class TheEndIsTheEnd(Case):
    def test_autoclose_during_select_browser_follows_no_target2(self):
        self.disc.page("two.qmk", "[General]\n")
        self.page("AutoClose=1\n", button("Net", target="GotoInternet", URL="http://example.com/", target2="two.qmk"))
        r = self.play(["click Net", "wait 2500"])
        self.assertEqual(r.of("exit")[0]["reason"], "autoclose")
        self.assertEqual([e["result"] for e in r.of("dialog")], ["open"])  # closed by the end: no answer
        self.assertEqual([e["name"] for e in r.of("open")], ["default.qmk"])
        self.assertNotIn("two.qmk", self.recent())

    def test_an_ending_never_overwrites_the_stored_browser(self):
        for script, status, reason in ((["click Setup", "wait 2500"], 0, "autoclose"),
                                       (["click Setup", "dialog 9999"], 3, "script"),
                                       (["click Setup", "quit"], 0, "close")):
            with self.subTest(reason=reason):
                self.store_browser("/opt/keep/this-browser")
                self.page("AutoClose=1\n" if reason == "autoclose" else "", button("Setup", target="GotoSetup"))
                r = self.play(script, status)
                self.assertEqual(r.of("exit")[0]["reason"], reason)
                self.assertEqual(r.of("setting"), [])
                self.assertEqual(self.stored_browser(), "/opt/keep/this-browser")

    def test_an_ending_closes_message_boxes_and_prompts_without_an_answer(self):
        self.disc.page("a.qmk", "[General]\nAutoClose=1\n" + "Button1=Gone\n" + button("Gone", target="nothere.qmk"))
        r = run_player(self.disc, script=["click Gone", "wait 2500"], page="a.qmk", env=self.env)
        self.assertEqual(r.names()[-1], "exit")
        self.assertEqual([e["result"] for e in r.of("open")], ["loaded"])  # the failed one is not reported
        for script in (["key Ctrl+O", "quit"], ["key Ctrl+O", "dialog 9999"]):
            with self.subTest(script=script):
                self.page("")
                r = self.play(script, 3 if "9999" in script[-1] else 0)
                self.assertEqual([e["result"] for e in r.of("dialog")], ["open"])

    def test_a_failing_browser_asks_nothing_more_after_the_end(self):
        self.store_browser("/no/such/browser")
        self.page("", button("Web", target="GotoInternet", URL="http://example.com", target2="GoBack"))
        r = self.play(["click Web", "quit"])
        self.assertEqual([m["text"] for m in r.of("message")], ["Your selected browser failed to run!"])
        self.assertEqual(r.of("dialog"), [])
        self.assertEqual(self.stored_browser(), "/no/such/browser")


class DialogIds(Case):
    def test_ok_and_cancel_answer_on_the_file_prompts(self):
        self.disc.page("two.qmk", "[General]\n")
        self.page("", button("Setup", target="GotoSetup"))
        r = self.play(["key Ctrl+O", "dialog 2",
                       "key Ctrl+O", f"dialog fileNameEdit {self.disc.root / 'Data' / 'two.qmk'}", "dialog 1",
                       "dialog 1",  # the data folder does not hold that full path: the message
                       "click Setup", "dialog 3", "dialog 2", "dialog 2", "quit"])
        self.assertEqual([(e["title"], e["result"]) for e in r.of("dialog")],
                         [("Open", "open"), ("Open", "cancel"), ("Open", "open"), ("Open", "ok"),
                          ("Select Browser", "open"), ("Find Browser...", "open"), ("Find Browser...", "cancel"),
                          ("Select Browser", "cancel")])


class DiscFiles(Case):
    def test_special_files_never_block_and_links_stay_on_the_disc(self):
        data = self.disc.root / "Data"
        os.mkfifo(data / "fifo.wav")
        os.mkfifo(data / "fifo.bmp")
        os.mkfifo(data / "fifo.txt")
        os.symlink("/etc", data / "etc")
        (data / "inside").mkdir()
        (data / "inside" / "note.txt").write_bytes(b"on the disc")
        os.symlink("inside", data / "alias")
        self.page("Wave=fifo.wav\nBackground=fifo.bmp\nText1=T\nText2=U\nText3=V\n",
                  "[T]\nCX=40\nCY=40\nPath=fifo.txt\n", "[U]\nCX=40\nCY=40\nPath=etc\\hostname\n",
                  "[V]\nCX=40\nCY=40\nPath=alias\\note.txt\n")
        r = self.play(["wait 100", "quit"])
        problems = {(p["what"], p["file"]): p["reason"] for p in r.of("problem")}
        self.assertEqual(problems, {("sound", "fifo.wav"): "unreadable", ("background", "fifo.bmp"): "unreadable",
                                    ("text", "fifo.txt"): "unreadable", ("text", "etc\\hostname"): "missing"})

    def test_problems_keep_their_reason(self):
        data = self.disc.root / "Data"
        (data / "junk.wav").write_bytes(b"RIFF....WAVEjunk")
        self.page("Wave=junk.wav\nMovie1=M\nMovie2=Q\n",
                  "[B]\nCX=40\nCY=40\nUp=gone.bmp\n", "[M]\nIsAVI=1\nCX=40\nCY=40\nPath=gone.avi\n",
                  "[Q]\nCX=40\nCY=40\nPath=gone.mov\n")
        # The button section is listed too.
        self.disc.page("default.qmk", (data / "default.qmk").read_bytes().decode("cp1252").replace("\r\n", "\n")
                       .replace("Movie1=M", "Button1=B\nMovie1=M"))
        r = self.play(["wait 300", "quit"])
        problems = {(p["what"], p["file"]): p["reason"] for p in r.of("problem")}
        self.assertIn(problems.get(("sound", "junk.wav")), ("invalid", "unsupported"))
        self.assertEqual(problems.get(("button", "gone.bmp")), "missing")
        self.assertEqual(problems.get(("movie", "gone.avi")), "missing")
        self.assertEqual(problems.get(("movie", "gone.mov")), "missing")


if __name__ == "__main__":
    unittest.main(verbosity=2)
