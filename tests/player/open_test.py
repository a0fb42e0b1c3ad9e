#!/usr/bin/env python3
"""What a person can hand the player, end to end: the disc as a folder, its
Data folder or a page file; a lone argument read by what exists; the
program's folder, the current folder and mounted discs when no disc is
named (several offered in a chooser that a script answers); the hints for near misses and the diagnostics on standard error.

usage: QUILLMARK=path/to/quillmark open_test.py
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from harness import QUILLMARK

TRY = "Try 'quillmark --help' for more information."


def write_page(path, text="[General]\n"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\n", "\r\n").encode("cp1252"))


class Handed(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qmopen-")
        self.top = Path(self.tmp.name)
        self.disc = self.top / "disc"
        write_page(self.disc / "Data" / "default.qmk")
        write_page(self.disc / "Data" / "menu" / "intro.qmk")
        write_page(self.disc / "Data" / "art" / "a.bmp", "not a page")
        self.mounts = self.top / "media"
        self.mounts.mkdir()
        self.elsewhere = self.top / "elsewhere"
        self.elsewhere.mkdir()

    def tearDown(self):
        self.tmp.cleanup()

    def run_qm(self, *args, cwd=None, program=QUILLMARK, env=None):
        e = dict(os.environ)
        e["QUILLMARK_MOUNT_ROOTS"] = str(self.mounts)
        e.setdefault("QT_QPA_PLATFORM", "offscreen")
        e["XDG_CONFIG_HOME"] = str(self.top / "config")
        e["XDG_STATE_HOME"] = str(self.top / "state")
        e.update(env or {})
        return subprocess.run([program, *args], capture_output=True, text=True, timeout=60,
                              cwd=cwd or self.elsewhere, env=e)

    def inspected(self, *args, **kw):
        """(page, path) of the page --inspect reads."""
        r = self.run_qm("--inspect", *args, **kw)
        self.assertEqual(r.returncode, 0, (args, r.stderr))
        doc = json.loads(r.stdout)
        return doc["page"], Path(doc["path"])

    def test_disc_paths_and_pages(self):
        d = self.disc
        intro = ("menu\\intro.qmk", d / "Data" / "menu" / "intro.qmk")
        first = ("default.qmk", d / "Data" / "default.qmk")
        cases = [
            ([str(d)], first),
            ([str(d / "Data")], first),
            ([str(d / "Data" / "menu" / "intro.qmk")], intro),
            (["--disc", str(d)], first),
            (["--disc", str(d / "Data")], first),
            (["--disc", str(d / "Data" / "menu" / "intro.qmk")], intro),
            (["--disc", str(d), "menu\\intro.qmk"], intro),
            (["--disc", str(d / "Data"), "menu\\intro.qmk"], intro),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.inspected(*args), want)
        # Relative paths are read in the current folder.
        self.assertEqual(self.inspected("disc/Data/menu/intro.qmk", cwd=self.top), intro)
        self.assertEqual(self.inspected("menu/intro.qmk", cwd=d / "Data"), intro)

    def test_default_disc_program_folder_then_current_folder_then_mounted(self):
        # The program copied onto the disc, as the originals were.
        program = self.disc / "quillmark"
        shutil.copy2(QUILLMARK, program)
        other = self.top / "other"
        write_page(other / "Data" / "default.qmk")
        write_page(self.mounts / "cd1" / "DATA" / "default.qmk")
        self.assertEqual(self.inspected(program=program, cwd=other)[1].parent.parent, self.disc)
        self.assertEqual(self.inspected(cwd=other)[1].parent.parent, other)
        self.assertEqual(self.inspected(cwd=self.elsewhere)[1].parent.parent, self.mounts / "cd1")

        # Several mounted discs need a choice: a window offers one, --inspect cannot.
        write_page(self.mounts / "cd2" / "Data" / "default.qmk")
        r = self.run_qm("--inspect")
        self.assertEqual(r.returncode, 1)
        self.assertIn("several discs are mounted", r.stderr)
        self.assertIn(str(self.mounts / "cd2"), r.stderr)
        # Playing where nobody sees the start window and no script answers
        # it: the same words, not a window left waiting.
        r = self.run_qm(env={"QT_QPA_PLATFORM": "offscreen"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("several discs are mounted", r.stderr)

        # None at all: say how to name one.
        shutil.rmtree(self.mounts / "cd1")
        shutil.rmtree(self.mounts / "cd2")
        for args in ([], ["--inspect"]):
            r = self.run_qm(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertIn("no disc found", r.stderr)
            self.assertIn("quillmark DISC", r.stderr)

    def play_mounted(self, script_lines):
        """Plays with no disc named, only the mounted ones to find, under a
        script; (status, stderr, trace events)."""
        script = self.top / "mounted.txt"
        script.write_text("".join(line + "\n" for line in script_lines))
        trace = self.top / "mounted.jsonl"
        trace.unlink(missing_ok=True)
        r = self.run_qm("--screen", "640x480", "--script", str(script), "--trace", str(trace))
        events = [json.loads(line) for line in trace.read_text().splitlines()] if trace.exists() else []
        return r.returncode, r.stderr, events

    def test_mounted_discs_are_played_or_offered_in_the_start_window(self):
        for name in ("cd1", "cd2"):
            write_page(self.mounts / name / "Data" / "default.qmk", f"[General]\n; {name}\n")
        # The discs sit under every mount root the player looks at.
        (self.top / "more").mkdir()
        shutil.move(str(self.mounts / "cd2"), str(self.top / "more" / "cd2"))
        roots = {"QUILLMARK_MOUNT_ROOTS": f"{self.mounts}:{self.top / 'more'}:{self.top / 'absent'}"}
        run_qm = self.run_qm
        self.run_qm = lambda *a, **kw: run_qm(*a, env=roots, **kw)
        chooser = "Quillmark"  # the start window
        cd1, cd2 = self.mounts / "cd1", self.top / "more" / "cd2"
        cases = [
            # (script, status, dialog results, the disc played)
            (["dialog 1000 " + str(cd2), "dialog 1", "wait 100", "quit"], 0, ["open", "ok"], cd2),
            (["dialog 1", "wait 100", "quit"], 0, ["open", "ok"], cd1),    # the first is picked already
            (["dialog 2"], 1, ["open", "cancel"], None),    # Cancel ends as no disc does
            (["dialog 1000 " + str(self.top / "nodisc"), "quit"], 3, ["open", "cancel"], None),
        ]
        for lines, status, dialogs, played in cases:
            with self.subTest(script=lines):
                code, err, events = self.play_mounted(lines)
                self.assertEqual(code, status, err)
                if status == 3:
                    self.assertIn("line 1: no entry " + str(self.top / "nodisc") + " in list 1000", err)
                self.assertEqual([e["result"] for e in events if e["ev"] == "dialog" and e["title"] == chooser],
                                 dialogs)
                opened = [Path(e["path"]) for e in events if e["ev"] == "open"]
                if played:
                    self.assertEqual(opened[0], played / "Data" / "default.qmk")
                else:
                    self.assertEqual(opened, [])
                self.assertEqual(events[-1]["ev"], "exit")
        # One disc: played without asking.
        shutil.rmtree(cd2)
        code, err, events = self.play_mounted(["wait 100", "quit"])
        self.assertEqual(code, 0, err)
        self.assertEqual([e for e in events if e["ev"] == "dialog"], [])
        self.assertEqual(Path(next(e for e in events if e["ev"] == "open")["path"]), cd1 / "Data" / "default.qmk")
        # None: the message, and nothing played.
        shutil.rmtree(cd1)
        code, err, events = self.play_mounted(["quit"])
        self.assertEqual(code, 1, err)
        self.assertIn("no disc found", err)
        self.assertEqual(events, [])

    def test_a_lone_argument_is_read_by_what_exists(self):
        program = self.disc / "quillmark"
        shutil.copy2(QUILLMARK, program)
        # A file default.qmk in the current folder, outside any disc: the name
        # still means the disc's page; "./default.qmk" means that file.
        write_page(self.elsewhere / "default.qmk")
        write_page(self.elsewhere / "menu" / "intro.qmk")
        self.assertEqual(self.inspected("default.qmk", program=program)[1], self.disc / "Data" / "default.qmk")
        self.assertEqual(self.inspected("menu/intro.qmk", program=program)[1],
                         self.disc / "Data" / "menu" / "intro.qmk")
        r = self.run_qm("--inspect", "./default.qmk", program=program)
        self.assertEqual(r.returncode, 2)
        self.assertIn("not in a disc's Data folder", r.stderr)
        # A disc's folder named where a page of the default disc is expected.
        other = self.top / "other"
        write_page(other / "Data" / "default.qmk")
        self.assertEqual(self.inspected(str(other), program=program)[1], other / "Data" / "default.qmk")
        # Neither exists: the default disc says its page is missing.
        r = self.run_qm("--inspect", "nothere.qmk", program=program)
        self.assertEqual(r.returncode, 1)
        self.assertIn(str(self.disc / "Data" / "nothere.qmk") + " was not found.", r.stderr)

    def test_mistakes_get_hints(self):
        d = self.disc
        nodefault = self.top / "nodefault"
        write_page(nodefault / "Data" / "start.qmk")
        write_page(nodefault / "Data" / "about.qmk")
        cases = [
            (["--disc", str(d / "Data" / "menu")], 2, [f"did you mean {d}?", TRY]),
            (["--disc", str(d / "Data" / "art" / "a.bmp")], 2, ["is a file, not a disc folder", f"did you mean {d}?"]),
            (["--disc", str(self.top / "nothere")], 2, ["nothere: No such file or directory", TRY]),
            (["--disc", str(d / "Data" / "menu" / "intro.qmk"), "default.qmk"], 2, ["is a page", "name one"]),
            (["--disc", str(nodefault)], 1, ["has no default.qmk", "about.qmk, start.qmk",
                                           str(nodefault / "Data" / "default.qmk") + " was not found."]),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                r = self.run_qm("--inspect", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                for w in words:
                    self.assertIn(w, r.stderr)
                self.assertEqual(r.stdout, "")
        # Played where nobody sees its message box and no script answers
        # it: the same words, and the end, not a box left waiting.
        r = self.run_qm("--disc", str(nodefault), env={"QT_QPA_PLATFORM": "offscreen"})
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(str(nodefault / "Data" / "default.qmk") + " was not found.", r.stderr)

    def test_usage_and_io_errors_are_one_line_each(self):
        cases = [
            (["--bogus"], "quillmark: unknown option --bogus"),
            (["--screen", "800"], "quillmark: --screen wants WIDTHxHEIGHT"),
            (["--trace", str(self.top / "no" / "t.jsonl"), str(self.disc)],
             f"quillmark: cannot write the trace {self.top}/no/t.jsonl: No such file or directory"),
            (["--script", str(self.top / "no.txt"), str(self.disc)],
             f"quillmark: cannot read the script {self.top}/no.txt: No such file or directory"),
            (["--script", str(self.top), str(self.disc)],
             f"quillmark: cannot read the script {self.top}: Is a directory"),
        ]
        for args, first in cases:
            with self.subTest(args=args):
                r = self.run_qm(*args)
                self.assertEqual(r.returncode, 2)
                lines = r.stderr.splitlines()
                self.assertTrue(lines[0].startswith(first), r.stderr)
                self.assertLessEqual(len(lines), 2, r.stderr)
                if len(lines) == 2:
                    self.assertEqual(lines[1], TRY)

    def test_verbose_tells_each_problem_and_start_failures_reach_stderr(self):
        write_page(self.disc / "Data" / "default.qmk", "[General]\nWave=longsound.wav\nBackground=art\\a.bmp\n")
        write_page(self.disc / "Data" / "LONGSO~1.WAV", "a copy's short name")
        script = self.top / "quit.txt"
        script.write_text("wait 200\nquit\n")
        r = self.run_qm("--screen", "640x480", "--script", str(script), "-v", str(self.disc))
        self.assertEqual(r.returncode, 0, r.stderr)
        # In the check's words, with its suggestion.
        near = "longsound.wav: sound not found; the disc has LONGSO~1.WAV (use LONGSO~1.WAV)"
        self.assertIn("quillmark: " + near + "\n", r.stderr)
        self.assertIn("quillmark: art\\a.bmp: background: ", r.stderr)
        check = subprocess.run([QUILLMARK, "--check", str(self.disc)], capture_output=True, text=True)
        self.assertIn("[General] " + near + "\n", check.stdout)
        quiet = self.run_qm("--screen", "640x480", "--script", str(script), str(self.disc))
        self.assertNotIn("longsound.wav", quiet.stderr)

        # The first page that cannot open: the message box, and the same words on stderr.
        script.write_text("dialog 1\n")
        r = self.run_qm("--screen", "640x480", "--script", str(script), "--disc", str(self.disc), "nothere.qmk")
        self.assertEqual(r.returncode, 1)
        self.assertIn(f"quillmark: {self.disc}/Data/nothere.qmk was not found.", r.stderr)

    def test_verbose_and_the_check_give_one_text_for_each_reason(self):
        # A button's three pictures, each unusable for its own reason, and a
        # background the bitmap reader refuses.
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts"))
        import qmmedia
        torn = qmmedia.bmp_bytes(20, 10, [[(1, 2, 3)] * 20 for _ in range(10)])[:300]
        (self.disc / "Data" / "art" / "torn.bmp").write_bytes(torn)
        (self.disc / "Data" / "art" / "shelf.bmp").mkdir()
        write_page(self.disc / "Data" / "default.qmk",
                   "[General]\nBackground=art\\torn.bmp\nButton1=Go\n"
                   "[Go]\nX=0\nY=0\nCX=20\nCY=10\nUp=art\\lost.bmp\nDown=art\\torn.bmp\nHilite=art\\shelf.bmp\n")
        script = self.top / "quit.txt"
        script.write_text("wait 200\nquit\n")
        r = self.run_qm("--screen", "640x480", "--script", str(script), "-v", str(self.disc))
        self.assertEqual(r.returncode, 0, r.stderr)
        told = sorted(line[len("quillmark: "):] for line in r.stderr.splitlines() if line.startswith("quillmark: "))
        check = subprocess.run([QUILLMARK, "--check", str(self.disc)], capture_output=True, text=True)
        said = sorted(line.split("] ", 1)[1] for line in check.stdout.splitlines() if "] art\\" in line)
        self.assertEqual(told, said)
        self.assertEqual(len(told), 4, told)  # the background's torn.bmp and the button's three
        for words in ("up not found", "down: truncated", "hilite: access denied", "background: truncated"):
            self.assertTrue(any(words in line for line in told), (words, told))

    def test_stderr_has_no_library_noise_on_a_machine_without_sound_or_session(self):
        sys.path.insert(0, str(Path(__file__).resolve().parent.parent.parent / "scripts"))
        import qmmedia
        qmmedia.write_tone_wav(self.disc / "Data" / "tone.wav", 0.5, 440)
        write_page(self.disc / "Data" / "default.qmk", "[General]\nWave=tone.wav\n")
        script = self.top / "quit.txt"
        script.write_text("wait 500\nquit\n")
        # No sound server to reach, no runtime folder.
        silent = {"PULSE_SERVER": "unix:/nonexistent/pulse", "XDG_RUNTIME_DIR": ""}
        r = self.run_qm("--screen", "640x480", "--script", str(script), str(self.disc), env=silent)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "")
        # -v asks for everything, the libraries' words too.
        r = self.run_qm("--screen", "640x480", "--script", str(script), "-v", str(self.disc), env=silent)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("PulseAudioService", r.stderr)

    def test_help_lists_options_keys_statuses_and_environment(self):
        r = self.run_qm("--help")
        self.assertEqual(r.returncode, 0)
        for word in ("-h, --help", "-v, --verbose", "--disc PATH", "Keys:", "Ctrl+N", "Ctrl+O",
                     "Exit status:", "Environment:", "QUILLMARK_SEARCH_ROOT", "QUILLMARK_MOUNT_ROOTS"):
            self.assertIn(word, r.stdout)
        self.assertEqual(self.run_qm("-h").stdout, r.stdout)


if __name__ == "__main__":
    unittest.main()
