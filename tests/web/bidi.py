"""Headless Firefox driven through WebDriver BiDi, for the tests of the
published site: the same calls as cdp.Browser (pages opened, the mouse and
keys given, scripts run, screenshots taken), so a test runs in either."""
import asyncio
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import cdp  # what both drivers share
from cdp import websockets

FIREFOX = shutil.which("firefox-esr") or shutil.which("firefox")

# The machine has no network, and a test wants a browser that asks it
# nothing: no updates, reports, studies, safe-browsing lists, remote
# settings, captive-portal or connectivity probes, first-run pages; sound
# and movies allowed to start without a gesture; pixels one to one.
PREFS = {
    "app.update.disabledForTesting": True,
    "app.update.auto": False,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "app.normandy.api_url": "",
    "app.shield.optoutstudies.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.discovery.enabled": False,
    "browser.newtabpage.enabled": False,
    "browser.newtabpage.activity-stream.feeds.section.topstories": False,
    "browser.newtabpage.activity-stream.feeds.telemetry": False,
    "browser.ping-centre.telemetry": False,
    "browser.region.network.url": "",
    "browser.region.update.enabled": False,
    "browser.safebrowsing.blockedURIs.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "browser.search.update": False,
    "browser.sessionstore.resume_from_crash": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage": "about:blank",
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.startup.page": 0,
    "browser.tabs.warnOnClose": False,
    "browser.topsites.contile.enabled": False,
    "browser.urlbar.suggest.quicksuggest.sponsored": False,
    "captivedetect.canonicalURL": "",
    "datareporting.healthreport.uploadEnabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "dom.disable_open_during_load": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.systemAddon.update.enabled": False,
    "extensions.update.enabled": False,
    "focusmanager.testmode": True,
    "geo.provider.network.url": "",
    "layout.css.devPixelsPerPx": "1.0",
    "media.autoplay.default": 0,
    "media.autoplay.blocking_policy": 0,
    "media.eme.enabled": False,
    "media.gmp-gmpopenh264.autoupdate": False,
    "media.gmp-gmpopenh264.enabled": False,
    "media.gmp-manager.updateEnabled": False,
    "media.gmp-manager.url": "",
    "media.gmp-provider.enabled": False,
    "media.gmp-widevinecdm.autoupdate": False,
    "media.gmp-widevinecdm.enabled": False,
    "media.gmp-widevinecdm.visible": False,
    "media.volume_scale": "0.0",
    "messaging-system.rsexperimentloader.enabled": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "network.dns.disablePrefetch": True,
    "network.http.speculative-parallel-limit": 0,
    "network.prefetch-next": False,
    "network.proxy.type": 0,
    "privacy.trackingprotection.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",  # heeded with MOZ_REMOTE_SETTINGS_DEVTOOLS
    "services.settings.poll_interval": 86400 * 365,
    "dom.push.enabled": False,
    "dom.push.serverURL": "",
    "extensions.blocklist.enabled": False,
    "network.trr.mode": 5,
    "toolkit.startup.max_resumed_crashes": -1,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "",
    "toolkit.telemetry.unified": False,
    "toolkit.telemetry.archive.enabled": False,
    "ui.prefersReducedMotion": 1,
}

# WebDriver's code points for the keys the tests press.
KEYS = {"Tab": "\ue004", "Enter": "\ue006", "Escape": "\ue00c", "ArrowDown": "\ue015", "ArrowUp": "\ue013",
        "PageDown": "\ue00f", "PageUp": "\ue00e", "Shift": "\ue008"}


