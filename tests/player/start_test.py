#!/usr/bin/env python3
"""The player as a person starts it from the desktop's menu or file
manager, on a real X display: failures shown in a message box as well as
on standard error; the start window with the discs mounted now and those
played before, driven by its control ids, a drop and a cancel; a disc
resumed where it was left.

usage: QUILLMARK=path/to/quillmark start_test.py
"""
import json
import os
import pty
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import QUILLMARK, SANITIZED, SANITIZER_MARKS, qmmedia
from player_test import hotspot, page
from desktop_test import DesktopSession

SLOW = 4 if SANITIZED else 1
# Pictures of the start window and the failure box, left for people to look at.
SHOTS = Path(os.environ.get("QM_SHOTS") or Path(QUILLMARK).resolve().parent / "tests" / "start_test")


def window_named(session, title):
    """A shown window whose title is `title` (under a window manager too), or None."""
    found = session.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"]).stdout.split()
    return found[0] if found else None


def write_page(path, text="[General]\n"):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\n", "\r\n").encode("cp1252"))


class StartCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qmstart-")
        self.top = Path(self.tmp.name)
        self.mounts = self.top / "run-media-user"
        self.mounts.mkdir()
        self.elsewhere = self.top / "elsewhere"
        self.elsewhere.mkdir()
        self.session = DesktopSession(window_manager=True)

    def tearDown(self):
        self.session.close()
        self.tmp.cleanup()

    def env(self, **more):
        runtime = self.top / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        e = dict(self.session.env, QUILLMARK_MOUNT_ROOTS=str(self.mounts), XDG_RUNTIME_DIR=str(runtime),
                 XDG_CONFIG_HOME=str(self.top / "config"), XDG_STATE_HOME=str(self.top / "state"),
                 XDG_CACHE_HOME=str(self.top / "cache"))
        e.update(more)
        return e

    def start(self, *args, stderr=subprocess.PIPE):
        return subprocess.Popen([QUILLMARK, *args], env=self.env(), cwd=self.elsewhere, stdout=subprocess.DEVNULL,
                                stderr=stderr, text=True)

    def finish(self, player, status):
        _, err = player.communicate(timeout=60 * SLOW)
        err = err or ""
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        self.assertEqual(player.returncode, status, err)
        return err

    def disc(self, folder, colour, pages=None):
        """A disc whose first page is a picture of one colour."""
        (folder / "Data").mkdir(parents=True, exist_ok=True)
        (folder / "Data" / "bg.bmp").write_bytes(qmmedia.bmp_bytes(160, 120, [[colour] * 160] * 120))
        for name, text in (pages or {"default.qmk": page("Background=bg.bmp\n")}).items():
            write_page(folder / "Data" / name, text)
        return folder

    def played(self, script, *args, trace_name="trace.jsonl"):
        """Runs the player under `script`; (status, stderr, trace events)."""
        (self.top / "script.txt").write_text("\n".join(script) + "\n")
        trace = self.top / trace_name
        trace.unlink(missing_ok=True)
        player = self.start("--windowed", "--script", str(self.top / "script.txt"), "--trace", str(trace), *args)
        try:
            _, err = player.communicate(timeout=90 * SLOW)
        finally:
            if player.poll() is None:
                player.kill()
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)
        events = [json.loads(line) for line in trace.read_text().splitlines()] if trace.exists() else []
        return player.returncode, err, events

    def press(self, wid, key):
        self.session.run(["xdotool", "windowactivate", "--sync", wid])
        self.session.run(["xdotool", "key", "--clearmodifiers", key])


