#!/usr/bin/env python3
"""The player's ends and waits, and what a disc cannot do to it: once the
program has decided to end nothing more happens; every dialog answers to
the ids 1 and 2; special files never block; links never lead off the disc;
problems keep their reason.

usage: QUILLMARK=path/to/quillmark reliability_test.py
"""
import configparser
import fcntl
import json
import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

from harness import QUILLMARK, Disc, qmmedia, run_player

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


class Signals(Case):
    """An interrupt, a termination request and a hang-up end the program as
    its own end does; a second one while that ending runs ends it at once."""

    def start(self, trace):
        e = dict(os.environ, **self.env)
        e.setdefault("QT_QPA_PLATFORM", "offscreen")
        e["XDG_CONFIG_HOME"] = str(self.disc.home / "config")
        runtime = Path(self.disc.tmp.name) / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        e["XDG_RUNTIME_DIR"] = str(runtime)
        return subprocess.Popen([QUILLMARK, "--disc", str(self.disc.root), "--trace", str(trace),
                                 "--screen", "640x480"], env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_each_signal_runs_the_one_ending(self):
        qmmedia.write_tone_wav(self.disc.root / "Data" / "loop.wav", 2.0, 440)
        self.page("Wave=loop.wav\n")
        trace = Path(self.disc.tmp.name) / "trace.jsonl"
        for sig, name in ((signal.SIGINT, "INT"), (signal.SIGTERM, "TERM"), (signal.SIGHUP, "HUP")):
            with self.subTest(signal=name):
                recent = self.config("Local AppWizard-Generated Applications", "CD Browser.conf")
                if recent.exists():
                    recent.unlink()
                trace.unlink(missing_ok=True)
                p = self.start(trace)
                deadline = time.monotonic() + 30
                while '"ev":"open"' not in (trace.read_text() if trace.exists() else ""):
                    if p.poll() is not None:
                        self.fail(p.communicate())
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.05)
                p.send_signal(sig)
                _, err = p.communicate(timeout=30)
                self.assertEqual(p.returncode, 128 + sig, err)
                events = [json.loads(line) for line in trace.read_text().splitlines()]
                self.assertEqual([e["ev"] for e in events].count("exit"), 1)
                last = events[-1]
                self.assertEqual((last["ev"], last["reason"], last["signal"], last["status"]),
                                 ("exit", "signal", name, 128 + sig))
                # The sound started; the recent-file list is written.
                self.assertEqual([e["op"] for e in events if e["ev"] == "sound"], ["stop", "play"])
                self.assertIn("default.qmk", recent.read_text())

    def test_a_second_signal_ends_an_ending_that_hangs(self):
        # The trace is a pipe the test fills and stops reading: the ending's
        # last line cannot be written, and the ending hangs there.
        self.page("")
        fifo = Path(self.disc.tmp.name) / "trace.fifo"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        try:
            p = self.start(fifo)
            seen = b""
            deadline = time.monotonic() + 30
            while b'"ev":"open"' not in seen:
                self.assertIsNone(p.poll())
                self.assertLess(time.monotonic(), deadline)
                try:
                    seen += os.read(reader, 65536)
                except BlockingIOError:
                    time.sleep(0.05)
            fcntl.fcntl(reader, 1031, 4096)  # F_SETPIPE_SZ: a small pipe is full sooner
            filler = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            try:
                while True:
                    os.write(filler, b"x" * 512)
            except BlockingIOError:
                pass
            p.send_signal(signal.SIGTERM)
            with self.assertRaises(subprocess.TimeoutExpired):
                p.wait(timeout=1)  # the ending hangs on its trace
            p.send_signal(signal.SIGINT)
            p.communicate(timeout=10)
            self.assertEqual(p.returncode, 128 + signal.SIGINT)
            os.close(filler)
        finally:
            os.close(reader)
            if p.poll() is None:
                p.kill()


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
