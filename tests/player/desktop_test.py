#!/usr/bin/env python3
"""The player on a real X display with what a desktop brings: under a
window manager, full screen is the desktop's full-screen state and the
window is decorated with its title bar on screen; with an accessibility
bus, a screen reader finds the page, its buttons by what they do and the
text of its panels; on a 4K screen, where the page is drawn four times
larger, the dialogs are the desktop's, pixel for pixel.

usage: QUILLMARK=path/to/quillmark desktop_test.py
"""
import json
import os
import subprocess
import time
import unittest
from pathlib import Path

from harness import QUILLMARK, SANITIZED, SANITIZER_MARKS, Disc, picture, qmmedia
from player_test import hotspot, page

HERE = Path(__file__).resolve().parent
SLOW = 4 if SANITIZED else 1
DESKTOP_ID = "org.quillmark.Quillmark"


def start_with_fd(cmd, env=None):
    """Starts `cmd`, which writes one line to the descriptor it is handed
    (its display or bus address); returns the process and that line."""
    read, write = os.pipe()
    proc = subprocess.Popen([part.replace("{fd}", str(write)) for part in cmd], pass_fds=(write,), env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        line = f.readline().strip()
    return proc, line


class DesktopSession:
    """An X display of its own, and on request a window manager and a
    session bus (on which the accessibility bus is started on demand)."""

    def __init__(self, window_manager=False, bus=False, screen="1024x768"):
        self.procs = []
        xvfb, number = start_with_fd(["Xvfb", "-displayfd", "{fd}", "-screen", "0", f"{screen}x24",
                                      "-nolisten", "tcp"])
        self.procs.append(xvfb)
        self.env = dict(os.environ, DISPLAY=":" + number)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if bus:
            daemon, address = start_with_fd(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"])
            self.procs.append(daemon)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if window_manager:
            self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            self.wait_for(lambda: "window id" in self.xprop("-root", "_NET_SUPPORTING_WM_CHECK"))

    def close(self):
        for p in reversed(self.procs):
            p.kill()
            p.wait()

    def run(self, cmd, **kw):
        return subprocess.run(cmd, env=self.env, capture_output=True, text=True, **kw)

    def xprop(self, *args):
        return self.run(["xprop", *args]).stdout

    @staticmethod
    def wait_for(condition, seconds=10):
        deadline = time.monotonic() + seconds * SLOW
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.05)
        raise AssertionError("timed out")


class Trace:
    """The player's trace as it is written."""

    def __init__(self, path):
        self.path = path

    def events(self):
        if not self.path.exists():
            return []
        out = []
        for line in self.path.read_text(encoding="utf-8").splitlines():
            try:
                out.append(json.loads(line))
            except ValueError:
                break  # a line still being written
        return out

    def count(self, ev, **match):
        return sum(1 for e in self.events() if e.get("ev") == ev and all(e.get(k) == v for k, v in match.items()))


class DesktopCase(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()
        self.work = Path(self.disc.tmp.name)
        self.trace = Trace(self.work / "trace.jsonl")

    def tearDown(self):
        self.disc.cleanup()

    def start(self, session, script, args=()):
        (self.work / "script.txt").write_text("\n".join(script) + "\n")
        env = dict(session.env, XDG_CONFIG_HOME=str(self.disc.home / "config"),
                   XDG_STATE_HOME=str(self.disc.home / "state"))
        runtime = self.work / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = str(runtime)
        return subprocess.Popen([QUILLMARK, "--disc", str(self.disc.root), "--trace", str(self.trace.path),
                                 "--script", str(self.work / "script.txt"), *args],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def finish(self, player):
        _, stderr = player.communicate(timeout=60 * SLOW)
        self.assertEqual(player.returncode, 0, stderr)
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, stderr)


def window_of(session, wm_class):
    """The managed top-level window whose class is `wm_class`, or None."""
    listing = session.xprop("-root", "_NET_CLIENT_LIST")
    if "#" not in listing:
        return None
    for wid in listing.split("#", 1)[1].replace(",", " ").split():
        if f'"{wm_class}"' in session.xprop("-id", wid, "WM_CLASS"):
            return wid
    return None


def geometry(session, wid):
    """(x, y, width, height) of a window's client area on the screen."""
    info = session.run(["xwininfo", "-id", wid]).stdout
    values = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]))


