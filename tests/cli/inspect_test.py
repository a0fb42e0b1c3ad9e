#!/usr/bin/env python3
"""The inspect command end to end: output, exit statuses, a read-only disc.

usage: inspect_test.py QUILLMARK FIXTURES DEMO_DISC
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from unchanged import snapshot

QUILLMARK, FIXTURES, DEMO = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
GOLDEN = FIXTURES.parent / "golden"


def run(*args):
    return subprocess.run([QUILLMARK, *args], capture_output=True, timeout=60)



class Inspect(unittest.TestCase):
    def inspect(self, disc, *args):
        r = run("--inspect", "--disc", str(disc), *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return json.loads(r.stdout.decode("utf-8"))

    def test_example_page_matches_golden(self):
        disc = FIXTURES / "example"
        got = self.inspect(disc, "chapter\\page2.qmk")
        text = json.dumps(got, indent=1, ensure_ascii=False).replace(str(disc.resolve()), "$DISC")
        golden = (GOLDEN / "example_page2.json").read_text(encoding="utf-8")
        self.assertEqual(text + "\n", golden)

    def test_copied_disc_with_other_case_and_code_page(self):
        disc = FIXTURES / "mapped"
        got = self.inspect(disc)
        root = str(disc.resolve())
        self.assertEqual(got["path"], root + "/DATA/DEFAULT.QMK")
        self.assertEqual(got["general"]["Background"], "art\\caf\u00e9.bmp")
        self.assertEqual(got["files"]["art\\caf\u00e9.bmp"], root + "/DATA/ART/caf\u00e9.bmp")
        self.assertEqual(got["files"]["\\SOUNDS\\LOOP.WAV"], root + "/SOUNDS/LOOP.WAV")
        self.assertEqual(got["elements"][0]["target"], "menu\\Main.qmk")  # mapped once
        self.assertEqual(got["background"], {"width": 33, "height": 7, "bits": 4, "colors": 16})
        sub = self.inspect(disc, "menu\\main.qmk")
        self.assertEqual(sub["general"]["AutoClose"], 3)

    def test_failures_and_usage(self):
        cases = [
            (["--inspect", "--disc", str(FIXTURES / "example"), "nothere.qmk"], 1, b"was not found."),
            (["--inspect", "--disc", str(FIXTURES / "example"), "chapter"], 1, b"was denied."),
            (["--inspect", "--bogus"], 2, b"unknown option --bogus"),
            (["--inspect", "--disc"], 2, b"--disc needs a value"),
            (["--inspect", "--disc", "/no/such/folder"], 2, b"/no/such/folder: No such file or directory"),
            (["--inspect", "--codepage", "no-such-cp", "--disc", str(FIXTURES / "example")], 2, b"unknown code page"),
            (["--inspect", "a.qmk", "b.qmk"], 2, b"only one page"),
        ]
        for args, status, message in cases:
            r = run(*args)
            self.assertEqual(r.returncode, status, args)
            self.assertIn(message, r.stderr, args)
            self.assertEqual(r.stdout, b"", args)

    def test_help_and_version(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        for option in (b"--disc", b"--codepage", b"--inspect", b"--help", b"--version"):
            self.assertIn(option, r.stdout)
        self.assertRegex(run("--version").stdout.decode(), r"^quillmark \d+\.\d+\.\d+\n$")

    def test_read_only_disc_is_never_written(self):
        with tempfile.TemporaryDirectory() as tmp:
            disc = Path(tmp) / "disc"
            shutil.copytree(FIXTURES / "example", disc)
            for dirpath, dirs, files in os.walk(disc):
                for name in files + dirs:
                    os.chmod(os.path.join(dirpath, name), 0o555 if name in dirs else 0o444)
            os.chmod(disc, 0o555)
            before = snapshot(disc)
            self.inspect(disc, "chapter\\page2.qmk")
            self.assertEqual(snapshot(disc), before)
            for dirpath, dirs, _ in os.walk(disc):
                for d in dirs:
                    os.chmod(os.path.join(dirpath, d), 0o755)
            os.chmod(disc, 0o755)

    def test_demo_disc_first_page(self):
        got = self.inspect(DEMO)
        self.assertTrue(got["path"].endswith("/Data/default.qmk"))
        self.assertIsNotNone(got["background"])
        missing = [k for k, v in got["files"].items() if v is None]
        self.assertEqual(missing, [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
