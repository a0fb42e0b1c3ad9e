#!/usr/bin/env python3
"""The disc check end to end: the broken companion of the demo against its
golden output, the JSON against its schema, exit statuses, a disc left as
it was; the same disc checked and catalogued from images made of it here.

usage: check_test.py QUILLMARK EXAMPLES
"""
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from unchanged import snapshot

try:
    import jsonschema
except ImportError:  # an interpreter of its own: the system's package then
    sys.path.append("/usr/lib/python3/dist-packages")
    import jsonschema

QUILLMARK, EXAMPLES = sys.argv[1], Path(sys.argv[2])
HERE = Path(__file__).resolve().parent
GOLDEN = HERE.parent / "golden"
SCRIPTS = HERE.parent.parent / "scripts"
sys.path.insert(0, str(SCRIPTS))
SCHEMA = json.loads((HERE / "check_schema.json").read_text())
BROKEN, DEMO = EXAMPLES / "broken", EXAMPLES / "demo"
KINDS = ["missing-file", "near-miss", "broken-target", "undefined-bookmark", "bad-bitmap",
         "bad-sound", "unplayable-movie", "unreachable-page", "ignored-line",
         "not-text"]  # and truncated, which only an image cut short can have


def run(*args, cwd=None, env=None):
    return subprocess.run([QUILLMARK, *args], capture_output=True, timeout=120, cwd=cwd, env=env)