@unittest.skipUnless(shutil.which("xdotool") and shutil.which("xorriso"), "needs xdotool and xorriso")
class FailuresShownWhereTheUserLooks(StartCase):
    def no_disc_image(self):
        src = self.top / "src"
        (src / "docs").mkdir(parents=True)
        (src / "docs" / "readme.txt").write_text("hello\n")
        iso = self.top / "holiday.iso"
        subprocess.run(["xorriso", "-as", "mkisofs", "-J", "-R", "-o", str(iso), str(src)], check=True,
                       capture_output=True)
        return iso

    def test_a_box_from_the_desktop_one_line_on_a_terminal_none_in_a_script(self):
        iso = self.no_disc_image()
        # From the desktop: standard error is no terminal; the box says the
        # same words, and the program ends once it is answered.
        player = self.start("--windowed", str(iso))
        try:
            self.session.wait_for(lambda: window_named(self.session, "Quillmark") is not None, 20)
            wid = window_named(self.session, "Quillmark")
            shot = self.top / "failure-box.png"
            self.session.run(["import", "-window", wid, str(shot)])
            self.press(wid, "Escape")  # OK
            err = self.finish(player, 2)
        finally:
            if player.poll() is None:
                player.kill()
        self.assertIn("holds no Data folder, so it is no disc this player plays", err)
        self.assertEqual(len([line for line in err.splitlines() if line.startswith("quillmark: ")]), 1, err)
        SHOTS.mkdir(parents=True, exist_ok=True)
        shutil.copy(shot, SHOTS / "failure-box.png")

        # On a terminal: the line alone, at once.
        main, secondary = pty.openpty()
        try:
            player = self.start("--windowed", str(iso), stderr=secondary)
            player.wait(timeout=30 * SLOW)
            self.assertEqual(player.returncode, 2)
            self.assertIn(b"quillmark: ", os.read(main, 4096))
        finally:
            os.close(main)
            os.close(secondary)
        # In a script run: no box either.
        script = self.top / "s.txt"
        script.write_text("quit\n")
        player = self.start("--script", str(script), str(iso))
        self.finish(player, 2)
        self.assertIsNone(window_named(self.session, "Quillmark"))

        # The box offers the start window; closing that ends with status 1.
        trace = self.top / "offer.jsonl"
        player = self.start("--windowed", "--trace", str(trace), str(iso))
        try:
            self.session.wait_for(lambda: window_named(self.session, "Quillmark") is not None, 20)
            self.press(window_named(self.session, "Quillmark"), "Return")  # "Choose Another Disc…"
            self.session.wait_for(lambda: trace.exists() and '"result":"open"' in trace.read_text(), 20)
            self.session.wait_for(lambda: window_named(self.session, "Quillmark") is not None, 20)
            self.press(window_named(self.session, "Quillmark"), "Escape")
            self.finish(player, 1)
        finally:
            if player.poll() is None:
                player.kill()


def dialogs(events, title="Quillmark"):
    return [e["result"] for e in events if e["ev"] == "dialog" and e["title"] == title]


def opened(events):
    return [Path(e["path"]) for e in events if e["ev"] == "open"]


class TheStartWindow(StartCase):
    def test_mounted_and_played_discs_chosen_dropped_and_cancelled(self):
        cd1 = self.disc(self.mounts / "MUSEUM_1", (200, 40, 40))
        cd2 = self.disc(self.mounts / "ATLAS", (40, 160, 60))
        loose = self.disc(self.top / "loose" / "Guide", (40, 60, 200))
        shots = SHOTS
        shots.mkdir(parents=True, exist_ok=True)

        # Several mounted: the window lists them; one is chosen by its path.
        code, err, events = self.played([f"dialog 1000 {cd2}", f"snapshot {shots / 'start-mounted.png'}",
                                         "dialog 1", "wait 200", "quit"])
        self.assertEqual(code, 0, err)
        self.assertEqual(dialogs(events), ["open", "ok"])
        self.assertEqual(opened(events)[0], cd2 / "Data" / "default.qmk")
        self.assertTrue((shots / "start-mounted.png").exists())

        # A drop: a folder that is no disc is refused in a box (OK: 1), the
        # disc's own page file is played.
        code, err, events = self.played([f"drop {self.top / 'loose'}", "dialog 1",
                                         f"drop {loose / 'Data' / 'default.qmk'}", "wait 200", "quit"])
        self.assertEqual(code, 0, err)
        self.assertEqual([e["caption"] for e in events if e["ev"] == "message"], ["Quillmark"])
        self.assertIn("is not a disc", next(e["text"] for e in events if e["ev"] == "message"))
        self.assertEqual(opened(events)[0], loose / "Data" / "default.qmk")

        # Cancel, or closing the window: status 1, nothing played.
        for script in (["dialog 2"], ["quit"], ["key Escape"]):
            with self.subTest(script=script):
                code, err, events = self.played(script)
                self.assertEqual(code, 1, err)
                self.assertEqual(dialogs(events), ["open", "cancel"])
                self.assertEqual(opened(events), [])
                self.assertEqual(events[-1], {"ev": "exit", "t": events[-1]["t"], "reason": "close", "status": 1})

        # Nothing mounted: the discs played before are offered, with the
        # one no longer there shown as such; "Open disc folder…" plays
        # another.
        shutil.move(str(cd2), str(self.top / "ATLAS"))
        shutil.rmtree(cd1)
        code, err, events = self.played([f"snapshot {shots / 'start-played.png'}", "dialog 1001",
                                         f"dialog fileNameEdit {self.top / 'ATLAS'}", "dialog 1", "wait 200", "quit"])
        self.assertEqual(code, 0, err)
        self.assertEqual(dialogs(events, "Open Disc Folder"), ["open", "ok"])
        self.assertEqual(opened(events)[0], self.top / "ATLAS" / "Data" / "default.qmk")
        played = (self.top / "state" / "quillmark" / "played.ini").read_text()
        for disc in (cd2, loose, self.top / "ATLAS"):
            self.assertIn(str(disc.name), played)
        # Kept in the state folder alone, not among the settings.
        self.assertNotIn("lastPlayed", "".join(p.read_text() for p in (self.top / "config").rglob("*") if p.is_file()))


