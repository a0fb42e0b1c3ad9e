"""Runs the real player on small discs made on the fly and reads its trace."""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "scripts"))
import qmmedia  # noqa: E402,F401  (re-exported for the tests)

QUILLMARK = os.environ.get("QUILLMARK", "")
# Whether the player was built with the sanitizers (ctest says so), which
# make it several times slower.
SANITIZED = os.environ.get("QM_SANITIZED", "").upper() in ("1", "ON", "TRUE", "YES")
# Under the sanitizers a report is a failure, whatever the exit status.
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer")


class Disc:
    """A throw-away disc: pages are written CRLF in Windows-1252."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="qmdisc-")
        self.root = Path(self.tmp.name) / "disc"
        self.home = Path(self.tmp.name) / "home"
        (self.root / "Data").mkdir(parents=True)
        self.home.mkdir()

    def page(self, name, text):
        p = self.root / "Data" / name.replace("\\", "/")
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(text.replace("\n", "\r\n").encode("cp1252"))
        return p

    def file(self, relative, data):
        p = self.root / relative
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
        return p

    def bmp(self, relative, width, height, colour):
        """A one-colour 24-bit bitmap."""
        return self.file(relative, qmmedia.bmp_bytes(width, height, [[colour] * width for _ in range(height)]))

    def cleanup(self):
        self.tmp.cleanup()


class Run:
    def __init__(self, returncode, events, stderr):
        self.returncode = returncode
        # Each event without its time stamp, which t() gives.
        self._times = {}
        for e in events:
            self._times[id(e)] = e.pop("t", None)
        self.events = events
        self.stderr = stderr

    def t(self, event):
        """Milliseconds from the start of the trace to the event."""
        return self._times[id(event)]

    def of(self, ev, **match):
        return [e for e in self.events if e["ev"] == ev and all(e.get(k) == v for k, v in match.items())]

    def names(self):
        return [e["ev"] for e in self.events]


def run_player(disc, script=None, args=(), page=None, timeout=60, env=None, screen="801x600", watch=None):
    """Plays `disc` under the offscreen platform, driven by `script` lines;
    in a frame of `screen` (None: the screen's own size). `watch`, when
    given, is called with the player's process id about five times a
    second while it runs."""
    work = Path(disc.tmp.name)
    trace = work / "trace.jsonl"
    cmd = [QUILLMARK, "--disc", str(disc.root), "--trace", str(trace)]
    if screen:
        cmd += ["--screen", screen]
    if script is not None:
        (work / "script.txt").write_text("\n".join(script) + "\n")
        cmd += ["--script", str(work / "script.txt")]
    cmd += list(args)
    if page is not None:
        cmd.append(page)
    e = dict(os.environ)
    e.setdefault("QT_QPA_PLATFORM", "offscreen")
    e["XDG_CONFIG_HOME"] = str(disc.home / "config")
    e["XDG_STATE_HOME"] = str(disc.home / "state")
    runtime = work / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    e["XDG_RUNTIME_DIR"] = str(runtime)
    e.update(env or {})
    if watch is None:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout, env=e)
    else:
        r = _run_watched(cmd, e, timeout, watch)
    stderr = r.stderr.decode("utf-8", "replace")
    for mark in SANITIZER_MARKS:
        if mark in stderr:
            raise AssertionError("sanitizer report:\n" + stderr)
    events = []
    if trace.exists():
        for line in trace.read_text(encoding="utf-8").splitlines():
            events.append(json.loads(line))
    return Run(r.returncode, events, stderr)


def _run_watched(cmd, env, timeout, watch):
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(cmd, stdout=out, stderr=err, env=env)
        deadline = time.monotonic() + timeout
        try:
            while p.poll() is None:
                if time.monotonic() > deadline:
                    raise subprocess.TimeoutExpired(cmd, timeout)
                watch(p.pid)
                time.sleep(0.2)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(cmd, p.returncode, out.read(), err.read())


def resident_kb(pid):
    """The process's resident memory in kB, or None once it is gone."""
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except (OSError, ValueError):
        pass
    return None


def pixel(png, x, y):
    """(r, g, b) of one pixel of a PNG, through ImageMagick."""
    out = subprocess.run(["/usr/bin/convert", str(png), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"],
                         capture_output=True, check=True, text=True).stdout
    # a header line, then "0,0: (r,g,b)  #RRGGBB  srgb(...)"
    m = re.search(r"^0,0: \((\d+),(\d+),(\d+)", out, re.M)
    return tuple(int(v) for v in m.groups())


def picture(png):
    """The whole PNG as (width, height, RGB bytes), through ImageMagick;
    picture_at() reads a pixel of it."""
    size = subprocess.run(["/usr/bin/identify", "-format", "%w %h", str(png)], capture_output=True, check=True,
                          text=True).stdout.split()
    data = subprocess.run(["/usr/bin/convert", str(png), "-depth", "8", "rgb:-"], capture_output=True,
                          check=True).stdout
    return int(size[0]), int(size[1]), data


def picture_at(pic, x, y):
    width, _, data = pic
    o = (y * width + x) * 3
    return tuple(data[o:o + 3])


def offscreen_monitor(folder, width, height):
    """Environment for an offscreen platform whose one monitor has this size
    (its description written into `folder`)."""
    config = Path(folder) / "screens.json"
    config.write_text(json.dumps({"screens": [{"name": "monitor", "x": 0, "y": 0, "width": width, "height": height,
                                               "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]}))
    return {"QT_QPA_PLATFORM": f"offscreen:configfile={config}"}


def have(tool):
    return shutil.which(tool) is not None
