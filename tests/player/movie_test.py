#!/usr/bin/env python3
"""Movies end to end: every codec of the period shows its frames in the
colours the fixture drew, at their times, once and looping; a codec
nothing here decodes fails with the decoder's words; loops, waits, end
actions, missing files and a machine without QuickTime.

usage: QUILLMARK=path/to/quillmark movie_test.py
"""
import stat
import sys
import tempfile
import unittest
from pathlib import Path

from harness import SANITIZED, Disc, picture, picture_at, run_player

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import make_movies  # noqa: E402

_MADE = {}


def movies(seconds=1.0):
    """The codec movies of make_movies.py, `seconds` long, made once per run."""
    if seconds not in _MADE:
        _MADE[seconds] = tempfile.TemporaryDirectory(prefix="qmmovies-")
        make_movies.make(_MADE[seconds].name, seconds)
    return Path(_MADE[seconds].name)


# The codec table: every movie a decoder here plays, with what it may be off
# by; and those nothing decodes.
PLAYABLE = {name: info for name, (_, info) in make_movies.MOVIES.items() if info.get("decodes", True)}
UNDECODABLE = [name for name, (_, info) in make_movies.MOVIES.items() if not info.get("decodes", True)]


def movie_page(path, is_avi, loop=0, target="", x=0, y=0, cx=160, cy=140, extra="", general=""):
    return (f"[General]\n{general}Movie1=M\n[M]\nIsAVI={1 if is_avi else 0}\nX={x}\nY={y}\nCX={cx}\nCY={cy}\n"
            f"Path={path}\nLoop={loop}\n" + (f"target={target}\n" if target else "") + extra)


class MovieCase(unittest.TestCase):
    seconds = 1.0

    def setUp(self):
        self.disc = Disc()
        for f in movies(self.seconds).iterdir():
            self.disc.file("Data/" + f.name, f.read_bytes())

    def tearDown(self):
        self.disc.cleanup()

    def play(self, script, **kw):
        r = run_player(self.disc, script=script, **kw)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r