def settings_keys(path):
    """{section: [keys]} of a settings file as Qt writes it, {} when there is none."""
    keys, section = {}, None
    if path.exists():
        for line in path.read_text().splitlines():
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                keys.setdefault(section, [])
            elif "=" in line:
                keys[section].append(line.split("=", 1)[0])
    return keys


class FilePrompts(StartCase):
    def test_the_settings_files_hold_only_their_keys_after_every_prompt(self):
        disc = self.disc(self.elsewhere / "GUIDE", (90, 90, 90),
                         {"default.qmk": page("", hotspot("Setup", "GotoSetup"), buttons=["Setup"])})
        # Nothing mounted: the start window, its two prompts; then the
        # player's Ctrl+O prompt and the Select Browser dialog's "Browse...".
        code, err, events = self.played([
            "dialog 1002", "dialog 2",
            "dialog 1001", f"dialog fileNameEdit {disc}", "dialog 1", "wait 200",
            "key Ctrl+O", "dialog 2",
            "click Setup", "dialog 3", "dialog 2", "dialog 1000", "dialog 1", "wait 100", "quit"])
        self.assertEqual(code, 0, err)
        for title, results in (("Open Disc Image", ["open", "cancel"]), ("Open Disc Folder", ["open", "ok"]),
                               ("Open", ["open", "cancel"]), ("Find Browser...", ["open", "cancel"]),
                               ("Select Browser", ["open", "ok"])):
            self.assertEqual(dialogs(events, title), results, title)
        config = self.top / "config"
        recent = settings_keys(config / "Local AppWizard-Generated Applications" / "CD Browser.conf")
        self.assertEqual(list(recent), ["Recent%20File%20List"])
        self.assertLessEqual(set(recent["Recent%20File%20List"]), {"File1", "File2", "File3", "File4"})
        self.assertEqual(settings_keys(config / "Velmora" / "Browser.conf"), {"General": ["BrowserPath"]})
        # The prompts' own last folder and history are Qt's, in the file every
        # Qt program shares; nothing else is written.
        written = {str(p.relative_to(config)) for p in config.rglob("*") if p.is_file()}
        self.assertLessEqual(written, {"Local AppWizard-Generated Applications/CD Browser.conf",
                                       "Velmora/Browser.conf", "QtProject.conf"})
        self.assertLessEqual(set(settings_keys(config / "QtProject.conf")), {"FileDialog"})


class Resume(StartCase):
    def test_the_page_and_history_come_back(self):
        pages = {
            "default.qmk": page("", hotspot("Go", "two.qmk"), buttons=["Go"]),
            "two.qmk": page("", hotspot("Go", "three.qmk"), buttons=["Go"]),
            "three.qmk": page("", hotspot("Back", "GoBack"), buttons=["Back"]),
        }
        disc = self.disc(self.mounts / "STORY", (90, 90, 90), pages)
        code, err, events = self.played(["click Go", "wait 100", "click Go", "wait 100", "quit"], "--disc", str(disc))
        self.assertEqual(code, 0, err)
        self.assertEqual(opened(events)[-1].name, "three.qmk")
        # --resume: the third page, and GoBack leads to the second.
        code, err, events = self.played(["wait 100", "click Back", "wait 100", "quit"], "--resume", "--disc",
                                        str(disc))
        self.assertEqual(code, 0, err)
        self.assertEqual([p.name for p in opened(events)], ["three.qmk", "two.qmk"])
        first = next(e for e in events if e["ev"] == "open")
        self.assertEqual(first["history"], ["three.qmk", "two.qmk", "default.qmk"])
        # The start window's Resume does the same; Play starts at the first page.
        self.disc(self.mounts / "OTHER", (10, 10, 10))  # two mounted: the window asks
        for button, want in (("1003", "two.qmk"), ("1", "default.qmk")):
            with self.subTest(button=button):
                code, err, events = self.played([f"dialog 1000 {disc}", f"dialog {button}", "wait 100", "quit"])
                self.assertEqual(code, 0, err)
                self.assertEqual(opened(events)[0].name, want)

    def test_the_idle_reset_opens_the_first_page_not_the_resumed_one(self):
        pages = {
            "default.qmk": page("", hotspot("Go", "two.qmk"), buttons=["Go"]),
            "two.qmk": page(""),
        }
        disc = self.disc(self.mounts / "KIOSK", (90, 90, 90), pages)
        code, err, _ = self.played(["click Go", "wait 100", "quit"], "--disc", str(disc))
        self.assertEqual(code, 0, err)
        code, err, events = self.played(["wait 1600", "quit"], "--resume", "--idle-reset", "1", "--disc", str(disc))
        self.assertEqual(code, 0, err)
        opens = [(e["name"], e["history"]) for e in events if e["ev"] == "open"]
        self.assertEqual(opens, [("two.qmk", ["two.qmk", "default.qmk"]), ("default.qmk", ["default.qmk"])])


if __name__ == "__main__":
    unittest.main()
