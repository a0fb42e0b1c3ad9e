#!/usr/bin/env python3
"""Movies end to end: every codec of the period plays and ends, loops,
waits, end actions, missing files and a machine without QuickTime.

usage: QUILLMARK=path/to/quillmark movie_test.py
"""
import stat
import sys
import unittest
from pathlib import Path

from harness import Disc, run_player

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import make_movies  # noqa: E402

MOVIES = None


def movies():
    """The codec movies, made once per run (one second each)."""
    global MOVIES
    if MOVIES is None:
        import tempfile
        MOVIES = tempfile.TemporaryDirectory(prefix="qmmovies-")
        make_movies.make(MOVIES.name, 1.0)
    return Path(MOVIES.name)


def movie_page(path, is_avi, loop=0, target="", x=0, y=0, cx=160, cy=140, extra="", general=""):
    return (f"[General]\n{general}Movie1=M\n[M]\nIsAVI={1 if is_avi else 0}\nX={x}\nY={y}\nCX={cx}\nCY={cy}\n"
            f"Path={path}\nLoop={loop}\n" + (f"target={target}\n" if target else "") + extra)


class MovieCase(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        for f in movies().iterdir():
            self.disc.file("Data/" + f.name, f.read_bytes())

    def tearDown(self):
        self.disc.cleanup()

    def play(self, script, **kw):
        r = run_player(self.disc, script=script, **kw)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r


class Codecs(MovieCase):
    def test_every_codec_plays_to_its_end(self):
        names = sorted(p.name for p in movies().iterdir())
        for i, name in enumerate(names):
            nxt = f"p{i + 1}.qmk" if i + 1 < len(names) else "Exit"
            self.disc.page(f"p{i}.qmk", movie_page(name, name.endswith(".avi"), target=nxt))
        r = self.play(["wait 60000"], page="p0.qmk", timeout=120)
        self.assertEqual(r.of("exit")[0]["reason"], "exit")
        ids = [e["id"] for e in r.of("element")]
        self.assertEqual(len(ids), len(names))
        for name, mid in zip(names, ids):
            with self.subTest(movie=name):
                states = [e["state"] for e in r.of("movie", id=mid)]
                self.assertEqual(states, ["playing", "ended"])
        self.assertEqual([e["name"] for e in r.of("open")][1:], [f"p{i}.qmk" for i in range(1, len(names))])


class Looping(MovieCase):
    def test_a_looping_movie_restarts_and_never_ends(self):
        self.disc.page("a.qmk", movie_page("cinepak_pcm.avi", True, loop=1, target="Exit", general="AutoClose=4\n",
                                           extra="WaitAfter=0\nCloseAfter=1\n"))
        r = self.play([], page="a.qmk")
        states = [e["state"] for e in r.of("movie")]
        self.assertEqual(states[0], "playing")
        self.assertGreaterEqual(states.count("restarted"), 2)
        self.assertNotIn("ended", states)
        self.assertEqual(r.of("exit")[0]["reason"], "autoclose")

    def test_a_looping_quicktime_movie_never_ends(self):
        self.disc.page("a.qmk", movie_page("qtrle_ima.mov", False, loop=1, target="Exit", general="AutoClose=3\n"))
        r = self.play([], page="a.qmk")
        self.assertEqual([e["state"] for e in r.of("movie")], ["playing"])
        self.assertEqual(r.of("exit")[0]["reason"], "autoclose")


class Waits(MovieCase):
    def test_wait_before_holds_the_page_and_wait_after_the_end_action(self):
        self.disc.page("a.qmk", "[General]\nText1=T1\nMovie1=M\nButton1=B\n"
                       "[B]\nCX=10\nCY=10\n[T1]\nCX=10\nCY=10\n"
                       "[M]\nIsAVI=1\nCX=100\nCY=100\nPath=cinepak_pcm.avi\nWaitBefore=1\nWaitAfter=2\n"
                       "target=b.qmk\n")
        self.disc.page("b.qmk", "[General]\n")
        r = self.play(["wait 7000", "quit"], page="a.qmk")
        els = r.of("element")
        self.assertEqual([e["kind"] for e in els], ["button", "text", "avi"])
        # The movie's window appears after its wait, and the page with it.
        self.assertGreaterEqual(r.t(els[2]) - r.t(els[1]), 950)
        ended = r.of("movie", state="ended")[0]
        opened = r.of("open", name="b.qmk")[0]
        self.assertGreaterEqual(r.t(opened) - r.t(ended), 2000)
        self.assertLess(r.t(opened) - r.t(ended), 2000 + 2000)  # the next tick, then the wait


class EndActions(MovieCase):
    def test_go_back_exit_hide_and_stay(self):
        d = self.disc
        d.page("a.qmk", "[General]\nButton1=B\n[B]\nCX=10\nCY=10\ntarget=back.qmk\n")
        d.page("back.qmk", movie_page("raw_pcm.avi", True, target="GoBack"))
        r = self.play(["click B", "wait 4000", "quit"], page="a.qmk")
        self.assertEqual([(e["name"], e["result"]) for e in r.of("open")],
                         [("a.qmk", "loaded"), ("back.qmk", "loaded"), ("GoBack", "loaded")])

        d.page("exit.qmk", movie_page("cinepak_pcm.mov", False, target="Exit"))
        r = self.play(["wait 5000"], page="exit.qmk")
        self.assertEqual(r.of("exit")[0]["reason"], "exit")

        d.page("hide.qmk", movie_page("cinepak_pcm.avi", True, extra="CloseAfter=1\n", general="AutoClose=4\n"))
        r = self.play([], page="hide.qmk")
        self.assertEqual([e["state"] for e in r.of("movie")], ["playing", "ended", "hidden"])

        d.page("stay.qmk", movie_page("cinepak_pcm.avi", True, general="AutoClose=3\n"))
        r = self.play([], page="stay.qmk")
        self.assertEqual([e["state"] for e in r.of("movie")], ["playing", "ended"])


class Failures(MovieCase):
    def test_missing_files(self):
        d = self.disc
        d.page("avi.qmk", movie_page("nothere.avi", True, target="Exit", general="AutoClose=3\n"))
        r = self.play([], page="avi.qmk")
        # No player: shows nothing, never ends.
        self.assertEqual([e["state"] for e in r.of("movie")], ["failed"])
        self.assertEqual(r.of("exit")[0]["reason"], "autoclose")

        d.page("mov.qmk", movie_page("nothere.mov", False, target="b.qmk", general="AutoClose=3\n"))
        d.page("b.qmk", "[General]\n")
        r = self.play([], page="mov.qmk")
        # A QuickTime movie that cannot start counts as ended, once, after
        # the page is in place.
        self.assertEqual([e["state"] for e in r.of("movie")], ["failed"])
        self.assertEqual([e["name"] for e in r.of("open")], ["mov.qmk", "b.qmk"])

    def test_without_quicktime_the_installer_starts_and_the_program_quits(self):
        d = self.disc
        marker = Path(d.tmp.name) / "installer-ran"
        setup = d.file("qtw/Setup.exe", f"#!/bin/sh\ntouch '{marker}'\n".encode())
        setup.chmod(setup.stat().st_mode | stat.S_IXUSR)
        d.page("a.qmk", movie_page("cinepak_pcm.mov", False, target="b.qmk"))
        d.page("b.qmk", "[General]\n")
        r = run_player(d, script=None, page="a.qmk", env={"QUILLMARK_QUICKTIME": "absent"})
        self.assertEqual(r.returncode, 0, r.stderr)
        start = r.of("start")
        self.assertEqual([(e["what"], e["file"], e["ok"]) for e in start], [("installer", str(setup), True)])
        # The end handling runs once, after the placement pass, before the quit.
        names = r.names()
        self.assertEqual([e["name"] for e in r.of("open")], ["a.qmk", "b.qmk"])
        self.assertEqual(r.of("exit")[0]["reason"], "installer")
        self.assertEqual(names[-1], "exit")


if __name__ == "__main__":
    unittest.main(verbosity=2)