class Codecs(MovieCase):
    # 3 s movies: the first scene until 1.5 s, then the second.
    seconds = 3.0

    def test_every_codec_shows_its_frames_in_their_colours(self):
        """Each codec twice on one page, played once and looping; snapshots
        in the first scene, the second, and after the loops restarted."""
        W, H = make_movies.WIDTH, make_movies.HEIGHT
        d = self.disc
        d.bmp("Data/black.bmp", 801, 600, (0, 0, 0))  # the page fills the screen: page point = screen point
        general, sections, where = "[General]\nBackground=black.bmp\n", "", {}
        for k, (name, loop) in enumerate((n, lp) for n in PLAYABLE for lp in (0, 1)):
            x, y = 8 + (k % 8) * 98, 8 + (k // 8) * 90
            avi = name.endswith(".avi")
            # A QuickTime movie is scaled to what the controller leaves: its own size here.
            general += f"Movie{k + 1}=M{k}\n"
            sections += (f"[M{k}]\nIsAVI={int(avi)}\nX={x}\nY={y}\nCX={W}\nCY={H if avi else H + 16}\n"
                         f"Path={name}\nLoop={loop}\n")
            where[(name, loop)] = (f"M{k}", x, y)
        d.page("grid.qmk", general + sections)
        work = Path(d.tmp.name)
        shots = [work / f"shot{i}.png" for i in range(3)]
        r = self.play(["wait 800", f"snapshot {shots[0]}", "wait 1500", f"snapshot {shots[1]}",
                       "wait 2000", f"snapshot {shots[2]}", "wait 1500", "quit"], page="grid.qmk")
        pics = [picture(s) for s in shots]
        ids = {e["section"]: e["id"] for e in r.of("element")}
        for (name, loop), (section, x, y) in where.items():
            info = PLAYABLE[name]
            with self.subTest(movie=name, loop=loop):
                states = [e["state"] for e in r.of("movie", id=ids[section])]
                if not loop:
                    self.assertEqual(states, ["playing", "ended"])  # a QuickTime movie at the tick after
                elif name.endswith(".avi"):
                    self.assertEqual(states[:2], ["playing", "restarted"])  # the element starts it again
                    self.assertNotIn("ended", states)
                else:
                    self.assertEqual(states, ["playing"])  # the player loops by itself
                # At 0.8 s the first scene, at 2.3 s the second; at 4.3 s the
                # last picture stays, or the loop is back in its first scene.
                # An AVI starts again once its sound has played out, which a
                # busy machine's sound server may take up to a second for.
                for shot, scene in ((0, 0), (1, 1), (2, 0 if loop else 1)):
                    if shot == 2 and loop and SANITIZED:
                        # Twenty-eight movies decoded under the sanitizers
                        # fall behind their clocks: when a loop starts again
                        # is checked by the trace above, its picture in the
                        # plain build.
                        continue
                    want = make_movies.SCENES[scene]
                    got = [picture_at(pics[shot], x + sx, y + sy) for sx, sy in make_movies.SAMPLES]
                    off = max(abs(a - b) for g, w in zip(got, want) for a, b in zip(g, w))
                    self.assertLessEqual(off, info["tolerance"],
                                         f"snapshot {shot}: {got}, drawn {want} ({shots[shot].name})")

    def test_an_avi_is_clipped_and_a_quicktime_movie_scaled(self):
        W, H = make_movies.WIDTH, make_movies.HEIGHT
        d = self.disc
        d.bmp("Data/black.bmp", 801, 600, (0, 0, 0))
        # The AVI in half its size: its top-left quarter, at its own size.
        # The QuickTime movie in twice its size (and the controller below).
        d.page("a.qmk", "[General]\nBackground=black.bmp\nMovie1=A\nMovie2=Q\n"
                        f"[A]\nIsAVI=1\nX=10\nY=10\nCX={W // 2}\nCY={H // 2}\nPath=msrle8.avi\n"
                        f"[Q]\nX=200\nY=10\nCX={2 * W}\nCY={2 * H + 16}\nPath=smc.mov\n")
        shot = Path(d.tmp.name) / "shot.png"
        self.play(["wait 700", f"snapshot {shot}", "quit"], page="a.qmk")
        pic = picture(shot)
        top_left, top_right, bottom_left, bottom_right = make_movies.SCENES[0]
        self.assertEqual(picture_at(pic, 10 + W // 4, 10 + H // 4), top_left)
        # Near the element's bottom-right corner still the top-left quarter
        # (scaled down, it would be the bottom-right one); just past it, the page.
        self.assertEqual(picture_at(pic, 10 + W // 2 - 3, 10 + H // 2 - 3), top_left)
        self.assertEqual(picture_at(pic, 10 + W // 2 + 3, 10 + H // 4), (0, 0, 0))
        self.assertEqual(picture_at(pic, 10 + W // 4, 10 + H // 2 + 3), (0, 0, 0))
        for (sx, sy), colour in zip(make_movies.SAMPLES, make_movies.SCENES[0]):
            self.assertEqual(picture_at(pic, 200 + 2 * sx, 10 + 2 * sy), colour)

    def test_on_a_page_drawn_larger_movies_are_drawn_larger_too(self):
        # At factor 2 the AVI's pixels are 2 x 2 blocks, clipped by its
        # element; the QuickTime movie fills its element above a controller
        # twice as tall.
        W, H = make_movies.WIDTH, make_movies.HEIGHT
        d = self.disc
        d.bmp("Data/black.bmp", 300, 200, (0, 0, 0))
        d.page("a.qmk", "[General]\nBackground=black.bmp\nMovie1=A\nMovie2=Q\n"
                        f"[A]\nIsAVI=1\nX=10\nY=10\nCX={W // 2}\nCY={H // 2}\nPath=msrle8.avi\n"
                        f"[Q]\nX=100\nY=10\nCX={W}\nCY={H + 16}\nPath=smc.mov\n")
        shot = Path(d.tmp.name) / "shot.png"
        r = self.play(["wait 700", f"snapshot {shot}", "quit"], page="a.qmk", screen="304x204",
                      args=["--scale", "2"])
        self.assertEqual(r.of("scale")[0]["factor"], 2)
        pic = picture(shot)

        def at(x, y):  # a page point's screen pixel: the frame's edge, then the page
            return picture_at(pic, 2 * (2 + x), 2 * (2 + y))

        top_left = make_movies.SCENES[0][0]
        self.assertEqual(at(10 + W // 4, 10 + H // 4), top_left)
        self.assertEqual(at(10 + W // 2 - 1, 10 + H // 2 - 1), top_left)  # its own size x 2: still the quarter
        self.assertEqual(at(10 + W // 2 + 1, 10 + H // 4), (0, 0, 0))
        for (sx, sy), colour in zip(make_movies.SAMPLES, make_movies.SCENES[0]):
            self.assertEqual(at(100 + sx, 10 + sy), colour)
        # The controller: 16 page pixels, 32 screen pixels, below the picture.
        for y in (10 + H + 2, 10 + H + 14):
            r_, g_, b_ = at(100 + W // 2, y)
            self.assertTrue(r_ == g_ == b_ and r_ > 150, (y, (r_, g_, b_)))
        self.assertEqual(at(100 + W // 2, 10 + H + 17), (0, 0, 0))

    def test_a_codec_nothing_here_decodes_fails_with_the_reason(self):
        for name in UNDECODABLE:
            with self.subTest(movie=name):
                avi = name.endswith(".avi")
                self.disc.page("a.qmk", movie_page(name, avi, target="b.qmk", general="AutoClose=3\n"))
                self.disc.page("b.qmk", "[General]\n")
                r = self.play([], page="a.qmk")
                self.assertEqual([e["state"] for e in r.of("movie")], ["failed"])
                problem = r.of("problem", what="movie")
                self.assertEqual([(p["file"], p["reason"]) for p in problem], [(name, "unsupported")])
                self.assertIn("no decoder here", problem[0]["detail"])
                self.assertEqual(r.of("movie")[0]["detail"], problem[0]["detail"])
                # An AVI without a player stays and never ends; a QuickTime
                # movie that cannot start counts as ended, once.
                self.assertEqual([e["name"] for e in r.of("open")], ["a.qmk"] if avi else ["a.qmk", "b.qmk"])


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
        d.page("back.qmk", movie_page("raw24_pcm.avi", True, target="GoBack"))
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

    def test_a_quicktime_movie_that_cannot_start_is_hidden_by_its_end_handling(self):
        # CloseAfter without a target: the end handling, run once after the
        # placement pass, hides the window; a file missing, a codec nothing
        # here decodes, and a WaitAfter before it alike.
        d = self.disc
        undecodable = next(n for n in UNDECODABLE if n.endswith(".mov"))
        for name, extra in (("nothere.mov", "CloseAfter=1\n"), (undecodable, "CloseAfter=1\n"),
                            ("nothere.mov", "CloseAfter=1\nWaitAfter=1\n")):
            with self.subTest(movie=name, extra=extra):
                d.page("a.qmk", movie_page(name, False, extra=extra, general="AutoClose=3\n"))
                r = self.play([], page="a.qmk")
                movie = r.of("movie")
                self.assertEqual([e["state"] for e in movie], ["failed", "hidden"])
                self.assertEqual(len({e["id"] for e in movie}), 1)
                names = r.names()
                # After the page is in place: its open is traced first.
                self.assertLess(names.index("open"), r.events.index(movie[1]))
                if "WaitAfter" in extra:
                    self.assertGreaterEqual(r.t(movie[1]) - r.t(movie[0]), 950)
                self.assertEqual(r.of("exit")[0]["reason"], "autoclose")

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
