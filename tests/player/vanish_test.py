#!/usr/bin/env python3
"""A disc that goes away while a page plays: its files removed or renamed,
its Data folder gone, the image it is read from truncated or overwritten,
and reads that fail with EIO (through tests/faultfs, a FUSE file system,
where the machine has /dev/fuse and the program is built). Each file that
cannot be read is a `problem`; the page on screen stays; a click that needs
a page that is gone gets the message for it; the player ends as asked,
with its `exit` last, and never crashes or hangs.

usage: QUILLMARK=path/to/quillmark [QM_FAULTFS=path/to/faultfs] vanish_test.py
"""
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import QUILLMARK, SANITIZER_MARKS, Disc, qmmedia

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import make_movies  # noqa: E402

FAULTFS = os.environ.get("QM_FAULTFS", "")
HAVE_FAULTFS = bool(FAULTFS) and os.path.exists("/dev/fuse") and bool(shutil.which("fusermount3"))
NEEDS_FAULTFS = "needs /dev/fuse, fusermount3 and the faultfs test program"
MOVIE_SECONDS = 8.0
SCRIPT = ["wait 1500", "click Next", "wait 400", "click Back", "wait 400", "click Other", "wait 400",
          "dialog 1", "wait 200", "quit"]


def make_disc(movies):
    d = Disc()
    d.bmp("Data/bg.bmp", 64, 48, (10, 20, 30))
    d.bmp("Data/next.bmp", 64, 48, (30, 20, 10))
    d.bmp("Data/up.bmp", 40, 20, (200, 200, 0))
    d.bmp("Data/back.bmp", 40, 20, (0, 200, 200))
    qmmedia.write_tone_wav(d.root / "Data" / "loop.wav", 1.0, 440)
    qmmedia.write_tone_wav(d.root / "Data" / "next.wav", 1.0, 220)
    d.file("Data/notes.txt", b"notes\r\n")
    d.file("Data/next.txt", b"more notes\r\n")
    d.file("Data/movie.avi", (movies / "cinepak_pcm.avi").read_bytes())
    d.page("default.qmk", "[General]\nBackground=bg.bmp\nWave=loop.wav\nButton1=Next\nButton2=Other\n"
                          "Text1=T\nMovie1=M\n"
                          "[Next]\nX=0\nY=0\nCX=40\nCY=20\nUp=up.bmp\ntarget=next.qmk\n"
                          "[Other]\nX=0\nY=30\nCX=40\nCY=20\nUp=up.bmp\ntarget=other.qmk\n"
                          "[T]\nX=0\nY=60\nCX=60\nCY=40\nPath=notes.txt\n"
                          "[M]\nIsAVI=1\nX=100\nY=0\nCX=160\nCY=120\nPath=movie.avi\nLoop=1\n")
    d.page("next.qmk", "[General]\nBackground=next.bmp\nWave=next.wav\nButton1=Back\nText1=T\n"
                       "[Back]\nX=0\nY=0\nCX=40\nCY=20\nUp=back.bmp\ntarget=GoBack\n"
                       "[T]\nX=0\nY=60\nCX=60\nCY=40\nPath=next.txt\n")
    d.page("other.qmk", "[General]\nBackground=bg.bmp\n")
    return d


