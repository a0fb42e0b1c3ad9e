#!/usr/bin/env python3
"""Seeded random scripts against a few varied discs.

Whatever a script does, the player must end by itself in bounded time with
status 0 or 3, its trace must end with its one `exit` event, no sanitizer may
report, and the disc must be left byte for byte as it was. A script error
(status 3) is a fair ending when the command did not apply, not when a
dialog the player opened lacks its OK or Cancel control.

usage: QUILLMARK=path/to/quillmark soak_test.py
  QM_SOAK_SEEDS=N     seeds 1..N (default 5)
  QM_SOAK_SECONDS=T   keep taking further seeds until T seconds have passed
  QM_SOAK_SEED=S      only seed S (to replay a failure)
  QM_SOAK_KEEP=DIR    keep each failing seed's script and trace in DIR
  QM_SOAK_COMMANDS=N  scripts of N commands (default 300, 120 under the
                      sanitizers). Beyond 1,000 a script avoids what would
                      end the program before its last command, and the
                      player's resident memory must stay flat: from the
                      1,000th command to the last it grows by at most 5 %
                      (told, not held to it, under the sanitizers).
"""
import hashlib
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from harness import SANITIZED, Disc, qmmedia, resident_kb, run_player

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import make_movies  # noqa: E402

FAKE = str(Path(__file__).resolve().parents[1] / "fixtures" / "browser" / "fake-browser")
DEFAULT_BROWSER = "(Default Browser)"
# Under the sanitizers everything runs several times slower: shorter
# scripts, the same checks.
SHORT_COMMANDS = 120 if SANITIZED else 300
COMMANDS = int(os.environ.get("QM_SOAK_COMMANDS", SHORT_COMMANDS))
# Long runs keep going to their last command and have their memory watched
# from this command on.
LONG = COMMANDS > 1000
MEMORY_MARK = 1000
MEMORY_GROWTH = 1.05
RUN_TIMEOUT = (600 if SANITIZED else 120) * max(1, COMMANDS // SHORT_COMMANDS)
MOVIE_SECONDS = 0.5

# Free view points: every hot spot of every page sits in the left column
# (page x 0..100), which never reaches x 600 of the 801-pixel view.
FREE_X = (610, 795)


# --- discs -----------------------------------------------------------------

class Button:
    def __init__(self, section, target="", often=1.0, **keys):
        # often: how likely a script that picked it goes on to click it
        self.section, self.target, self.keys, self.often = section, target, keys, often


class Page:
    """A page as the script generator sees it, and the text it is made of."""

    def __init__(self, name, buttons, general="", sections="", timed=None, autoclose=None):
        self.name, self.buttons, self.general, self.sections = name, buttons, general, sections
        self.timed = timed          # (ms until surely done, target) of a movie end action
        self.autoclose = autoclose  # ms until the program surely ends

    def text(self):
        g = "[General]\n" + self.general
        body = ""
        for i, b in enumerate(self.buttons, 1):
            g += f"Button{i}={b.section}\n"
        seen = set()
        for i, b in enumerate(self.buttons):
            if b.section in seen:  # a section listed twice is written once
                continue
            seen.add(b.section)
            body += f"[{b.section}]\nX=0\nY={i * 30}\nCX=100\nCY=24\n"
            if b.target:
                body += f"target={b.target}\n"
            body += "".join(f"{k}={v}\n" for k, v in b.keys.items())
        return g + "\n" + body + self.sections


def common(home="default.qmk"):
    # Every page has these two, so a script that lost track of the page can
    # still find its way.
    return [Button("Home", home), Button("Back", "GoBack")]


def movie(section, path, is_avi, x=300, y=100, **keys):
    return (f"[{section}]\nIsAVI={1 if is_avi else 0}\nX={x}\nY={y}\nCX=160\nCY=120\nPath={path}\n"
            + "".join(f"{k}={v}\n" for k, v in keys.items()))


def text_panel(section, path, x=300, y=300):
    return f"[{section}]\nX={x}\nY={y}\nCX=200\nCY=120\nPath={path}\n"


class SoakDisc:
    """A disc, its pages as the generator sees them, and what may fail."""

    def __init__(self, name, pages, renames=None, missing=()):
        self.name = name
        self.pages = {p.name.lower(): p for p in pages}
        self.renames = {k.lower(): v for k, v in (renames or {}).items()}
        self.missing = {m.lower() for m in missing}
        self.disc = Disc()

    def resolve(self, target):
        return self.renames.get(target.lower(), target)

    def write(self):
        for p in self.pages.values():
            self.disc.page(p.name, p.text())


def long_text(lines):
    return "".join(f"Line {i}: the notes of this page go on and on.\r\n" for i in range(lines)).encode("cp1252")


def catalogue(movies):
    d = SoakDisc("catalogue", [
        Page("default.qmk", common() + [
            Button("Tall", "tall.qmk", bookmark=2, Up="up.bmp", Down="down.bmp", Hilite="hi.bmp"),
            Button("Avi", "avi.qmk", often=0.5), Button("Qt", "qt.qmk"), Button("Wide", "wide.qmk"),
            Button("Web", "GotoInternet", URL="http://example.com/a b?x=1"),
            Button("Setup", "GotoSetup"),
            Button("Run", "tall.qmk", run="\\prog\\hello.sh"),
            Button("NoRun", run="\\prog\\nothere.sh"),
            Button("Missing", "missing.qmk"),
            Button("Pending", "plain.qmk", bookmark=3),
            Button("Auto", "auto.qmk", often=0.2),
            Button("Bye", "Exit", often=0.1),
        ], general="Background=bg.bmp\nWave=theme.wav\nLoop=1\nText1=Notes\n",
            sections=text_panel("Notes", "notes.txt")),
        Page("tall.qmk", common() + [
            Button("Top", bookmark=1), Button("Mid", bookmark=3), Button("Nine", bookmark=9),
            Button("Wide", "wide.qmk", bookmark=2),
        ], general="Background=tall.bmp\nBookMark1=0\nBookMark2=480\nBookMark3=900\nText1=Long\n",
            sections=text_panel("Long", "notes.txt", y=1000)),
        Page("wide.qmk", common() + [Button("Top", bookmark=1), Button("Tall", "tall.qmk", bookmark=3)],
             general="Background=wide.bmp\nBookMark1=0\nBookMark2=300\nWave=theme.wav\nLoop=0\n"),
        Page("plain.qmk", common() + [Button("Tall", "tall.qmk")]),
        # The movie's window after 1 s, its 0.5 s, the end seen on a tick,
        # then 1 s before tall.qmk opens.
        Page("avi.qmk", common(), general="Movie1=M\nText1=Notes\n",
             sections=movie("M", "cinepak_pcm.avi", True, WaitBefore=1, WaitAfter=1, target="tall.qmk")
             + text_panel("Notes", "notes.txt"),
             timed=(5500, "tall.qmk")),
        Page("qt.qmk", common(), general="Movie1=M\nMovie2=L\n",
             sections=movie("M", "qtrle_ima.mov", False, target="GoBack")
             + movie("L", "cinepak_pcm.mov", False, y=250, Loop=1),
             timed=(3000, "GoBack")),
        Page("auto.qmk", common(), general="AutoClose=2\n", autoclose=3500),
    ], missing=["missing.qmk"])
    f = d.disc
    f.bmp("Data/bg.bmp", 640, 480, (20, 90, 40))
    f.bmp("Data/tall.bmp", 640, 1400, (40, 40, 90))
    f.bmp("Data/wide.bmp", 1400, 500, (90, 40, 40))
    for name, colour in (("up", (200, 200, 0)), ("down", (0, 200, 200)), ("hi", (200, 0, 200))):
        f.bmp(f"Data/{name}.bmp", 100, 24, colour)
    qmmedia.write_tone_wav(f.root / "Data" / "theme.wav", 1.0, 440)
    f.file("Data/notes.txt", long_text(80))
    f.file("prog/hello.sh", b"#!/bin/sh\nexit 0\n")
    for m in ("cinepak_pcm.avi", "qtrle_ima.mov", "cinepak_pcm.mov"):
        f.file("Data/" + m, (movies / m).read_bytes())
    d.write()
    return d


def museum(movies):
    d = SoakDisc("museum", [
        Page("default.qmk", common() + [
            Button("Enter", "Hall"), Button("Gallery", "rooms\\gallery.qmk"),
            Button("Web", "GotoInternet", URL="\\html\\index.htm", target2="GoBack"),
            Button("Web2", "GotoInternet", URL="http://example.com/b", target2="GotoSetup"),
            Button("Setup", "GotoSetup"), Button("Leave", "Leave", often=0.1),
            Button("Finale", "rooms\\finale.qmk", often=0.3),
            Button("Missing", "rooms\\nothere.qmk"),
        ], general="Text1=Hello\n", sections=text_panel("Hello", "hello.txt")),
        Page("rooms\\hall.qmk", common() + [
            Button("Room", "rooms\\gallery.qmk", bookmark=1), Button("Room", "rooms\\gallery.qmk", bookmark=1),
            Button("Gallery", "Gallery"),
        ], general="Background=hall.bmp\nWave=hum.wav\nLoop=0\nText1=Label\nBookMark1=200\n",
            sections=text_panel("Label", "label.txt")),
        Page("rooms\\gallery.qmk", common() + [Button("Hall", "Hall")],
             general="Movie1=A\nMovie2=Q\nBookMark1=0\n",
             sections=movie("A", "nothere.avi", True, target="Exit") + movie("Q", "cinepak.mov", False, y=250,
                                                                              CloseAfter=1)),
        Page("rooms\\finale.qmk", common(), general="Movie1=M\n",
             sections=movie("M", "finale.mov", False, WaitBefore=1, target="Exit"),
             timed=(5000, "Exit")),
    ], renames={"Hall": "rooms\\hall.qmk", "Gallery": "rooms\\gallery.qmk", "Leave": "Exit"},
        missing=["rooms\\nothere.qmk"])
    f = d.disc
    f.file("Data/commands.ini", b"[Hall]\r\ntarget=rooms\\hall.qmk\r\n[Gallery]\r\ntarget=rooms\\gallery.qmk\r\n"
                                b"[Leave]\r\ntarget=Exit\r\n")
    f.file("Data/hello.txt", long_text(5))
    f.bmp("Data/rooms/hall.bmp", 1000, 800, (120, 100, 60))
    f.file("Data/rooms/label.txt", long_text(30))
    qmmedia.write_tone_wav(f.root / "Data" / "rooms" / "hum.wav", 0.5, 220, bits=8)
    f.file("Data/rooms/cinepak.mov", (movies / "cinepak_pcm.mov").read_bytes())
    f.file("Data/rooms/finale.mov", (movies / "qtrle_ima.mov").read_bytes())
    f.file("HTML/INDEX.HTM", b"<html></html>")
    d.write()
    return d


def oddities(movies):
    d = SoakDisc("oddities", [
        Page("default.qmk", common() + [
            Button("Empty", "empty.qmk", often=0.15), Button("Blank", "blank.qmk"), Button("Same", "DEFAULT.QMK"),
            Button("Self", "default.qmk", bookmark=9), Button("Setup", "GotoSetup"), Button("NoURL", "GotoInternet"),
            Button("Web", "GotoInternet", URL="http://example.com/c", target2="GotoInternet"),
            Button("Loop", "loop.qmk"),
        ], general="Background=small.bmp\nText1=None\n", sections=text_panel("None", "nothere.txt")),
        Page("empty.qmk", []),
        Page("blank.qmk", common()),
        Page("loop.qmk", common(), general="Movie1=M\nAutoClose=3\n",
             sections=movie("M", "loop.avi", True, Loop=1, CloseAfter=1, target="Exit"), autoclose=4500),
    ])
    f = d.disc
    f.bmp("Data/small.bmp", 64, 48, (1, 2, 3))
    f.file("Data/loop.avi", (movies / "cinepak_pcm.avi").read_bytes())
    d.write()
    # An empty page: no sections at all.
    f.page("empty.qmk", "")
    return d


# --- the read-only disc and its hash ---------------------------------------

def tree_hash(root):
    h = hashlib.sha256()
    for p in sorted(root.rglob("*")):
        rel = str(p.relative_to(root))
        if p.is_symlink():
            h.update(b"L" + rel.encode() + os.readlink(p).encode())
        elif p.is_dir():
            h.update(b"D" + rel.encode())
        else:
            h.update(b"F" + rel.encode() + hashlib.sha256(p.read_bytes()).digest())
        h.update(oct(stat.S_IMODE(p.lstat().st_mode)).encode())
    return h.hexdigest()


def make_read_only(root):
    for p in root.rglob("*"):
        if p.is_file():
            p.chmod(0o555 if p.suffix == ".sh" else 0o444)
    for p in sorted((p for p in root.rglob("*") if p.is_dir()), key=lambda p: -len(p.parts)):
        p.chmod(0o555)
    root.chmod(0o555)


def make_writable(root):
    root.chmod(0o755)
    for p in root.rglob("*"):
        if p.is_dir():
            p.chmod(0o755)


# --- the script generator --------------------------------------------------

class Generator:
    """Writes a script of mostly applicable commands by following the disc
    as the player should: the page on screen, its history, the dialogs."""

    def __init__(self, rng, disc, choice, search_tree, shots, endless=False):
        self.rng, self.disc, self.choice = rng, disc, choice
        # Nothing that ends the program before the script's last command.
        self.endless = endless
        self.search_tree, self.shots = search_tree, shots
        self.lines = []
        self.model = []
        self.page = "default.qmk"   # None: not known; "" : emptied
        self.history = ["default.qmk"]
        self.history_known = True
        self.volatile = False       # a timed action may have happened
        self.clock = 0              # ms of waits on the current page
        self.deadline = None        # ms left until AutoClose surely ended it
        self.ended = False
        self.dialogs = []           # what is open, innermost last
        self.pending = []           # what happens once the dialogs close
        self.url = ""               # the address the last button with one set
        # Buttons of the page on screen whose target their target2 took
        # over (a GotoInternet click keeps it), by (section, nth).
        self.kept = {}

    # what the generator believes
    def current(self):
        return self.disc.pages.get(self.page.lower()) if self.page else None

    def emit(self, line):
        self.lines.append(line)
        # What the generator believes after each command, for a failing
        # seed's record (QM_SOAK_KEEP).
        self.model.append(f"{len(self.lines)}: {line}  -> page {self.page}, history {self.history[:4]}"
                          + ("" if self.history_known else " (not known)") + (" volatile" if self.volatile else "")
                          + (f", dialogs {[d['kind'] for d in self.dialogs]}" if self.dialogs else ""))

    def wait(self, ms):
        self.emit(f"wait {ms}")
        self.clock += ms
        if self.deadline is not None:
            self.deadline -= ms
            if self.deadline <= 0:
                self.ended = True
        p = self.current()
        if p and p.timed and self.volatile and self.clock >= p.timed[0] and not self.dialogs:
            # The movie's end acts once; then the page is known again.
            self.volatile = False
            self.follow(p.timed[1])

    def enter(self, name):
        if name is None or self.page is None or name.lower() != self.page.lower():
            self.kept = {}  # a page loaded anew: its buttons as the file says
        self.page = name
        self.clock = 0
        p = self.current()
        self.volatile = bool(p and p.timed)
        if p and p.autoclose and self.deadline is None:
            self.deadline = p.autoclose
        # Let the movie end and act. A long run always does: a script that
        # went on before the end would no longer know where the player is.
        if p and p.timed and (self.endless or self.rng.random() < 0.6):
            self.wait(p.timed[0] * (2 if SANITIZED else 1) if self.endless else p.timed[0])

    def follow(self, target):
        """A page target, as a click or a movie end follows it."""
        t = self.disc.resolve(target)
        low = t.lower()
        if low == "exit":
            self.ended = True
        elif low == "goback":
            if len(self.history) > 1:
                self.history.pop(0)
                back = self.history[0]
                if not self.history_known:
                    self.enter(None)
                elif back.lower() in self.disc.missing:
                    self.open_dialog("message")  # it fails again; the page stays
                else:
                    self.enter(back)
            elif not self.history_known:
                self.enter(None)
        elif low in self.disc.missing:
            # In the history, though the page on screen stays.
            self.history.insert(0, t)
            self.open_dialog("message")
        elif low in self.disc.pages:
            self.history.insert(0, self.disc.pages[low].name)
            self.enter(self.disc.pages[low].name)
        elif low == "gotosetup":
            self.open_dialog("select", flow="setup")
        elif low == "gotointernet":
            if self.url:
                self.launch()
        else:
            raise AssertionError("the generator does not know " + target)

    def ends_run(self, target, seen=()):
        """Whether following `target` ends the program or leaves a page
        without buttons: at once, by its AutoClose or by its movie's end."""
        t = self.disc.resolve(target).lower()
        if t == "exit":
            return True
        p = self.disc.pages.get(t)
        if p is None:
            return False
        if p.autoclose or not p.buttons:
            return True
        return bool(p.timed) and t not in seen and self.ends_run(p.timed[1], seen + (t,))

    def back_fails_after(self, target):
        """Whether `target` is a page whose movie's end goes back to a page
        that is missing: the end is handled again on every tick while the
        page stays, so where the player stands depends on the moment."""
        p = self.disc.pages.get(self.disc.resolve(target).lower())
        if not p or not p.timed or self.disc.resolve(p.timed[1]).lower() != "goback":
            return False
        return self.history[0].lower() in self.disc.missing

    # the browser
    def launch(self, then=None):
        """GotoInternet with an address: the launch loop of the player."""
        if then:
            self.pending.append(then)
        # The loop works on its own copy: only a browser that started is stored.
        if not self.choice:
            self.open_dialog("select", flow="internet")
        else:
            self.attempt(self.choice)

    def attempt(self, choice):
        if choice == DEFAULT_BROWSER or not os.access(choice, os.X_OK):
            # No desktop tools on the path: no default browser either.
            self.open_dialog("message", after=lambda: self.open_dialog("select", flow="internet"))
        else:
            self.choice = choice
            self.settle()

    def settle(self):
        """The outermost dialog flow ended: what the click does next."""
        while self.pending and not self.dialogs:
            self.pending.pop(0)()

    def open_dialog(self, kind, flow=None, after=None):
        self.dialogs.append({"kind": kind, "flow": flow, "after": after, "default": True, "path": ""})

    def close_dialog(self):
        d = self.dialogs.pop()
        if d["after"]:
            d["after"]()
        if not self.dialogs:
            self.settle()
        return d

    def dialog_step(self):
        r = self.rng.random
        d = self.dialogs[-1]
        kind = d["kind"]
        if kind == "message":
            self.emit("dialog 1" if r() < 0.85 else "key Esc")
            self.close_dialog()
        elif kind in ("open", "find"):
            x = r()
            if x < 0.35:
                # Cancel; OK with no name typed leaves a file prompt open.
                self.emit("dialog 2")
                self.close_dialog()
            elif x < 0.65:
                self.emit("key Esc")
                self.close_dialog()
            else:
                if kind == "open":
                    page = self.rng.choice(list(self.disc.pages.values()))
                    path = self.disc.disc.root / "Data" / page.name.replace("\\", "/")
                else:
                    path = self.search_tree / "bin" / "Browser.exe"
                self.emit(f"dialog fileNameEdit {path}")
                self.emit("key Return")
                self.close_dialog()
                if kind == "open":
                    # The full path is looked up in the data folder: not found.
                    self.history.insert(0, str(path))
                    self.disc.missing.add(str(path).lower())  # and going back to it fails too
                    self.open_dialog("message")
                else:
                    self.dialogs[-1]["path"] = str(path)
        elif kind == "select":
            x = r()
            if x < 0.12:
                self.emit("dialog 1000")
                d["default"] = True
            elif x < 0.27:
                self.emit("dialog 1001")
                d["default"] = False
            elif x < 0.40:
                d["path"] = self.rng.choice([FAKE, "/no/such/browser", str(self.search_tree / "bin" / "Browser.exe")])
                self.emit(f"dialog 1004 {d['path']}")
            elif x < 0.47:
                self.emit("dialog 3")
                d["default"] = False
                self.open_dialog("find")
            elif x < 0.55:
                self.emit("dialog 4")
                d["default"] = False
                self.open_dialog("search")
            elif x < 0.75:
                self.emit("dialog 1")
                self.accept_select(d)
            else:
                self.emit("dialog 2" if x < 0.95 else "key Esc")
                self.close_dialog()
                if d["flow"] == "setup":
                    self.choice = ""
                    self.settle()
        elif kind == "search":
            entries = [str(self.search_tree / "Program Files" / "Netscape" / "Netscape.exe"),
                       str(self.search_tree / "usr" / "bin" / "firefox")]
            x = r()
            if x < 0.45:
                d["path"] = self.rng.choice(entries)
                self.emit(f"dialog 1005 {d['path']}")
            elif x < 0.75:
                self.emit("dialog 1")
                if d["path"]:
                    self.close_dialog()
                    self.dialogs[-1]["path"] = d["path"]
                else:
                    self.open_dialog("message")
            else:
                self.emit("dialog 2" if x < 0.95 else "key Esc")
                self.close_dialog()

    def accept_select(self, d):
        if not d["default"] and not d["path"]:
            self.open_dialog("message")  # the path can not be empty
            return
        self.dialogs.pop()
        choice = DEFAULT_BROWSER if d["default"] else d["path"]
        if d["flow"] == "setup":
            self.choice = choice
            if not self.dialogs:
                self.settle()
        else:
            self.attempt(choice)

    # one step outside any dialog
    def target_of(self, b):
        return self.kept.get((b.section, getattr(b, "nth", 1)), b.target)

    def click(self, b):
        self.emit(f"click {b.section}" + (f"#{b.nth}" if getattr(b, "nth", 1) > 1 else ""))
        target = self.target_of(b)
        if self.volatile or self.page is None:
            # Where this leads is not known for sure.
            if target.lower() == "default.qmk":
                self.history_known = False
                self.enter("default.qmk")
            else:
                self.enter(None)
            return
        t = self.disc.resolve(target).lower()
        if "run" in b.keys:
            return  # a program starts; the target is not used
        if b.keys.get("URL"):
            self.url = b.keys["URL"]  # kept for later buttons without one
        if t == "gotointernet":
            if "target2" in b.keys:
                # The button keeps its target2 as its target from now on.
                self.kept[(b.section, getattr(b, "nth", 1))] = b.keys["target2"]
            then = (lambda: self.follow(b.keys["target2"])) if "target2" in b.keys else None
            if self.url:
                self.launch(then=then)
            elif then:
                then()  # nothing to launch: on to the target2 at once
            return
        if not target:
            return  # a bookmark on this page
        self.follow(target)

    def page_step(self):
        r = self.rng.random
        p = self.current()
        x = r()
        buttons = []
        if p:
            counts = {}
            for b in p.buttons:
                counts[b.section] = counts.get(b.section, 0) + 1
                b.nth = counts[b.section]
                buttons.append(b)
        uncertain = self.volatile or self.page is None
        if uncertain:
            # Only what exists on every page and opens no dialog.
            buttons = [b for b in buttons if b.section in ("Home", "Back")] or [Button("Home", "default.qmk")]
            if p is None and self.page == "":
                buttons = []
        if self.endless:
            buttons = [b for b in buttons if "run" in b.keys or not self.ends_run(self.target_of(b))
                       and not self.back_fails_after(self.target_of(b))]
        if x < 0.45 and buttons:
            b = self.rng.choice(buttons)
            if r() >= b.often:
                return  # one that ends the run or leads nowhere: less often
            self.click(b)
        elif x < 0.53:
            self.emit(f"click {self.rng.randint(*FREE_X)} {self.rng.randint(5, 595)}")
        elif x < 0.66:
            self.emit(f"move {self.rng.randint(0, 800)} {self.rng.randint(0, 599)}")
        elif x < 0.74:
            k = r()
            if k < 0.4:
                self.emit(self.rng.choice(["key Esc", "key Ctrl+S"]))
            elif k < 0.85:
                self.emit("key Ctrl+O")
                self.open_dialog("open")
            elif k < 0.88 and self.rng.random() < 0.3 and not self.endless:
                self.emit("key Ctrl+N")
                self.page = ""
                self.volatile = False
            else:
                self.emit("key Esc")
        elif x < 0.88:
            y = r()
            self.wait(self.rng.randint(5, 150) if y < 0.75 else self.rng.randint(200, 600) if y < 0.97
                      else self.rng.randint(1200, 3000))
        elif x < 0.92:
            self.emit(f"snapshot {self.shots / ('%d.png' % len(self.lines))}")
        elif x < 0.923 and not self.endless:
            self.emit("quit")
            self.ended = True

    def generate(self, n):
        while len(self.lines) < n and not self.ended:
            if self.dialogs:
                x = self.rng.random()
                if x < 0.01:
                    if self.endless:
                        continue
                    self.emit("quit")  # the window system closes the frame under a dialog
                    self.ended = True
                elif x < 0.06:
                    self.emit(f"snapshot {self.shots / ('%d.png' % len(self.lines))}")
                elif x < 0.10:
                    self.emit(f"wait {self.rng.randint(5, 200)}")
                else:
                    self.dialog_step()
            else:
                self.page_step()
        if not self.ended:
            self.emit("quit")
        return self.lines


# --- what each run must show -----------------------------------------------

SCRIPT_ERROR = re.compile(r"quillmark: script .*, line (\d+): (.*)")
# Script errors that only say the generator lost track of the player.
FAIR_ERRORS = (re.compile(r"no button \S+ on this page"), re.compile(r"no dialog is open"),
               re.compile(r"no entry .* in list 1005"), re.compile(r"the dialog has no control (100[01459]|3|4|fileNameEdit)"),
               re.compile(r"control \S+ takes no text"))
KNOWN_MESSAGES = ("Your selected browser failed to run!", "The browser path can not be empty!",
                  "You must make a selection!")


def open_dialog_at_end(events):
    """The dialog on top when the script stopped, from the trace before the exit."""
    stack = []
    for e in events:
        if e["ev"] == "exit":
            break
        if stack and stack[-1] == "message" and e["ev"] in ("dialog", "open", "start", "setting", "url"):
            # A message box leaves no event when it closes: what its OK set
            # off says it was gone.
            stack.pop()
        if e["ev"] == "dialog":
            if e["result"] == "open":
                stack.append(e["title"])
            elif stack:
                stack.pop()
        elif e["ev"] == "message":
            stack.append("message")
    return stack[-1] if stack else None


def check(run, script, disc, hash_before):
    """The list of what went wrong in one run."""
    problems = []
    if run.returncode not in (0, 3):
        problems.append(f"exit status {run.returncode}")
    names = run.names()
    exits = [i for i, n in enumerate(names) if n == "exit"]
    if not exits:
        problems.append("no exit event in the trace")
    else:
        if len(exits) > 1:
            problems.append(f"{len(exits)} exit events")
        after = run.events[exits[0] + 1:]
        if after:
            problems.append("events after exit: " + ", ".join(
                sorted({f"{e['ev']}" + (f" {e.get('title')} {e.get('result')}" if e["ev"] == "dialog" else
                                         f" {e.get('result')}" if e["ev"] == "open" else "") for e in after})))
        ex = run.events[exits[0]]
        if ex.get("status") != run.returncode:
            problems.append(f"exit event status {ex.get('status')} but the program ended with {run.returncode}")
        if (ex.get("reason") == "script") != (run.returncode == 3):
            problems.append(f"exit reason {ex.get('reason')} with status {run.returncode}")
    if run.returncode == 3:
        m = SCRIPT_ERROR.search(run.stderr)
        if not m:
            problems.append("status 3 without a script error: " + run.stderr[-400:])
        else:
            line, why = int(m.group(1)), m.group(2)
            if not any(f.search(why) for f in FAIR_ERRORS):
                on = open_dialog_at_end(run.events)
                problems.append(f"script line {line} `{script[line - 1]}` failed: {why}" +
                                (f" (dialog open: {on})" if on else ""))
    for e in run.of("message"):
        if e["text"] not in KNOWN_MESSAGES and not e["text"].endswith(" was not found."):
            problems.append(f"unexpected message: {e['caption']}: {e['text']}")
    data = str(disc.disc.root / "Data") + "/"
    for e in run.of("open", result="failed"):
        # Pages the disc lacks, full paths from the Open prompt, and going
        # back to either of them.
        rest = e["path"][len(data):] if e["path"].startswith(data) else e["path"]
        if rest.replace("/", "\\").lower() in disc.missing or e["name"].startswith("/") \
                or rest.startswith(str(disc.disc.root).lstrip("/")):
            continue
        else:
            problems.append(f"page {e['name']} failed to open")
    if tree_hash(disc.disc.root) != hash_before:
        problems.append("the disc changed")
    return problems


class Memory:
    """The player's resident memory while it runs: at the mark (once the
    mark's snapshot exists) and the most it reached after."""

    def __init__(self, mark):
        self.mark = mark
        self.at_mark = None
        self.peak_after = None
        self.last = None

    def __call__(self, pid):
        kb = resident_kb(pid)
        if kb is None:
            return
        self.last = kb
        if self.at_mark is None:
            if self.mark.exists():
                self.at_mark = self.peak_after = kb
        else:
            self.peak_after = max(self.peak_after, kb)

    def check(self, commands):
        if self.at_mark is None:
            return [f"the script never reached its command {MEMORY_MARK} of {commands}"]
        if self.peak_after > self.at_mark * MEMORY_GROWTH:
            return [f"resident memory grew from {self.at_mark} kB at command {MEMORY_MARK} "
                    f"to {self.peak_after} kB"]
        return []

    def summary(self):
        if self.at_mark is None:
            return "not measured"
        return (f"{self.at_mark} kB at command {MEMORY_MARK}, at most {self.peak_after} kB after "
                f"({100.0 * (self.peak_after / self.at_mark - 1):+.1f} %), {self.last} kB last seen")


# --- the test --------------------------------------------------------------

def seeds():
    if os.environ.get("QM_SOAK_SEED"):
        yield int(os.environ["QM_SOAK_SEED"])
        return
    n = int(os.environ.get("QM_SOAK_SEEDS", "5"))
    seconds = float(os.environ.get("QM_SOAK_SECONDS", "0"))
    start = time.monotonic()
    s = 1
    while s <= n or time.monotonic() - start < seconds:
        yield s
        s += 1


class Soak(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.movies = tempfile.TemporaryDirectory(prefix="qmsoak-movies-")
        movies = Path(cls.movies.name)
        make_movies.make(movies, MOVIE_SECONDS, names=["cinepak_pcm.avi", "qtrle_ima.mov", "cinepak_pcm.mov"])
        cls.discs = [catalogue(movies), museum(movies), oddities(movies)]
        cls.hashes = []
        for d in cls.discs:
            make_read_only(d.disc.root)
            cls.hashes.append(tree_hash(d.disc.root))
        # What the browser search finds: one name of the period that cannot
        # run here, and a stand-in browser under a Linux name.
        cls.work = tempfile.TemporaryDirectory(prefix="qmsoak-")
        tree = Path(cls.work.name) / "drive"
        (tree / "Program Files" / "Netscape").mkdir(parents=True)
        (tree / "Program Files" / "Netscape" / "Netscape.exe").write_text("x")
        (tree / "usr" / "bin").mkdir(parents=True)
        (tree / "bin").mkdir()
        for p in (tree / "usr" / "bin" / "firefox", tree / "bin" / "Browser.exe"):
            shutil.copy(FAKE, p)
            p.chmod(0o755)
        cls.tree = tree

    @classmethod
    def tearDownClass(cls):
        for d in cls.discs:
            make_writable(d.disc.root)
            d.disc.cleanup()
        cls.movies.cleanup()
        cls.work.cleanup()

    def run_seed(self, seed):
        rng = random.Random(seed)
        disc = self.discs[seed % len(self.discs)]
        choice = rng.choice(["", FAKE, DEFAULT_BROWSER, "/no/such/browser", None])
        home = disc.disc.home
        shutil.rmtree(home, ignore_errors=True)
        home.mkdir()
        if choice is not None:
            conf = home / "config" / "Velmora" / "Browser.conf"
            conf.parent.mkdir(parents=True)
            conf.write_text(f"[General]\nBrowserPath={choice}\n")
        shots = Path(self.work.name) / f"shots-{seed}"
        shots.mkdir()
        generator = Generator(rng, disc, choice or "", self.tree, shots, endless=LONG)
        script = generator.generate(COMMANDS)
        self.model = generator.model
        env = {"QM_BROWSER_LOG": str(Path(self.work.name) / "browser.log"), "PATH": "/nonexistent",
               "QUILLMARK_SEARCH_ROOT": str(self.tree)}
        memory = None
        if LONG:
            # A picture taken after the mark's command tells when the script got there.
            mark = shots / "memory-mark.png"
            script.insert(MEMORY_MARK, f"snapshot {mark}")
            memory = Memory(mark)
        try:
            run = run_player(disc.disc, script=script, env=env, timeout=RUN_TIMEOUT, watch=memory)
        except subprocess.TimeoutExpired:
            return disc, script, None, [f"no end within {RUN_TIMEOUT} s (a hang)"]
        except AssertionError as e:  # a sanitizer report
            return disc, script, None, [str(e)]
        finally:
            shutil.rmtree(shots, ignore_errors=True)
        problems = check(run, script, disc, self.hashes[self.discs.index(disc)])
        if memory is not None:
            # Under AddressSanitizer freed memory waits in its quarantine
            # (up to 256 MB) before it is reused: the bound is the plain
            # build's; the sanitized run's figure is only told.
            if not SANITIZED:
                problems += memory.check(len(script))
            elif memory.at_mark is None:
                problems.append(f"the script never reached its command {MEMORY_MARK} of {len(script)}")
            self.memory.append((seed, disc.name, len(script), memory))
        return disc, script, run, problems

    def test_random_scripts(self):
        self.memory = []
        failures = []
        count = 0
        for seed in seeds():
            count += 1
            disc, script, run, problems = self.run_seed(seed)
            if not problems:
                continue
            failures.append(seed)
            print(f"\nseed {seed} (disc {disc.name}): " + "; ".join(problems), file=sys.stderr)
            if run is not None:
                print("  last trace events: " + " | ".join(
                    str(e) for e in run.events[-6:]), file=sys.stderr)
            print(f"  replay: QM_SOAK_SEED={seed} QUILLMARK=... {Path(__file__).name}", file=sys.stderr)
            keep = os.environ.get("QM_SOAK_KEEP")
            if keep:
                k = Path(keep) / f"seed-{seed}"
                k.mkdir(parents=True, exist_ok=True)
                (k / "script.txt").write_text("\n".join(script) + "\n")
                (k / "model.txt").write_text("\n".join(self.model) + "\n")
                if run is not None:
                    (k / "stderr.txt").write_text(run.stderr)
                trace = Path(disc.disc.tmp.name) / "trace.jsonl"
                if trace.exists():
                    shutil.copy(trace, k / "trace.jsonl")
        for seed, name, commands, m in self.memory:
            print(f"soak: seed {seed} (disc {name}), {commands} commands: resident memory {m.summary()}",
                  file=sys.stderr)
        print(f"\nsoak: {count} seeds, {len(failures)} failed", file=sys.stderr)
        self.assertEqual(failures, [], "failing seeds (replay each with QM_SOAK_SEED=S)")


if __name__ == "__main__":
    unittest.main(verbosity=2)
