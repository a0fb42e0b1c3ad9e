#!/usr/bin/env python3
"""The disc check end to end: the broken companion of the demo against its
golden output, the JSON against its schema, exit statuses, a disc left as
it was.

usage: check_test.py QUILLMARK EXAMPLES
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

try:
    import jsonschema
except ImportError:  # an interpreter of its own: the system's package then
    sys.path.append("/usr/lib/python3/dist-packages")
    import jsonschema

QUILLMARK, EXAMPLES = sys.argv[1], Path(sys.argv[2])
HERE = Path(__file__).resolve().parent
GOLDEN = HERE.parent / "golden"
SCHEMA = json.loads((HERE / "check_schema.json").read_text())
BROKEN, DEMO = EXAMPLES / "broken", EXAMPLES / "demo"
KINDS = ["missing-file", "near-miss", "broken-target", "undefined-bookmark", "bad-bitmap",
         "bad-sound", "unplayable-movie", "unreachable-page", "ignored-line"]


def run(*args):
    return subprocess.run([QUILLMARK, *args], capture_output=True, timeout=120)


def snapshot(root):
    out = {}
    for dirpath, _, files in os.walk(root):
        for f in files:
            st = os.stat(os.path.join(dirpath, f))
            out[os.path.join(dirpath, f)] = (st.st_size, st.st_mtime_ns)
    return out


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
        self.assertEqual(doc["summary"]["errors"], 6)
        self.assertEqual(doc["summary"]["warnings"], 3)
        self.assertEqual(doc["summary"]["byKind"], {k: 1 for k in KINDS})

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


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
