#!/usr/bin/env python3
"""The install into a temporary prefix: what the desktop needs is there and
valid, the manual page names every option --help names, and the installed
program runs.

usage: install_test.py BUILD_DIR
"""
import configparser
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

BUILD = Path(sys.argv.pop(1)) if len(sys.argv) > 1 else Path("build")
MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="qminstall-")
        cls.prefix = Path(cls.tmp.name)
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                       check=True, capture_output=True)
        cls.share = cls.prefix / "share"

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_program_and_movie_module_where_the_program_looks(self):
        program = self.prefix / "bin" / "quillmark"
        r = subprocess.run([str(program), "--version"], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout, r"^quillmark \d+\.\d+\.\d+\n$")
        self.assertTrue((program.parent / ".." / "lib" / "quillmark" / "quillmark-media.so").resolve().is_file())
        self.assertTrue((program.parent / ".." / "lib" / "quillmark" / "quillmark-map.so").resolve().is_file())

    def test_the_installed_program_draws_a_catalogues_map(self):
        # The map's module is found where it is installed, not in the build.
        program = self.prefix / "bin" / "quillmark"
        with tempfile.TemporaryDirectory(prefix="qminstall-disc-") as tmp:
            data = Path(tmp) / "disc" / "Data"
            data.mkdir(parents=True)
            (data / "default.qmk").write_bytes(b"[General]\r\nButton1=Go\r\n[Go]\r\nX=0\r\nY=0\r\nCX=10\r\n"
                                               b"CY=10\r\ntarget=next.qmk\r\n")
            (data / "next.qmk").write_bytes(b"[General]\r\n")
            out = Path(tmp) / "catalogue"
            r = subprocess.run([str(program), "--report", str(out), str(data.parent)], capture_output=True,
                               text=True, timeout=120)
            self.assertEqual(r.returncode, 0, r.stderr)
            page = (out / "index.html").read_text(encoding="utf-8")
            self.assertIn("<svg", page)
            self.assertNotIn("no map drawing here", page)

    @unittest.skipUnless(shutil.which("desktop-file-validate"), "needs desktop-file-utils")
    def test_desktop_entry_is_valid_and_names_what_is_installed(self):
        entry = self.share / "applications" / "org.quillmark.Quillmark.desktop"
        r = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("error", r.stdout.lower())
        ini = configparser.ConfigParser(interpolation=None)
        ini.optionxform = str
        ini.read(entry)
        e = ini["Desktop Entry"]
        self.assertEqual(e["Exec"].split()[0], "quillmark")
        self.assertIn("%f", e["Exec"])
        self.assertTrue((self.prefix / "bin" / e["Exec"].split()[0]).is_file())
        # Its MimeType is the one the mime package defines, for *.qmk.
        mime = ET.parse(self.share / "mime" / "packages" / "quillmark.xml").getroot()
        types = {t.get("type"): [g.get("pattern") for g in t.iter(MIME_NS + "glob")]
                 for t in mime.iter(MIME_NS + "mime-type")}
        # Pages are our own type; images are the desktop's standard ones.
        listed = set(filter(None, e["MimeType"].split(";")))
        self.assertEqual(listed - set(types), {"application/x-cd-image", "application/x-cue", "application/x-cdrdao-toc"})
        self.assertIn("*.qmk", types["application/x-quillmark-page"])
        self.assertIn("*.nrg", types["application/x-nrg"])
        # Its icon, scalable and in every usual size, each PNG of its size.
        self.assertTrue((self.share / "icons/hicolor/scalable/apps" / (e["Icon"] + ".svg")).is_file())
        for size in (16, 24, 32, 48, 64, 128, 256):
            png = (self.share / f"icons/hicolor/{size}x{size}/apps" / (e["Icon"] + ".png")).read_bytes()
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", png[16:24]), (size, size))

    @unittest.skipUnless(shutil.which("appstreamcli"), "needs appstream")
    def test_metainfo_is_valid(self):
        info = self.share / "metainfo" / "org.quillmark.Quillmark.metainfo.xml"
        r = subprocess.run(["appstreamcli", "validate", "--no-net", str(info)], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("@", info.read_text())  # every placeholder filled in

    def test_manual_page_names_every_option_of_the_help(self):
        help_text = subprocess.run([str(self.prefix / "bin" / "quillmark"), "--help"], capture_output=True,
                                   text=True, check=True).stdout
        section = help_text.split("\nOptions:\n", 1)[1].split("\n\n", 1)[0]
        options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", section))
        self.assertGreaterEqual(options, {"-h", "--help", "-v", "--verbose", "--disc", "--version"})
        roff = (self.share / "man" / "man1" / "quillmark.1").read_text()
        self.assertTrue(roff.startswith(".TH QUILLMARK 1"))
        for option in options:
            self.assertIn(option.replace("-", "\\-"), roff, option)
        if shutil.which("groff"):
            r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(self.share / "man/man1/quillmark.1")],
                               capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            # Set as a terminal shows it, no word is broken with a hyphen: a
            # reader would type "de-fault.qmk" or "SEC-TION".
            shown = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=78n",
                                    str(self.share / "man/man1/quillmark.1")], capture_output=True, text=True).stdout
            self.assertIn("default.qmk", shown)
            broken = [line for line in shown.splitlines() if re.search(r"\w[\u2010-]$", line)]
            self.assertEqual(broken, [])


if __name__ == "__main__":
    unittest.main()
