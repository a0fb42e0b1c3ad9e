"""Headless Chromium driven through its DevTools protocol, for the tests of
the published site: pages opened, the mouse and keys given, scripts run,
screenshots taken. A local HTTP server serves the site."""
import asyncio
import base64
import functools
import http.server
import json
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

try:
    import websockets
except ImportError:  # an interpreter of its own: the system's package then
    sys.path.append("/usr/lib/python3/dist-packages")
    import websockets

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class _Quiet(http.server.SimpleHTTPRequestHandler):
    store = False

    def log_message(self, *args):
        pass

    def end_headers(self):
        # Every request reaches the files: no stale copies between runs.
        if not self.store:
            self.send_header("Cache-Control", "no-store")
        super().end_headers()


class _Hosting(_Quiet):
    """As a static host (or python3 -m http.server) serves: the browser
    may keep what it fetched."""
    store = True


_Quiet.extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                             **{".js": "text/javascript", ".wav": "audio/wav", ".webm": "video/webm",
                                ".png": "image/png"})


class _Threading(socketserver.ThreadingTCPServer):
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a browser that drops a media request half-way is no fault


class Server:
    """Serves `folder` on 127.0.0.1 at a free port, in a thread; with
    `hosting`, as a web host does (the browser keeps what it fetched),
    else every request reaches the files."""

    def __init__(self, folder, hosting=False):
        handler = functools.partial(_Hosting if hosting else _Quiet, directory=str(folder))
        self.httpd = _Threading(("127.0.0.1", 0), handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}/{path}"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def _ends_with_us():
    """In the browser's process before it starts: it goes when the test that
    started it goes, however the test ends."""
    try:
        import ctypes
        import signal
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def start_browser(args, **kw):
    return subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=_ends_with_us, **kw)


class Driven:
    """What a driven browser does the same whatever its protocol: waiting
    for a script's answer, opening a page, and ending."""

    def navigate(self, url, ready="document.readyState === 'complete'"):
        self.begin_navigation(url)
        self.wait_for(ready)

    def wait_for(self, expression, timeout=20):
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.evaluate(expression):
                    return
            except RuntimeError:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError(expression)
            time.sleep(0.02)

    def close(self):
        try:
            if getattr(self, "ws", None):
                self.say_goodbye()
                self.loop.run_until_complete(self.ws.close())
        except Exception:
            pass
        if getattr(self, "loop", None):
            self.loop.close()
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.profile.cleanup()

    def say_goodbye(self):
        pass

    async def _call(self, method, params):
        self.next_id += 1
        my = self.next_id
        await self.ws.send(json.dumps({"id": my, "method": method, "params": params}))
        while True:
            msg = json.loads(await asyncio.wait_for(self.ws.recv(), 60))
            if msg.get("id") == my:
                if self.failed(msg):
                    raise RuntimeError(f"{method}: {msg.get('error')}: {msg.get('message', '')}")
                return msg.get("result", {})
            if self.is_event(msg):
                self.events.append(msg)

    def send(self, method, **params):
        return self.loop.run_until_complete(self._call(method, params))


class Browser(Driven):
    """One headless Chromium with one page; every call waits for its answer."""
    NAME = "chromium"

    def __init__(self, width=800, height=600):
        self.profile = tempfile.TemporaryDirectory(prefix="qm-chromium-", ignore_cleanup_errors=True)
        args = [CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--no-default-browser-check", "--disable-extensions", "--mute-audio",
                "--autoplay-policy=no-user-gesture-required", "--remote-debugging-port=0",
                "--hide-scrollbars", "--force-device-scale-factor=1",
                f"--window-size={width},{height}", f"--user-data-dir={self.profile.name}", "about:blank"]
        self.proc = start_browser(args)
        try:
            self._connect(width, height)
        except BaseException:
            self.close()  # no browser left behind
            raise

    def _connect(self, width, height):
        port_file = Path(self.profile.name) / "DevToolsActivePort"
        deadline = time.monotonic() + 30
        while not port_file.exists() or len(port_file.read_text().split()) < 2:
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("chromium did not start")
            time.sleep(0.05)
        port = port_file.read_text().split()[0]
        self.loop = asyncio.new_event_loop()
        self.next_id = 0
        self.events = []
        self.ws = self.loop.run_until_complete(self._attach(port))
        self.width, self.height = width, height
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.resize(width, height)

    async def _attach(self, port):
        import urllib.request
        deadline = time.monotonic() + 30
        while True:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as r:
                    targets = json.loads(r.read())
                page = next(t for t in targets if t["type"] == "page")
                break
            except Exception:
                if time.monotonic() > deadline:
                    raise
                await asyncio.sleep(0.1)
        return await websockets.connect(page["webSocketDebuggerUrl"], max_size=256 << 20)

    @staticmethod
    def failed(msg):
        return "error" in msg

    @staticmethod
    def is_event(msg):
        return "method" in msg

    def evaluate(self, expression, await_promise=False):
        r = self.send("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=await_promise)
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def begin_navigation(self, url):
        self.send("Page.navigate", url=url)

    def mouse(self, kind, x, y, button="none", clicks=0):
        self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button, clickCount=clicks)

    def click_at(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, "left", 1)
        self.mouse("mouseReleased", x, y, "left", 1)

    def key(self, key, code=None, text=None, keycode=0):
        base = dict(key=key, code=code or key, windowsVirtualKeyCode=keycode)
        self.send("Input.dispatchKeyEvent", type="keyDown" if text is None else "keyDown", text=text or "", **base)
        self.send("Input.dispatchKeyEvent", type="keyUp", **base)

    def screenshot(self, path):
        r = self.send("Page.captureScreenshot", format="png")
        Path(path).write_bytes(base64.b64decode(r["data"]))

    def resize(self, width, height):
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)
        self.width, self.height = width, height

    def front(self):
        """The disc's own tab in front again (a web address opens another)."""
        self.send("Page.bringToFront")


def have_chromium():
    return CHROMIUM is not None and os.access(CHROMIUM, os.X_OK)