class Check(unittest.TestCase):
    def check_json(self, disc, status):
        r = run("--check", "--json", str(disc))
        self.assertEqual(r.returncode, status, r.stderr.decode())
        doc = json.loads(r.stdout.decode("utf-8"))
        jsonschema.validate(doc, SCHEMA)
        return doc

    def test_broken_disc_matches_golden(self):
        before = snapshot(BROKEN)
        r = run("--check", str(BROKEN))
        self.assertEqual(r.returncode, 4, r.stderr.decode())
        self.assertEqual(r.stderr, b"")  # no progress line off a terminal
        golden = (GOLDEN / "broken_check.txt").read_text(encoding="utf-8")
        self.assertEqual(r.stdout.decode("utf-8"), golden)
        self.assertNotIn(b"\x1b[", r.stdout)  # no colour off a terminal
        self.assertEqual(snapshot(BROKEN), before)

    def test_broken_disc_has_each_kind_once_where_it_is(self):
        doc = self.check_json(BROKEN, 4)
        where = {p["kind"]: (p["page"], p["section"], p["file"]) for p in doc["problems"]}
        self.assertEqual(sorted(where), sorted(KINDS))
        self.assertEqual(len(doc["problems"]), len(KINDS))
        self.assertEqual(where["near-miss"], ("page2.qmk", "General", "art\\longbackground.bmp"))
        self.assertEqual(where["unplayable-movie"], ("page2.qmk", "Film", "media\\odd.avi"))
        self.assertEqual(where["unreachable-page"][0], "forgotten.qmk")
        near = next(p for p in doc["problems"] if p["kind"] == "near-miss")
        self.assertEqual(near["suggestion"], "art\\LONGBA~1.BMP")
        movie = next(p for p in doc["problems"] if p["kind"] == "unplayable-movie")
        self.assertIn("tag QMZZ", movie["detail"])
        self.assertEqual(where["not-text"], ("forgotten.qmk", "", ""))
        self.assertEqual(doc["summary"]["errors"], 7)
        self.assertEqual(doc["summary"]["warnings"], 3)
        self.assertEqual(doc["summary"]["byKind"], {**{k: 1 for k in KINDS}, "truncated": 0})

    def test_demo_disc_is_clean(self):
        doc = self.check_json(DEMO, 0)
        self.assertEqual(doc["problems"], [])
        self.assertEqual(doc["summary"]["pages"], doc["summary"]["reachablePages"])

    def test_quicktime_movies_need_a_player(self):
        env = dict(os.environ, QUILLMARK_QUICKTIME="absent")
        r = subprocess.run([QUILLMARK, "--check", "--json", str(DEMO)], capture_output=True, timeout=120, env=env)
        self.assertEqual(r.returncode, 4, r.stderr.decode())
        found = [(p["page"], p["kind"], p["file"]) for p in json.loads(r.stdout)["problems"]]
        self.assertEqual(found, [("tour\\page2.qmk", "unplayable-movie", "..\\media\\zoom.mov")])

    def test_statuses(self):
        with tempfile.TemporaryDirectory() as tmp:
            empty = Path(tmp) / "empty"
            empty.mkdir()
            warn = Path(tmp) / "warn"
            (warn / "Data").mkdir(parents=True)
            (warn / "Data" / "default.qmk").write_bytes(b"[General]\r\nstray\r\n")
            cases = [
                (["--check", str(Path(tmp) / "absent")], 1),
                (["--check", str(empty)], 1),          # no Data folder
                (["--check", "--json", str(empty)], 1),
                (["--check", str(warn)], 0),            # warnings only
                (["--json", str(warn)], 2),
                (["--check", "--report", tmp, str(warn)], 2),
                (["--check", "--bogus"], 2),
            ]
            for args, status in cases:
                r = run(*args)
                self.assertEqual(r.returncode, status, (args, r.stderr.decode()))
            doc = self.check_json(empty, 1)
            self.assertFalse(doc["readable"])
            self.assertIn("no Data folder", doc["error"])

    def test_check_and_report_agree_with_playing(self):
        with tempfile.TemporaryDirectory() as tmp:
            top = Path(tmp)
            mounts = top / "media"
            mounts.mkdir()
            env = dict(os.environ, QUILLMARK_MOUNT_ROOTS=str(mounts))
            # No path: the disc is found as playing finds it, here the
            # current folder.
            r = run("--check", cwd=DEMO, env=env)
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertIn("no problems found", r.stdout.decode())
            # With --json every outcome is JSON, whatever went wrong.
            (top / "empty").mkdir()
            (top / "cut.cue").write_text('FILE "gone.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n')
            (top / "zero.iso").write_bytes(b"\0" * 40 * 2048)
            cases = [
                (["--check", "--json", str(top / "absent")], 1, "absent"),
                (["--check", "--json", str(top / "empty")], 1, "Data"),
                (["--check", "--json", str(top / "zero.iso")], 1, "ISO 9660"),
                (["--check", "--json", str(top / "cut.cue")], 1, "gone.bin"),
                (["--check", "--json"], 1, "no disc found"),
                (["--check", "--json", "--bogus"], 2, "--bogus"),
            ]
            for args, status, words in cases:
                with self.subTest(args=args):
                    r = run(*args, cwd=top, env=env)
                    self.assertEqual(r.returncode, status, r.stderr.decode())
                    doc = json.loads(r.stdout.decode("utf-8"))
                    jsonschema.validate(doc, SCHEMA)
                    self.assertFalse(doc["readable"])
                    self.assertIn(words, doc["error"])
                    self.assertEqual(r.stderr, b"")
            # An address naming a file on the disc is a file like any other.
            demo = top / "demo"
            shutil.copytree(DEMO, demo)
            shutil.rmtree(demo / "HTML")
            doc = self.check_json(demo, 4)
            self.assertEqual([(p["kind"], p["file"]) for p in doc["problems"]],
                             [("missing-file", "\\HTML\\INDEX.HTM")])
            # --report says where it wrote, and its failures are its own.
            out = top / "catalogue"
            r = run("--report", str(out), str(DEMO))
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stdout.decode(), f"catalogue written to {out / 'index.html'}\n")
            r = run("--report", str(out), str(top / "empty"))
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.decode().startswith("quillmark: cannot make the catalogue: "), r.stderr)

    def test_copy_with_read_only_folders_checks_the_same(self):
        with tempfile.TemporaryDirectory() as tmp:
            copy = Path(tmp) / "broken"
            shutil.copytree(BROKEN, copy)
            for dirpath, dirs, files in os.walk(copy):
                for f in files:
                    os.chmod(os.path.join(dirpath, f), 0o444)
            r = run("--check", str(copy))
            for dirpath, dirs, files in os.walk(copy):
                os.chmod(dirpath, 0o755)
            self.assertEqual(r.returncode, 4)
            self.assertEqual(r.stdout.decode(), (GOLDEN / "broken_check.txt").read_text(encoding="utf-8"))