class Browser(cdp.Driven):
    """One headless Firefox with one tab; every call waits for its answer."""
    NAME = "firefox"

    def __init__(self, width=800, height=600):
        self.profile = tempfile.TemporaryDirectory(prefix="qm-firefox-", ignore_cleanup_errors=True)
        prof = Path(self.profile.name)
        (prof / "user.js").write_text("".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n"
                                              for k, v in PREFS.items()))
        env = dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1", MOZ_DISABLE_AUTO_SAFE_MODE="1",
                   MOZ_HEADLESS="1", MOZ_REMOTE_SETTINGS_DEVTOOLS="1")
        env.pop("DISPLAY", None)
        args = [FIREFOX, "--headless", "--remote-debugging-port=0", "--profile", str(prof), "--no-remote",
                f"--window-size={width + 40},{height + 200}", "about:blank"]
        self.proc = cdp.start_browser(args, env=env)
        try:
            self._connect(width, height)
        except BaseException:
            self.close()  # no browser left behind
            raise

    def _connect(self, width, height):
        port_file = Path(self.profile.name) / "WebDriverBiDiServer.json"
        deadline = time.monotonic() + 60
        port = None
        while port is None:
            try:
                port = json.loads(port_file.read_text())["ws_port"]
            except (OSError, ValueError, KeyError):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise RuntimeError("firefox did not start")
                time.sleep(0.05)
        self.loop = asyncio.new_event_loop()
        self.next_id = 0
        self.events = []
        self.ws = self.loop.run_until_complete(self._attach(port))
        self.send("session.new", capabilities={"alwaysMatch": {"acceptInsecureCerts": False}})
        tree = self.send("browsingContext.getTree", maxDepth=0)
        self.context = tree["contexts"][0]["context"]
        self.width, self.height = width, height
        self.resize(width, height)

    async def _attach(self, port):
        deadline = time.monotonic() + 30
        while True:
            try:
                return await websockets.connect(f"ws://127.0.0.1:{port}/session", max_size=256 << 20)
            except OSError:
                if time.monotonic() > deadline:
                    raise
                await asyncio.sleep(0.1)

    @staticmethod
    def failed(msg):
        return msg.get("type") == "error"

    @staticmethod
    def is_event(msg):
        return msg.get("type") == "event"

    def evaluate(self, expression, await_promise=False):
        # The value comes back as JSON text: plain data, as cdp's returnByValue gives it.
        wrapped = f"(async () => JSON.stringify(await ({expression})))()"
        r = self.send("script.evaluate", expression=wrapped, target={"context": self.context}, awaitPromise=True,
                      resultOwnership="none", userActivation=False)
        if r.get("type") == "exception":
            details = r.get("exceptionDetails", {})
            raise RuntimeError(f"{expression}: {details.get('text')}")
        value = r["result"]
        if value.get("type") != "string":
            return None
        return json.loads(value["value"])

    def begin_navigation(self, url):
        self.send("browsingContext.navigate", context=self.context, url=url, wait="none")

    def _pointer(self, *steps):
        self.send("input.performActions", context=self.context, actions=[
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(steps)}])

    def mouse(self, kind, x, y, button="none", clicks=0):
        move = {"type": "pointerMove", "x": int(round(x)), "y": int(round(y)), "origin": "viewport"}
        if kind == "mouseMoved":
            self._pointer(move)
        elif kind == "mousePressed":
            self._pointer(move, {"type": "pointerDown", "button": 0})
        elif kind == "mouseReleased":
            self._pointer(move, {"type": "pointerUp", "button": 0})
        elif kind == "mouseWheel":
            self.send("input.performActions", context=self.context, actions=[
                {"type": "wheel", "id": "wheel", "actions": [
                    {"type": "scroll", "x": int(round(x)), "y": int(round(y)), "deltaX": 0, "deltaY": clicks}]}])
        else:
            raise ValueError(kind)

    def click_at(self, x, y):
        move = {"type": "pointerMove", "x": int(round(x)), "y": int(round(y)), "origin": "viewport"}
        self._pointer(move, {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0})

    def key(self, key, code=None, text=None, keycode=0):
        value = KEYS.get(key, key)
        self.send("input.performActions", context=self.context, actions=[
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": value},
                                                          {"type": "keyUp", "value": value}]}])

    def screenshot(self, path):
        r = self.send("browsingContext.captureScreenshot", context=self.context, origin="viewport")
        Path(path).write_bytes(base64.b64decode(r["data"]))

    def resize(self, width, height):
        self.send("browsingContext.setViewport", context=self.context,
                  viewport={"width": width, "height": height}, devicePixelRatio=1)
        self.width, self.height = width, height

    def front(self):
        """The disc's own tab in front again (a web address opens another)."""
        self.send("browsingContext.activate", context=self.context)

    def say_goodbye(self):
        self.send("session.end")


def have_firefox():
    return FIREFOX is not None and os.access(FIREFOX, os.X_OK)
