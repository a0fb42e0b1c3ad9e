#!/usr/bin/env python3
"""Discs played from images, end to end: ISO 9660 with Joliet and Rock Ridge
names, a plain level-1 image (upper-case 8.3 names with ";1" versions), a
BIN/CUE dump of raw mode-1 sectors, a Nero image and a cdrdao table of
contents with its data file, all made here (xorriso and our own
scripts/make_bincue.py and scripts/make_nrg_toc.py); broken images get
clear messages; a program started from an image finds the files beside it
in its copy.

usage: QUILLMARK=path/to/quillmark image_test.py
"""
import hashlib
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import QUILLMARK, qmmedia

SCRIPTS = Path(__file__).resolve().parent.parent.parent / "scripts"


def crlf(text):
    return text.replace("\n", "\r\n").encode("cp1252")


@unittest.skipUnless(shutil.which("xorriso"), "needs xorriso")
class Images(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qmimage-")
        top = Path(cls.tmp.name)
        src = top / "src"
        # Names a level-1 image keeps as they are: upper-case 8.3.
        files = {
            "DATA/DEFAULT.QMK": crlf("[General]\nBackground=art\\pic.bmp\nWave=sound\\hum.wav\nText1=Notes\n"
                                     "[Notes]\nX=0\nY=0\nCX=100\nCY=40\nPath=NOTES.TXT\n"),
            "DATA/MENU/INTRO.QMK": crlf("[General]\nBackground=..\\art\\pic.bmp\n"),
            "DATA/ART/PIC.BMP": qmmedia.bmp_bytes(33, 7, [[(200, 30, 40)] * 33 for _ in range(7)]),
            "DATA/NOTES.TXT": b"Notes from the image\r\n",
            # A folder of more than one sector: its listing spans sectors.
            **{f"DATA/MANY/F{i:05d}.TXT": b"x" for i in range(120)},
        }
        for name, data in files.items():
            p = src / name
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_bytes(data)
        qmmedia.write_tone_wav(src / "DATA/SOUND/HUM.WAV", 0.2, 440)
        # A program on the disc, named to tempt a shell.
        cls.marker = top / "ran"
        prog = src / "SETUP" / "Start It;touch HACKED.sh"
        prog.parent.mkdir()
        prog.write_text(f"#!/bin/sh\necho \"$0\" > '{cls.marker}'\n")
        prog.chmod(0o755)
        (src / "DATA" / "RUN.QMK").write_bytes(crlf("[General]\nButton1=Run\n[Run]\nX=0\nY=0\nCX=40\nCY=20\n"
                                                    "run=\\setup\\start it;touch hacked.sh\n"))
        # A program that needs the files beside it, as one finding its
        # libraries and data in its own folder would.
        cls.proof = top / "proof"
        kit = src / "KIT"
        (kit / "LIB").mkdir(parents=True)
        (kit / "NEEDED.TXT").write_text("beside the program\n")
        (kit / "LIB" / "PART.TXT").write_text("and below it\n")
        reader = kit / "READER.SH"
        reader.write_text(f"#!/bin/sh\ncat NEEDED.TXT LIB/PART.TXT > '{cls.proof}.part' && "
                          f"mv '{cls.proof}.part' '{cls.proof}'\n")
        reader.chmod(0o755)
        (src / "DATA" / "KIT.QMK").write_bytes(crlf("[General]\nButton1=Run\n[Run]\nX=0\nY=0\nCX=40\nCY=20\n"
                                                    "run=\\kit\\reader.sh\n"))
        cls.images = {
            "joliet": top / "jr.iso",
            "level1": top / "plain.ISO",
            "bincue": top / "dump.cue",
            "nero": top / "burnt.nrg",
            "toc": top / "read.toc",
        }
        run = lambda *a: subprocess.run(a, check=True, capture_output=True)  # noqa: E731
        run("xorriso", "-as", "mkisofs", "-J", "-R", "-o", str(cls.images["joliet"]), str(src))
        run("xorriso", "-as", "mkisofs", "-iso-level", "1", "--norock", "-o", str(cls.images["level1"]), str(src))
        run(sys.executable, str(SCRIPTS / "make_bincue.py"), str(cls.images["joliet"]), str(cls.images["bincue"]))
        run(sys.executable, str(SCRIPTS / "make_nrg_toc.py"), str(cls.images["joliet"]), str(cls.images["nero"]),
            "--framing", "raw1", "--pregap")
        run(sys.executable, str(SCRIPTS / "make_nrg_toc.py"), str(cls.images["joliet"]), str(cls.images["toc"]),
            "--framing", "mode2", "--offset", "512")
        cls.top = top

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_qm(self, *args, env=None):
        e = dict(os.environ)
        e.setdefault("QT_QPA_PLATFORM", "offscreen")
        e["XDG_CONFIG_HOME"] = str(self.top / "config")
        e["XDG_CACHE_HOME"] = str(self.top / "cache")
        e.update(env or {})
        return subprocess.run([QUILLMARK, *args], capture_output=True, text=True, timeout=60, env=e)

    def test_level1_image_has_plain_versioned_names(self):
        # What the reader must match without the version and the case: the
        # directory records hold DEFAULT.QMK;1, and nothing else names it.
        data = self.images["level1"].read_bytes()
        self.assertIn(b"DEFAULT.QMK;1", data)
        for mark in (b"RRIP_1991A", b"IEEE_P1282", b"IEEE_1282"):  # no Rock Ridge
            self.assertNotIn(mark, data)
        self.assertNotIn(b"%/E", data[:64 * 1024])  # no Joliet volume

    def test_pages_and_media_read_from_each_image(self):
        for kind, image in self.images.items():
            for args, page in (([str(image)], "default.qmk"), (["--disc", str(image), "menu\\intro.qmk"],
                                                               "menu\\intro.qmk")):
                with self.subTest(kind=kind, args=args):
                    r = self.run_qm("--inspect", *args)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    doc = json.loads(r.stdout)
                    self.assertEqual(doc["page"], page)
                    self.assertTrue(doc["path"].startswith(str(image) + "/"), doc["path"])
                    # The background was read from the image and decoded.
                    self.assertEqual((doc["background"]["width"], doc["background"]["height"]), (33, 7))

    def test_played_from_each_image_without_problems(self):
        script = self.top / "quit.txt"
        script.write_text("wait 300\nquit\n")
        for kind, image in self.images.items():
            with self.subTest(kind=kind):
                trace = self.top / f"{kind}.jsonl"
                r = self.run_qm("--screen", "640x480", "--script", str(script), "--trace", str(trace), "-v",
                                str(image))
                self.assertEqual(r.returncode, 0, r.stderr)
                events = [json.loads(line) for line in trace.read_text().splitlines()]
                self.assertEqual([e for e in events if e["ev"] == "problem"], [])
                opened = [e for e in events if e["ev"] == "open"]
                self.assertEqual(opened[0]["result"], "loaded")
                self.assertNotIn("quillmark: ", r.stderr)

    def test_a_program_is_started_from_this_users_copy_without_a_shell(self):
        script = self.top / "run.txt"
        script.write_text("click Run\nwait 300\nquit\n")
        cache = self.top / "cache"
        r = self.run_qm("--screen", "640x480", "--script", str(script), "--disc", str(self.images["joliet"]),
                        "run.qmk", env={"XDG_CACHE_HOME": str(cache)})
        self.assertEqual(r.returncode, 0, r.stderr)
        for _ in range(50):
            if self.marker.exists():
                break
            time.sleep(0.05)
        ran = Path(self.marker.read_text().strip())
        self.assertEqual(ran.name, "Start It;touch HACKED.sh")
        self.assertEqual(ran.parent.parent, cache / "quillmark" / "from-images")
        self.assertEqual(stat.S_IMODE((cache / "quillmark" / "from-images").stat().st_mode), 0o700)
        self.assertEqual(list(self.top.rglob("HACKED.sh")), [])

    def wait_for(self, path):
        for _ in range(200):
            if path.exists():
                return path
            time.sleep(0.05)
        self.fail(f"{path} never appeared")

    def test_a_program_finds_the_files_beside_it_in_its_copy(self):
        script = self.top / "kit.txt"
        script.write_text("click Run\nwait 300\nquit\n")
        cache = self.top / "kit-cache"
        for kind in ("joliet", "bincue", "nero"):
            with self.subTest(kind=kind):
                self.proof.unlink(missing_ok=True)
                trace = self.top / f"kit-{kind}.jsonl"
                r = self.run_qm("--screen", "640x480", "--script", str(script), "--trace", str(trace),
                                "--disc", str(self.images[kind]), "kit.qmk", env={"XDG_CACHE_HOME": str(cache)})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.wait_for(self.proof).read_text(), "beside the program\nand below it\n")
                events = [json.loads(line) for line in trace.read_text().splitlines()]
                self.assertEqual([e for e in events if e["ev"] == "problem"], [])
                started = [e for e in events if e["ev"] == "start"]
                self.assertEqual(len(started), 1, started)
                self.assertTrue(started[0]["ok"], started[0])
        # Each image's copy made once and kept: started again, it is reused.
        copies = cache / "quillmark" / "from-images"
        needed = sorted(copies.glob("*/NEEDED.TXT"))
        self.assertEqual(len(needed), 3, needed)
        stamps = [p.stat().st_mtime_ns for p in needed]
        self.proof.unlink()
        r = self.run_qm("--screen", "640x480", "--script", str(script), "--disc", str(self.images["joliet"]),
                        "kit.qmk", env={"XDG_CACHE_HOME": str(cache)})
        self.assertEqual(r.returncode, 0, r.stderr)
        self.wait_for(self.proof)
        self.assertEqual([p.stat().st_mtime_ns for p in sorted(copies.glob("*/NEEDED.TXT"))], stamps)
        self.assertEqual(sorted(p.name for p in copies.iterdir()), sorted(p.parent.name for p in needed))

    def test_broken_images_get_clear_messages(self):
        good = self.images["joliet"].read_bytes()
        cases = {
            # Cut short before its Data folder's names: nothing of the disc is left.
            "header-only.iso": (good[: 20 * 2048], "cannot be read: it is cut short, and its DATA folder lies past its end"),
            "notiso.iso": (hashlib.sha256(b"x").digest() * 4096, "is not an ISO 9660 disc image"),
        }
        for name, (data, words) in cases.items():
            (self.top / name).write_bytes(data)
        (self.top / "lost.cue").write_text('FILE "lost.bin" BINARY\n  TRACK 01 MODE1/2352\n')
        cases["lost.cue"] = (None, "names lost.bin, which cannot be opened: No such file or directory")
        (self.top / "lost.toc").write_text('CD_ROM\nTRACK MODE1\nDATAFILE "../lost.bin"\n')
        cases["lost.toc"] = (None, "names lost.bin, which cannot be opened: No such file or directory")
        # A Nero image cut short has lost its footer; one renamed is known by it.
        nero = self.images["nero"].read_bytes()
        (self.top / "cut.nrg").write_bytes(nero[: len(nero) // 2])
        cases["cut.nrg"] = (None, "is not a Nero image: it has no Nero footer")
        for name, (_, words) in cases.items():
            with self.subTest(image=name):
                r = self.run_qm("--inspect", str(self.top / name))
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(words, r.stderr)
                self.assertEqual(len(r.stderr.splitlines()), 2, r.stderr)  # the message and the pointer to --help

    def test_an_image_cut_in_half_plays_what_is_left(self):
        good = self.images["level1"].read_bytes()
        cut = self.top / "half" / "plain.ISO"
        cut.parent.mkdir(exist_ok=True)
        cut.write_bytes(good[: len(good) // 2])
        script = self.top / "quit.txt"
        script.write_text("wait 300\nquit\n")
        trace = self.top / "half.jsonl"
        r = self.run_qm("--screen", "640x480", "--script", str(script), "--trace", str(trace), str(cut))
        self.assertEqual(r.returncode, 0, r.stderr)
        events = [json.loads(line) for line in trace.read_text().splitlines()]
        self.assertEqual([e["result"] for e in events if e["ev"] == "open"][:1], ["loaded"])
        self.assertEqual({e["reason"] for e in events if e["ev"] == "problem"} - {"truncated"}, set())

    def test_a_nero_image_is_known_by_its_footer_whatever_its_name(self):
        renamed = self.top / "renamed" / "burnt.iso"
        renamed.parent.mkdir(exist_ok=True)
        shutil.copyfile(self.images["nero"], renamed)
        r = self.run_qm("--inspect", str(renamed))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["page"], "default.qmk")

    @unittest.skipUnless(shutil.which("cdrdao") and shutil.which("toc2cue"), "needs cdrdao")
    def test_cdrdao_reads_the_table_of_contents_as_the_player_does(self):
        # cdrdao's own reading of the sheet: one track of the image's sectors...
        toc = self.images["toc"]
        shown = subprocess.run(["cdrdao", "show-toc", str(toc)], capture_output=True, text=True, cwd=toc.parent)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        sectors = (self.images["joliet"].stat().st_size + 2047) // 2048
        self.assertRegex(shown.stdout, rf"TRACK +1 +Mode MODE2_FORM_MIX:(.|\n)*END +[0-9:]+\( *{sectors}\)")
        # ...and the CUE sheet it makes of it plays the same disc.
        flat = self.top / "flat"
        flat.mkdir(exist_ok=True)
        plain = flat / "read.toc"
        plain.write_text(toc.read_text().replace(" #512", ""))
        (flat / "read.bin").write_bytes(toc.with_suffix(".bin").read_bytes()[512:])
        cue = flat / "read.cue"
        made = subprocess.run(["toc2cue", str(plain), str(cue)], capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        self.assertIn("MODE2/2336", cue.read_text())
        for image in (toc, plain, cue):
            with self.subTest(image=image.name):
                r = self.run_qm("--inspect", "--disc", str(image), "menu\\intro.qmk")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(json.loads(r.stdout)["background"]["width"], 33)

    def test_nothing_is_written_to_an_image(self):
        before = {k: hashlib.sha256(p.read_bytes()).hexdigest() for k, p in self.images.items()}
        self.test_played_from_each_image_without_problems()
        after = {k: hashlib.sha256(p.read_bytes()).hexdigest() for k, p in self.images.items()}
        self.assertEqual(before, after)


if __name__ == "__main__":
    unittest.main()