@unittest.skipUnless(shutil.which("xorriso"), "needs xorriso")
class FromImages(unittest.TestCase):
    """The broken disc as an ISO 9660 image (Joliet and Rock Ridge names), as
    a BIN/CUE dump of it, as a Nero image and as a cdrdao table of contents
    with its data file: checked and catalogued as its folder is."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qmcheckimage-")
        top = Path(cls.tmp.name)
        iso, cue = top / "broken.iso", top / "broken.cue"
        subprocess.run(["xorriso", "-as", "mkisofs", "-J", "-R", "-o", str(iso), str(BROKEN)],
                       check=True, capture_output=True)
        subprocess.run([sys.executable, str(SCRIPTS / "make_bincue.py"), str(iso), str(cue)],
                       check=True, capture_output=True)
        nrg, toc = top / "broken.nrg", top / "toc" / "broken.toc"  # its own broken.bin beside it
        toc.parent.mkdir()
        subprocess.run([sys.executable, str(SCRIPTS / "make_nrg_toc.py"), str(iso), str(nrg), "--pregap"],
                       check=True, capture_output=True)
        subprocess.run([sys.executable, str(SCRIPTS / "make_nrg_toc.py"), str(iso), str(toc), "--framing", "raw2"],
                       check=True, capture_output=True)
        cls.top, cls.images = top, {"iso": iso, "bincue": cue, "nero": nrg, "toc": toc}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_an_image_checks_as_its_folder(self):
        golden = (GOLDEN / "broken_check.txt").read_text(encoding="utf-8")
        folder = run("--check", "--json", str(BROKEN))
        for kind, image in self.images.items():
            for how in (["--check", str(image)], ["--check", "--disc", str(image)]):
                with self.subTest(kind=kind, how=how[1]):
                    r = run(*how)
                    self.assertEqual(r.returncode, 4, r.stderr.decode())
                    self.assertEqual(r.stdout.decode("utf-8"), golden)
            with self.subTest(kind=kind, json=True):
                r = run("--check", "--json", str(image))
                self.assertEqual(r.returncode, 4, r.stderr.decode())
                doc = json.loads(r.stdout.decode("utf-8"))
                jsonschema.validate(doc, SCHEMA)
                self.assertEqual(doc, json.loads(folder.stdout.decode("utf-8")))

    def test_an_image_is_known_by_its_content(self):
        # Renamed as archives rename them: .img, a raw dump's .bin without its
        # sheet, no extension at all.
        golden = (GOLDEN / "broken_check.txt").read_text(encoding="utf-8")
        folder = json.loads(run("--check", "--json", str(BROKEN)).stdout.decode("utf-8"))
        raw = self.images["bincue"].with_suffix(".bin").read_bytes()
        renamed = {"img": self.images["iso"].read_bytes(), "bin": raw, "": self.images["iso"].read_bytes(),
                   "iso": self.images["nero"].read_bytes()}
        for ext, data in renamed.items():
            place = self.top / f"renamed-{ext or 'none'}"
            place.mkdir(exist_ok=True)
            image = place / ("broken." + ext if ext else "broken")
            image.write_bytes(data)
            with self.subTest(ext=ext):
                r = run("--check", str(image))
                self.assertEqual(r.returncode, 4, r.stderr.decode())
                self.assertEqual(r.stdout.decode("utf-8"), golden)
                r = run("--check", "--json", str(image))
                self.assertEqual(json.loads(r.stdout.decode("utf-8")), folder)
        # A file that is neither: the message says what is accepted.
        other = self.top / "notes.img"
        other.write_bytes(b"not an image" * 4096)
        r = run("--disc", str(other), "--inspect")
        self.assertEqual(r.returncode, 2, r.stderr.decode())
        self.assertIn("nor a disc image the player reads (an ISO 9660 image or a Nero image, whatever its name, a CUE"
                      " sheet with its BIN dump, or a cdrdao table of contents with its data file)", r.stderr.decode())

    def test_a_broken_image_is_no_disc_to_check(self):
        bad = self.top / "bad.iso"
        bad.write_bytes(b"\0" * 40 * 2048)
        for args in (["--check", str(bad)], ["--report", str(self.top / "nowhere"), str(bad)]):
            with self.subTest(args=args[0]):
                r = run(*args)
                self.assertEqual(r.returncode, 1, r.stderr.decode())
                self.assertIn("is not an ISO 9660 disc image", r.stderr.decode())
                self.assertFalse((self.top / "nowhere").exists())

    def test_an_image_is_catalogued_as_its_folder(self):
        def catalogue(disc, out):
            r = run("--report", str(out), str(disc))
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            return {str(p.relative_to(out)): p.read_bytes() for p in sorted(out.rglob("*")) if p.is_file()}

        def without_about(index):
            """The catalogue without what tells the copy apart: when it was
            made, and the image's label, size and checksum."""
            return re.sub(rb'<dl id="about">.*?</dl>', b"", index, flags=re.S)

        folder = catalogue(BROKEN, self.top / "report-folder")
        self.assertIn("index.html", folder)
        self.assertTrue(any(name.startswith("thumbs/") for name in folder), sorted(folder))
        for kind, image in self.images.items():
            with self.subTest(kind=kind):
                before = image.read_bytes()
                got = catalogue(image, self.top / f"report-{kind}")
                self.assertEqual(sorted(got), sorted(folder))
                for name in folder:
                    if name == "index.html":
                        self.assertEqual(without_about(got[name]), without_about(folder[name]))
                    else:
                        self.assertEqual(got[name], folder[name], name)
                self.assertEqual(image.read_bytes(), before)
                # The image's own identity, for the archivist's file.
                about = re.search(rb'<dl id="about">.*?</dl>', got["index.html"], flags=re.S).group(0).decode()
                self.assertIn(hashlib.sha256(before).hexdigest(), about)
                self.assertIn(f"{len(before)} bytes", about)
                self.assertIn("<dt>volume label</dt>", about)
                # A sheet's sectors are in the file it names: that is filed too.
                data = image.with_suffix(".bin")
                if image.suffix in (".cue", ".toc"):
                    self.assertIn(f"<dd>{data.name}</dd>", about)
                    self.assertIn(hashlib.sha256(data.read_bytes()).hexdigest(), about)
                    self.assertIn(f"{data.stat().st_size} bytes", about)
                else:
                    self.assertNotIn("data file", about)

    def test_a_catalogue_an_archivist_can_file(self):
        out = self.top / "filed"
        r = run("--report", str(out), str(BROKEN))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        # The fixity manifest holds every file of the disc and checks out.
        manifest = (out / "manifest-sha256.txt").read_text()
        files = sorted(str(p.relative_to(BROKEN)) for p in BROKEN.rglob("*") if p.is_file())
        self.assertEqual([line.split("  ", 1)[1] for line in manifest.splitlines()], files)
        check = subprocess.run(["sha256sum", "--strict", "-c", str(out / "manifest-sha256.txt")], cwd=BROKEN,
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        index = (out / "index.html").read_text(encoding="utf-8")
        about = re.search(r'<dl id="about">.*?</dl>', index, flags=re.S).group(0)
        self.assertRegex(about, r"<dt>catalogued</dt><dd>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ</dd>")
        self.assertIn("<dt>by</dt><dd>Quillmark ", about)
        # Per page: AutoClose and whether the sound loops.
        self.assertIn("<th>AutoClose</th><td>never</td>", index)
        self.assertIn("<th>sound loops</th>", index)
        # The broken target is on the map, as a missing node.
        self.assertRegex(index, r'class="node missing"[^>]*>\s*<title>m0</title>')
        self.assertIn("nowhere.qmk", re.search(r'<g id="node\d+" class="node missing".*?</g>', index, re.S).group(0))


def lba_of_files(iso):
    """{image path: (first sector, sectors)} of every file's data, as xorriso reports them."""
    out = subprocess.run(["xorriso", "-indev", str(iso), "-find", "/", "-exec", "report_lba", "--"],
                         capture_output=True, text=True, check=True).stdout
    files = {}
    for line in out.splitlines():
        m = re.match(r"File data lba:\s*\d+\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*\d+\s*,\s*'(.*)'", line)
        if m:
            files[m.group(3).lstrip("/")] = (int(m.group(1)), int(m.group(2)))
    return files


def folder_moved_to_the_end(image, path):
    """The image with the records of the folder `path` moved past the other
    sectors, the volume grown to hold them: cut where it grew, the folder
    lies past the end while the files before it are all there."""
    import make_image_mutants
    offset = make_image_mutants.find(image, path)
    lba, size = struct.unpack_from("<I", image, offset + 2)[0], struct.unpack_from("<I", image, offset + 10)[0]
    sectors = (size + 2047) // 2048
    moved = len(image) // 2048
    out = bytearray(image + image[lba * 2048:(lba + sectors) * 2048])
    out[offset + 2:offset + 10] = make_image_mutants.both_endian(moved)
    out[16 * 2048 + 80:16 * 2048 + 88] = make_image_mutants.both_endian(moved + sectors)
    return bytes(out), moved


@unittest.skipUnless(shutil.which("xorriso"), "needs xorriso")
class TruncatedImages(unittest.TestCase):
    """The demo's image cut short, as a download that stopped leaves it: what
    lies before the end plays and checks, what lies past it is told as
    truncated, and the summary says how much of the image is there."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qmcut-")
        top = Path(cls.tmp.name)
        whole = top / "demo.iso"
        subprocess.run(["xorriso", "-as", "mkisofs", "-R", "-no-pad", "-o", str(whole), str(DEMO)],
                       check=True, capture_output=True)
        data = whole.read_bytes()
        cls.sectors = len(data) // 2048
        cls.held = cls.sectors * 9 // 10
        cls.cut = top / "cut" / "demo.iso"
        cls.cut.parent.mkdir()
        cls.cut.write_bytes(data[:cls.held * 2048])
        cls.past = {name for name, (lba, n) in lba_of_files(whole).items() if lba + n > cls.held}
        # The tour's folder past the end, every file before it.
        moved, at = folder_moved_to_the_end(data, "Data/tour")
        cls.tourless = top / "tourless" / "demo.iso"
        cls.tourless.parent.mkdir()
        cls.tourless.write_bytes(moved[:at * 2048])
        cls.top = top

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_the_image_cut_to_90_percent_checks_as_far_as_it_goes(self):
        self.assertTrue(self.past)
        r = run("--check", str(self.cut))
        self.assertEqual(r.returncode, 4, r.stderr.decode())
        text = r.stdout.decode()
        self.assertIn(f"the image holds 90 % of its {self.sectors} sectors: it is cut short", text)
        doc = json.loads(run("--check", "--json", str(self.cut)).stdout)
        jsonschema.validate(doc, SCHEMA)
        self.assertEqual(doc["summary"]["image"], {"sectors": self.sectors, "held": self.held})
        truncated = [p for p in doc["problems"] if p["kind"] == "truncated"]
        self.assertTrue(truncated)
        self.assertEqual({p["kind"] for p in doc["problems"]} - {"unreachable-page"}, {"truncated"}, doc["problems"])
        self.assertEqual(doc["summary"]["byKind"]["truncated"], len(truncated))
        # Each one told lies past the end, and says so.
        for p in truncated:
            self.assertIn("past the end of the image", p["detail"])
            named = p["file"] or p["page"]
            lower = {n.lower(): n for n in self.past}
            self.assertTrue(any(n.endswith(named.replace("\\", "/").lower().lstrip("/")) for n in lower), (named, self.past))
        # The whole image has none of it.
        whole = json.loads(run("--check", "--json", str(self.top / "demo.iso")).stdout)
        self.assertEqual(whole["problems"], [])
        self.assertNotIn("image", whole["summary"])

    def test_the_image_cut_to_90_percent_plays_its_first_page_and_is_catalogued(self):
        script = self.top / "quit.txt"
        script.write_text("wait 300\nquit\n")
        trace = self.top / "cut.jsonl"
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(self.top / "config"),
                   XDG_STATE_HOME=str(self.top / "state"))
        r = run("--screen", "640x480", "--script", str(script), "--trace", str(trace), str(self.cut), env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        events = [json.loads(line) for line in trace.read_text().splitlines()]
        opened = [e for e in events if e["ev"] == "open"]
        self.assertEqual((opened[0]["name"], opened[0]["result"]), ("default.qmk", "loaded"))
        for e in events:
            if e["ev"] == "problem":
                self.assertEqual(e["reason"], "truncated", e)
        out = self.top / "catalogue"
        r = run("--report", str(out), str(self.cut))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        index = (out / "index.html").read_text(encoding="utf-8")
        self.assertIn("truncated", index)
        about = re.search(r'<dl id="about">.*?</dl>', index, flags=re.S).group(0)
        self.assertIn(f"<dt>image holds</dt><dd>90 % of its {self.sectors} sectors ({self.held}): it is cut short</dd>",
                      about)

    def test_a_folder_past_the_end_leaves_what_is_listed(self):
        r = run("--check", "--json", str(self.tourless))
        self.assertEqual(r.returncode, 4, r.stderr.decode())
        doc = json.loads(r.stdout)
        jsonschema.validate(doc, SCHEMA)
        problems = [(p["page"], p["kind"], p["detail"]) for p in doc["problems"]]
        self.assertTrue(problems)
        truncated = [(page, detail) for page, kind, detail in problems if kind == "truncated"]
        self.assertTrue(truncated)
        self.assertEqual({kind for _, kind, _ in problems} - {"unreachable-page"}, {"truncated"}, problems)
        for page, detail in truncated:
            self.assertIn("its folder tour lies past the end of the image", detail)
        self.assertNotIn("tour\\page1.qmk", [p["name"] for p in doc["pages"]])
        # The rest of the disc is all there: its first page plays.
        r = run("--inspect", str(self.tourless))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(json.loads(r.stdout)["background"]["width"], 640)


class HostileImages(unittest.TestCase):
    """Images of the demo with one record or descriptor changed, each read as
    an ISO image, as a BIN/CUE dump and as a Nero image: a message or a
    check, never a crash (some of these once crashed the player when read as
    BIN/CUE)."""

    def test_each_mutant_is_a_message_or_a_check(self):
        with tempfile.TemporaryDirectory(prefix="qmhostile-") as tmp:
            top = Path(tmp)
            iso = top / "demo.iso"
            subprocess.run(["xorriso", "-as", "mkisofs", "-R", "-J", "-o", str(iso), str(DEMO)],
                           check=True, capture_output=True)
            subprocess.run([sys.executable, str(SCRIPTS / "make_image_mutants.py"), str(iso), str(top / "m")],
                           check=True, capture_output=True)
            mutants = sorted((top / "m").glob("*.iso"))
            self.assertGreaterEqual(len(mutants), 10)
            for mutant in mutants:
                cue, nrg = mutant.with_suffix(".cue"), mutant.with_suffix(".nrg")
                subprocess.run([sys.executable, str(SCRIPTS / "make_bincue.py"), str(mutant), str(cue)],
                               check=True, capture_output=True)
                subprocess.run([sys.executable, str(SCRIPTS / "make_nrg_toc.py"), str(mutant), str(nrg), "--framing",
                                "mode2", "--tao"], check=True, capture_output=True)
                for image in (mutant, cue, nrg):
                    with self.subTest(image=image.name):
                        r = run("--check", str(image))
                        self.assertIn(r.returncode, (0, 1, 4), r.stderr.decode(errors="replace"))
                        # Names from the image reach the terminal escaped.
                        text = r.stderr.decode("utf-8")
                        self.assertFalse([c for c in text if ord(c) < 32 and c != "\n"], text)
            # The smallest reproduction of the crash: a bitmap's record says folder.
            r = run("--check", str(top / "m" / "file-as-folder.cue"))
            self.assertEqual(r.returncode, 1, r.stderr.decode(errors="replace"))
            self.assertIn("Data/art/tall.bmp", r.stderr.decode("utf-8"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