class UnderAWindowManager(DesktopCase):
    def test_full_screen_is_the_desktops_state_and_windowed_is_decorated_on_screen(self):
        self.disc.file("Data/bg.bmp", qmmedia.bmp_bytes(400, 300, [[(20, 40, 60)] * 400] * 300))
        self.disc.page("default.qmk", page("Background=bg.bmp\n"))
        session = DesktopSession(window_manager=True)
        try:
            # The script waits; the test looks at the window meanwhile and
            # lets it go on by the trace.
            phase = f"wait {8000 * SLOW}"  # long enough to be seen on a busy machine
            player = self.start(session, [phase, "key F11", phase, "key F11", phase, "quit"])
            try:
                # The frame may be a new X window after each change: it is
                # looked up anew each time.
                def state():
                    wid = window_of(session, DESKTOP_ID)
                    if not wid:
                        return None
                    try:
                        return session.xprop("-id", wid, "_NET_WM_STATE"), geometry(session, wid), wid
                    except (KeyError, ValueError):
                        return None  # gone in between

                def full():
                    s = state()
                    return s and "_NET_WM_STATE_FULLSCREEN" in s[0] and s[1] == (0, 0, 1024, 768)

                session.wait_for(lambda: self.trace.count("open") and full())
                # Known to docks by its desktop entry: the class is the desktop id.
                self.assertEqual(session.xprop("-id", state()[2], "WM_CLASS").split("=", 1)[1].strip(),
                                 f'"quillmark", "{DESKTOP_ID}"')
                session.wait_for(lambda: self.trace.count("window", mode="windowed"))
                # The page with its frame's edge, at the scale: 2 here.
                k = next(e["factor"] for e in self.trace.events() if e["ev"] == "scale")
                self.assertEqual(k, 2)
                session.wait_for(lambda: (s := state()) and "FULLSCREEN" not in s[0]
                                 and s[1][2:] == (404 * k, 304 * k))
                _, (x, y, w, h), wid = state()
                left, right, top, bottom = (int(v) for v in session.xprop("-id", wid, "_NET_FRAME_EXTENTS")
                                            .split("=")[1].split(","))
                self.assertGreater(top, 0)  # a title bar
                self.assertGreaterEqual(y - top, 0)  # on the screen
                self.assertEqual((x, y), ((1024 - w) // 2, (768 - h) // 2))  # centred
                session.wait_for(lambda: self.trace.count("window", mode="full") and full())
            finally:
                self.finish(player)
        finally:
            session.close()


def window_named(session, title):
    """The shown top-level window whose title is `title`, or None."""
    for line in session.run(["xwininfo", "-root", "-children"]).stdout.splitlines():
        parts = line.split()
        if len(parts) > 1 and parts[0].startswith("0x") and f' "{title}": ' in line:
            if "IsViewable" in session.run(["xwininfo", "-id", parts[0]]).stdout:
                return parts[0]
    return None


def capture(session, wid, path):
    """The window's pixels as they are on the screen, or None once it is gone."""
    if session.run(["import", "-window", wid, str(path)]).returncode != 0:
        return None
    try:
        return picture(path)
    except subprocess.CalledProcessError:
        return None


class DialogsAtAnyFactor(DesktopCase):
    """The page's factor is the view's alone: the dialogs of a page drawn at
    four times its size are those of a page drawn at its own."""

    DIALOGS = ("Select Browser", "Open", "CD Browser")

    def shots(self, session, args, reference=None):
        """Each dialog's pixels, from a run of the player with `args`. Without
        `reference`, once three shots in a row are the same (a busy machine
        paints a new window in steps); with it, the first shot that equals it
        (a text cursor blinks), else the last."""
        phase = f"wait {4000 * SLOW}"
        # The Select Browser dialog; the file prompt, where a page outside
        # the Data folder is chosen; the message box saying it is not there.
        script = ["click Setup", phase, "dialog 2",
                  "key Ctrl+O", phase, "dialog fileNameEdit readme.qmk", "dialog 1",
                  phase, "dialog 1", "quit"]
        player = self.start(session, script, args)
        found = {}
        done = False
        try:
            for title in self.DIALOGS:
                session.wait_for(lambda: window_named(session, title) is not None)
                wid = window_named(session, title)
                last = None
                same = 0
                deadline = time.monotonic() + 3 * SLOW  # within the script's phase
                while time.monotonic() < deadline:
                    time.sleep(0.1)
                    shot = capture(session, wid, self.work / "shot.png")
                    if shot is None:
                        break
                    same = same + 1 if shot == last else 0
                    last = shot
                    if reference is None and same == 2:
                        break
                    if reference is not None and shot == reference[title]:
                        break
                found[title] = last
                session.wait_for(lambda: window_named(session, title) is None)
            done = True
        finally:
            if done:
                self.finish(player)
            else:
                player.kill()
                player.communicate()
        return found

    def test_the_dialogs_at_factor_four_are_those_at_factor_one(self):
        self.disc.file("Data/bg.bmp", qmmedia.bmp_bytes(640, 480, [[(20, 40, 60)] * 640] * 480))
        self.disc.page("default.qmk", page("Background=bg.bmp\n", hotspot("Setup", "GotoSetup", x=10, y=10),
                                           buttons=["Setup"]))
        self.disc.file("readme.qmk", b"[General]\r\n")
        session = DesktopSession(screen="3840x2160")
        try:
            plain = self.shots(session, ["--scale", "none"])
            scaled = self.shots(session, [], reference=plain)
        finally:
            session.close()
        factors = [e["factor"] for e in self.trace.events() if e["ev"] == "scale"]
        self.assertEqual(factors, [4])  # the second run's trace
        for title in self.DIALOGS:
            with self.subTest(dialog=title):
                self.assertIsNotNone(plain[title])
                self.assertIsNotNone(scaled[title])
                self.assertEqual(scaled[title][:2], plain[title][:2])
                self.assertTrue(scaled[title] == plain[title], "the pixels differ")


class ScreenReader(DesktopCase):
    def test_the_page_its_buttons_and_its_text_are_read_over_the_accessibility_bus(self):
        self.disc.page("default.qmk", page(
            "Text1=Notes\n",
            hotspot("Tour", "tour\\page1.qmk", x=10, y=10),
            hotspot("Out", "Exit", x=10, y=40),
            hotspot("Away", "Back", x=10, y=70),
            "[Notes]\nX=100\nY=10\nCX=200\nCY=100\nPath=notes.txt\n",
            buttons=["Tour", "Out", "Away"]))
        self.disc.file("Data/notes.txt", "Caf\xe9 notes: the disc's own text.".encode("cp1252"))
        session = DesktopSession(bus=True)
        try:
            # As a screen reader does: it turns the desktop's accessibility
            # on, and programs started after that show their tree.
            switched = session.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                    "string:IsEnabled", "variant:boolean:true"])
            self.assertEqual(switched.returncode, 0, switched.stderr)
            player = self.start(session, [f"wait {30000 * SLOW}", "quit"], args=["--screen", "640x480"])
            try:
                session.wait_for(lambda: self.trace.count("open"))
                tree = session.run(["/usr/bin/python3", str(HERE / "atspi_tree.py"), DESKTOP_ID, str(10 * SLOW)],
                                   timeout=30 * SLOW)
                self.assertEqual(tree.returncode, 0, tree.stderr)
                nodes = [json.loads(line) for line in tree.stdout.splitlines()]
            finally:
                player.kill()
                player.communicate()
        finally:
            session.close()
        buttons = [n["name"] for n in nodes if n["role"] == "push button"]
        self.assertEqual(buttons, ["tour\\page1", "Exit", "Back"])
        self.assertIn("default", [n["name"] for n in nodes])  # the page, by its name
        texts = [n.get("text", "") for n in nodes]
        self.assertIn("Caf\xe9 notes: the disc's own text.", texts)


if __name__ == "__main__":
    unittest.main(verbosity=2)