class Vanish(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movies = tempfile.TemporaryDirectory(prefix="qmvanish-movies-")
        make_movies.make(Path(cls.movies.name), 1.0, names=["cinepak_pcm.avi"])

    @classmethod
    def tearDownClass(cls):
        cls.movies.cleanup()

    def setUp(self):
        self.disc = make_disc(Path(self.movies.name))

    def tearDown(self):
        self.disc.cleanup()

    def play(self, disc_path, on_open, script=SCRIPT):
        """Plays `disc_path`; once the first page is open, `on_open` takes the
        disc away. The run must end by itself, as the script asks."""
        work = Path(self.disc.tmp.name)
        trace = work / "trace.jsonl"
        (work / "script.txt").write_text("\n".join(script) + "\n")
        runtime = work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.disc.home / "config"), XDG_RUNTIME_DIR=str(runtime))
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        p = subprocess.Popen([QUILLMARK, "--disc", str(disc_path), "--trace", str(trace), "--script",
                              str(work / "script.txt"), "--screen", "640x480"],
                             env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 30
            while '"ev":"open"' not in (trace.read_text() if trace.exists() else ""):
                if p.poll() is not None or time.monotonic() > deadline:
                    self.fail("the first page did not open: " + p.communicate()[1].decode()[-2000:])
                time.sleep(0.02)
            on_open()
            _, err = p.communicate(timeout=60)  # no hang
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        err = err.decode("utf-8", "replace")
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(p.returncode, 0, err[-2000:])  # no crash: the script's quit
        events = [json.loads(line) for line in trace.read_text().splitlines()]
        names = [e["ev"] for e in events]
        self.assertEqual(names.count("exit"), 1, names)
        self.assertEqual(names[-1], "exit")
        self.assertEqual(events[-1]["reason"], "close")
        return events

    def problems(self, events):
        """The problems of the files a page names (the pages' own apart)."""
        return {(e["what"], e["file"]): e["reason"] for e in events if e["ev"] == "problem" and e["what"] != "page"}

    def opens(self, events):
        return [(e["name"], e["result"]) for e in events if e["ev"] == "open"]

    def assert_gone_page_told(self, events, message_end):
        # The click on Other needs a page that is gone: the message says so,
        # and the page on screen stays (nothing released, nothing new).
        self.assertIn(("other.qmk", "failed"), self.opens(events))
        failed = next(i for i, e in enumerate(events) if e["ev"] == "open" and e["name"] == "other.qmk")
        message = [e for e in events[:failed] if e["ev"] == "message"][-1]
        self.assertTrue([e for e in events[:failed] if e["ev"] == "problem" and e["what"] == "page"
                         and e["file"].endswith("other.qmk")])
        self.assertTrue(message["text"].endswith(message_end), message)
        self.assertFalse([e for e in events[failed:] if e["ev"] in ("release", "element", "new")])

    def test_files_removed_or_renamed_while_the_page_plays(self):
        data = self.disc.root / "Data"

        def away():
            (data / "next.bmp").unlink()
            (data / "back.bmp").rename(data / "back-renamed.bmp")
            (data / "next.wav").unlink()
            (data / "next.txt").rename(data / "elsewhere.txt")
            (data / "other.qmk").unlink()
            (data / "movie.avi").unlink()  # while it plays, from the descriptor it holds

        events = self.play(self.disc.root, away)
        self.assertEqual(self.opens(events)[:3], [("default.qmk", "loaded"), ("next.qmk", "loaded"),
                                                 ("GoBack", "loaded")])
        self.assertEqual(self.problems(events), {
            ("background", "next.bmp"): "missing", ("button", "back.bmp"): "missing",
            ("sound", "next.wav"): "missing", ("text", "next.txt"): "missing",
            # Back on the first page: its movie is gone now.
            ("movie", "movie.avi"): "missing"})
        self.assert_gone_page_told(events, "other.qmk was not found.")

    def test_the_data_folder_goes(self):
        def away():
            shutil.rmtree(self.disc.root / "Data")

        events = self.play(self.disc.root, away, ["wait 1500", "click Next", "wait 400", "dialog 1", "wait 300",
                                                  "click Other", "wait 400", "dialog 1", "wait 200", "quit"])
        self.assertEqual(self.opens(events), [("default.qmk", "loaded"), ("next.qmk", "failed"),
                                              ("other.qmk", "failed")])
        self.assert_gone_page_told(events, "other.qmk was not found.")

    @unittest.skipUnless(shutil.which("xorriso"), "needs xorriso")
    def image(self):
        iso = Path(self.disc.tmp.name) / "disc.iso"
        subprocess.run(["xorriso", "-as", "mkisofs", "-J", "-R", "-o", str(iso), str(self.disc.root)],
                       check=True, capture_output=True)
        return iso

    def test_the_image_is_truncated(self):
        iso = self.image()

        def away():
            with open(iso, "r+b") as f:
                f.truncate(40 * 1024)  # the descriptors and folders, none of the files

        events = self.play(iso, away, ["wait 1500", "click Next", "wait 400", "dialog 1", "wait 300",
                                       "click Other", "wait 400", "dialog 1", "wait 200", "quit"])
        self.assertEqual(self.opens(events), [("default.qmk", "loaded"), ("next.qmk", "failed"),
                                              ("other.qmk", "failed")])
        self.assert_gone_page_told(events, "other.qmk.")

    def test_the_image_is_overwritten_in_place(self):
        iso = self.image()
        size = iso.stat().st_size

        def away():
            with open(iso, "r+b") as f:  # the same file, other bytes: no crash, whatever is read
                f.write(os.urandom(size))

        # Whatever the bytes make of the pages, a message box or none: Esc
        # closes the one, and does nothing without it.
        script = ["wait 1500", "click Next", "wait 400", "key Esc", "wait 300", "click 20 10", "wait 300",
                  "key Esc", "wait 300", "quit"]
        self.play(iso, away, script)

    @contextlib.contextmanager
    def faultfs(self, source):
        """The folder `source` mounted read-only through faultfs; yields the
        mount point and the file that lists the paths whose reads fail."""
        mount = Path(self.disc.tmp.name) / "mnt"
        mount.mkdir()
        faults = Path(self.disc.tmp.name) / "faults.txt"
        fs = subprocess.Popen([FAULTFS, str(source), str(mount), "-f", "-o", "ro"],
                              env=dict(os.environ, QM_FAULTS=str(faults)),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 10
            while not (mount / "Data" / "default.qmk").exists():
                if fs.poll() is not None or time.monotonic() > deadline:
                    self.skipTest("the FUSE file system cannot be mounted here: " + fs.communicate()[1].decode())
                time.sleep(0.05)
            yield mount, faults
        finally:
            subprocess.run(["fusermount3", "-u", str(mount)], capture_output=True)
            try:
                fs.wait(timeout=10)
            except subprocess.TimeoutExpired:
                fs.kill()
                fs.wait()
            fs.stderr.close()

    @unittest.skipUnless(HAVE_FAULTFS, NEEDS_FAULTFS)
    def test_reads_that_fail_with_eio(self):
        with self.faultfs(self.disc.root) as (mount, faults):
            def away():
                faults.write_text("".join(f"Data/{n}\n" for n in (
                    "next.bmp", "back.bmp", "next.wav", "next.txt", "other.qmk")))

            events = self.play(mount, away)
        self.assertEqual(self.opens(events)[:3], [("default.qmk", "loaded"), ("next.qmk", "loaded"),
                                                 ("GoBack", "loaded")])
        problems = self.problems(events)
        for what, name in (("background", "next.bmp"), ("button", "back.bmp"), ("text", "next.txt"),
                           ("sound", "next.wav")):
            self.assertEqual(problems.get((what, name)), "unreadable", problems)
        self.assert_gone_page_told(events, "other.qmk.")

    @unittest.skipUnless(HAVE_FAULTFS, NEEDS_FAULTFS)
    def test_a_movie_whose_reads_fail_while_it_plays(self):
        # A movie longer than what the player reads ahead, once; its reads
        # fail a second into playing.
        data = self.disc.root / "Data"
        make_movies.make(data, MOVIE_SECONDS, names=["raw24_pcm.avi"])
        self.disc.page("default.qmk", "[General]\nBackground=bg.bmp\nButton1=Next\nMovie1=M\n"
                                      "[Next]\nX=0\nY=0\nCX=40\nCY=20\nUp=up.bmp\ntarget=next.qmk\n"
                                      "[M]\nIsAVI=1\nX=100\nY=0\nCX=64\nCY=48\nPath=raw24_pcm.avi\n")
        trace = Path(self.disc.tmp.name) / "trace.jsonl"
        with self.faultfs(self.disc.root) as (mount, faults):
            def away():
                deadline = time.monotonic() + 20
                while '"state":"playing"' not in trace.read_text():
                    self.assertLess(time.monotonic(), deadline, "the movie did not play")
                    time.sleep(0.02)
                time.sleep(1)
                faults.write_text("Data/raw24_pcm.avi\n")

            # The page stays and answers: after the failure, Next still leads on.
            events = self.play(mount, away, ["wait 4000", "click Next", "wait 400", "quit"])
        movie = [e for e in events if e["ev"] == "movie"]
        self.assertEqual([e["state"] for e in movie], ["playing", "failed"], movie)
        self.assertEqual(self.problems(events).get(("movie", "raw24_pcm.avi")), "unreadable", events)
        self.assertIn("read", movie[-1].get("detail", ""), movie[-1])
        self.assertEqual(self.opens(events), [("default.qmk", "loaded"), ("next.qmk", "loaded")])
        # Stopped where the read failed, long before the movie's end.
        failed_at = next(i for i, e in enumerate(events) if e["ev"] == "movie" and e["state"] == "failed")
        next_at = next(i for i, e in enumerate(events) if e["ev"] == "open" and e["name"] == "next.qmk")
        self.assertLess(failed_at, next_at)


if __name__ == "__main__":
    unittest.main(verbosity=2)
