#!/usr/bin/env python3
"""The disc published as a website (--export-web), played in a headless
browser: Chromium (the default) or Firefox. The oracle: the same clicks on
the player (--trace) and on the site (#trace) give the same events, times
aside. Screenshots are left in OUTDIR for people to look at. What the
export writes, whatever plays it, is checked in the Chromium run.

usage: web_test.py QUILLMARK EXAMPLES OUTDIR [--browser chromium|firefox] [unittest arguments]
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "player"))
import bidi  # noqa: E402
import cdp  # noqa: E402

QUILLMARK, EXAMPLES, OUT = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
REST = sys.argv[4:]
BROWSER_NAME = "chromium"
if "--browser" in REST:
    i = REST.index("--browser")
    BROWSER_NAME = REST[i + 1]
    del REST[i:i + 2]
BROWSER, HAVE_BROWSER = {"chromium": (cdp.Browser, cdp.have_chromium()),
                         "firefox": (bidi.Browser, bidi.have_firefox())}[BROWSER_NAME]
NO_BROWSER = f"no {BROWSER_NAME}"
OUT = OUT / BROWSER_NAME if BROWSER_NAME != "chromium" else OUT
os.environ["QUILLMARK"] = QUILLMARK
import harness  # noqa: E402
import make_movies  # noqa: E402  (harness puts the scripts on the path)
from harness import Disc, run_player  # noqa: E402

DEMO, BROKEN = EXAMPLES / "demo", EXAMPLES / "broken"
OUT.mkdir(parents=True, exist_ok=True)

# What the two players must agree on; the rest (times, the screen, the
# words of message boxes, how a browser is started) differs by nature.
COMPARED = {"open", "sound", "element", "release", "timer", "scroll", "url", "movie", "problem", "exit", "hover"}


def export(disc, site, *extra):
    return subprocess.run([QUILLMARK, "--export-web", str(site), *extra, str(disc)], capture_output=True, text=True,
                          timeout=600, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))


def normalise(events, root):
    """The events compared: paths from the disc's folder, no times."""
    out = []
    prefix = str(root).rstrip("/") + "/"
    for e in events:
        if e["ev"] not in COMPARED or (e["ev"] == "exit" and e["reason"] == "close"):
            continue  # the script's own end of the player
        if e["ev"] == "hover" and not e["on"]:
            # A script's input reaches the player's widgets without moving
            # the pointer, so Qt's own moves (after a scroll, a dialog) go
            # elsewhere and put the light out: that is the script's doing.
            continue
        e = {k: v for k, v in e.items() if k != "t"}
        if e["ev"] == "open" and isinstance(e.get("path"), str) and e["path"].startswith(prefix):
            e["path"] = e["path"][len(prefix):]
        if e["ev"] == "problem" and e.get("what") == "page" and e["file"].startswith(prefix):
            e["file"] = e["file"][len(prefix):]
        if e["ev"] == "problem":
            e.pop("detail", None)  # the backend's own words
        if e["ev"] == "url" and e["url"].startswith(prefix):
            e["url"] = "disc:/" + e["url"][len(prefix):]
        out.append(e)
    return out


class Site:
    """An exported site served locally and played in one browser."""

    def __init__(self, folder, width=800, height=600):
        self.server = cdp.Server(folder)
        self.browser = BROWSER(width, height)

    def start(self, fragment="trace", page=None):
        url = self.server.url("index.html") + "#" + fragment + (f"&page={page}" if page else "")
        self.browser.navigate("about:blank")  # a new document, whatever came before
        self.browser.navigate(url)
        self.browser.wait_for("window.qmTrace !== undefined && !document.getElementById('cover').hidden")
        self.browser.evaluate("document.getElementById('start').click()")
        self.idle()

    def idle(self):
        # The requests applied, and what follows the paint (title, history).
        self.browser.wait_for("window.qmSettled && window.qmSettled()")

    def centre(self, section, n=1):
        r = self.browser.evaluate(
            f"(() => {{ const b = [...document.querySelectorAll('#page button.el')]"
            f".filter(b => b.dataset.section === {json.dumps(section)})[{n - 1}];"
            f" if (!b) return null; const r = b.getBoundingClientRect();"
            f" return [r.left + r.width / 2, r.top + r.height / 2]; }})()")
        if r is None:
            last = [json.dumps(e) for e in self.trace()[-6:]]
            raise AssertionError(f"no button {section} on the site's page; its trace ends:\n" + "\n".join(last))
        return r

    def run(self, script):
        """The player's script commands, on the site."""
        for line in script:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            started = time.monotonic()
            if self.browser.evaluate("window.qmEnded()"):
                break  # nothing happens once the disc has ended
            if words[0] == "click" and len(words) == 2:
                section, _, n = words[1].partition("#")
                x, y = self.centre(section, int(n or 1))
                self.browser.click_at(x, y)
                # A web address opens a tab in front; the disc plays on in its own.
                self.browser.front()
            elif words[0] == "dialog":
                pass  # the site shows a notice, which asks nothing
            elif words[0] == "wait":
                time.sleep(int(words[1]) / 1000)
            elif words[0] == "key":
                # The player's key names, as the browser calls them.
                name = {"PgDown": "PageDown", "PgUp": "PageUp", "Down": "ArrowDown", "Up": "ArrowUp",
                        "Return": "Enter", "Space": " "}.get(words[1], words[1])
                self.browser.key(name, keycode={"Enter": 13, "Tab": 9}.get(name, 0),
                                 text="\r" if name == "Enter" else None)
            elif words[0] in ("move", "click"):
                # A point of the view, in page pixels.
                f = self.browser.evaluate("window.qmFactor()")
                x, y = int(words[1]) * f, int(words[2]) * f
                if words[0] == "move":
                    self.browser.mouse("mouseMoved", x, y)
                else:
                    self.browser.click_at(x, y)
            else:
                raise AssertionError("the site's driver has no " + line)
            self.idle()
            if os.environ.get("QM_WEB_DEBUG"):
                print(f"{line}: {time.monotonic() - started:.2f} s", file=sys.stderr)

    def trace(self):
        return self.browser.evaluate("window.qmTrace")

    def close(self):
        self.browser.close()
        self.server.close()


def oracle(test, disc_root, script, settle_ms=300, args=()):
    """Plays `script` on the player and on the site; both traces, normalised."""
    disc = Disc()
    try:
        shutil.rmtree(disc.root)
        shutil.copytree(disc_root, disc.root)
        # A chosen browser that starts nothing, so "GotoInternet" asks no question.
        conf = disc.home / "config" / "Velmora"
        conf.mkdir(parents=True)
        (conf / "Browser.conf").write_text("[General]\nBrowserPath=/bin/true\n")
        player = run_player(disc, script + [f"wait {settle_ms}", "quit"], args=args, screen="800x600")
        site_dir = Path(disc.tmp.name) / "site"
        r = export(disc.root, site_dir)
        test.assertIn(r.returncode, (0, 4), r.stderr)
        # The browser's window as large as the player's view, so the page
        # stands at the same place in both.
        scale = next(e for e in player.events if e["ev"] == "scale")
        site = Site(site_dir, scale["view"][0] * scale["factor"], scale["view"][1] * scale["factor"])
        try:
            site.start(f"trace&scale={scale['factor']}")
            site.run(script + [f"wait {settle_ms}"])
            web = site.trace()
        finally:
            site.close()
        player, web = normalise(player.events, disc.root), normalise(web, disc.root)
        if any(line.startswith("dialog") for line in script):
            # Closing the player's message box moves its mouse, which the
            # site, asking nothing, has no reason to do.
            player = [e for e in player if e["ev"] != "hover"]
            web = [e for e in web if e["ev"] != "hover"]
        return player, web
    finally:
        disc.cleanup()


def bitmap_bytes(rows):
    """A 24-bit bitmap of `rows` (top first) of (r, g, b)."""
    return harness.qmmedia.bmp_bytes(len(rows[0]), len(rows), rows)


def tree(folder):
    return {str(p.relative_to(folder)): hashlib.sha256(p.read_bytes()).hexdigest()
            for p in sorted(folder.rglob("*")) if p.is_file()}


@unittest.skipIf(BROWSER_NAME != "chromium", "what is written is checked in the Chromium run")
class Export(unittest.TestCase):
    """What --export-web writes, and what it refuses."""

    def test_demo_site(self):
        with tempfile.TemporaryDirectory() as tmp:
            site = Path(tmp) / "site"
            r = export(DEMO, site)
            self.assertEqual(r.returncode, 0, r.stderr)
            files = tree(site)
            for name in ("index.html", "data.js", "panel.js", "player.js", "player.css"):
                self.assertIn(name, files)
            index = (site / "index.html").read_text()
            self.assertIn("Content-Security-Policy", index)
            self.assertIn("default-src 'none'", index)
            self.assertNotRegex(index, r"https?://")  # nothing fetched from elsewhere
            media = [n for n in files if n.startswith("f/")]
            # Named by content: no two alike.
            self.assertEqual(len(set(files[n] for n in media)), len(media))
            self.assertTrue(all(re.fullmatch(r"f/[0-9a-f]{20}\.(png|wav|webm)", n) for n in media), media)
            data = (site / "data.js").read_text()
            self.assertTrue(data.startswith("// "))
            disc = json.loads(data[data.index("=") + 1:].strip().rstrip(";"))
            names = [p["name"] for p in disc["pages"]]
            self.assertEqual(names[0], "default.qmk")
            self.assertIn("tour\\page2.qmk", names)
            # The movie carried over, as WebM.
            movie = [e for p in disc["pages"] for e in p["elements"] if e["kind"] == "movie"][0]
            self.assertTrue(movie["src"].endswith(".webm"), movie)
            self.assertEqual((site / movie["src"]).read_bytes()[:4], b"\x1a\x45\xdf\xa3")
            # The title page's buttons share no picture with another page twice.
            pictures = {e["up"] for p in disc["pages"] for e in p["elements"] if e.get("up")}
            self.assertEqual(len(pictures), len([n for n in media if n.endswith(".png")
                                                  and n in pictures]))

    def test_waves(self):
        """PCM waves as they are; IMA ADPCM decoded to PCM, its length kept."""
        disc = Disc()
        try:
            for name, codec in (("pcm.wav", "pcm_s16le"), ("ima.wav", "adpcm_ima_wav")):
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                "-ar", "22050", "-c:a", codec, str(disc.root / "Data" / name)], check=True)
            disc.bmp("Data/a.bmp", 32, 32, (0, 0, 0))
            disc.page("default.qmk", "[General]\nWave=pcm.wav\nBackground=a.bmp\nButton1=B\n\n"
                      "[B]\nX=0\nY=0\nCX=9\nCY=9\ntarget=b.qmk\n")
            disc.page("b.qmk", "[General]\nWave=ima.wav\n")
            site_dir = Path(disc.tmp.name) / "site"
            r = export(disc.root, site_dir)
            self.assertEqual(r.returncode, 0, r.stderr)
            text = (site_dir / "data.js").read_text()
            pages = json.loads(text[text.index("=") + 1:].strip().rstrip(";"))["pages"]
            pcm = (site_dir / pages[0]["waveSrc"]).read_bytes()
            self.assertEqual(pcm, (disc.root / "Data" / "pcm.wav").read_bytes())
            ima = (site_dir / pages[1]["waveSrc"]).read_bytes()
            self.assertEqual(ima[:4] + ima[8:16], b"RIFFWAVEfmt ")
            self.assertEqual(int.from_bytes(ima[20:22], "little"), 1)  # PCM
            samples = int.from_bytes(ima[40:44], "little") // 2
            self.assertAlmostEqual(samples / 22050, 1.0, delta=0.03)
        finally:
            disc.cleanup()

    def test_movies_of_every_codec(self):
        """Each movie of the period carried over as the player decodes it:
        its two scenes in their colours (a palette change among them), its
        sound as long as the movie; a codec nothing here decodes, refused."""
        disc = Disc()
        try:
            made = make_movies.make(disc.root / "Data", 1.0)
            disc.bmp("Data/a.bmp", 32, 32, (0, 0, 0))
            lines, sections = [], []
            for i, path in enumerate(made):
                avi = path.suffix == ".avi"
                lines.append(f"Movie{i + 1}=M{i}")
                sections.append(f"[M{i}]\nIsAVI={int(avi)}\nX=0\nY=0\nCX=64\nCY=48\nPath={path.name}\n")
            disc.page("default.qmk", "[General]\nBackground=a.bmp\n" + "\n".join(lines) + "\n\n" +
                      "\n".join(sections))
            site_dir = Path(disc.tmp.name) / "site"
            r = export(disc.root, site_dir)
            self.assertIn(r.returncode, (0, 4), r.stderr)
            text = (site_dir / "data.js").read_text()
            movies = {e["path"]: e for e in json.loads(text[text.index("=") + 1:].strip().rstrip(";"))["pages"][0]
                      ["elements"]}
            for name, (_, info) in make_movies.MOVIES.items():
                m = movies[name]
                with self.subTest(movie=name):
                    if not info.get("decodes", True):
                        self.assertIsNone(m["src"])
                        self.assertEqual(m["srcProblem"]["reason"], "unsupported")
                        continue
                    webm = site_dir / m["src"]
                    for at, scene in ((0.25, 0), (0.75, 1)):
                        raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(at), "-i", str(webm), "-frames:v",
                                              "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                                             capture_output=True, check=True).stdout
                        self.assertEqual(len(raw), make_movies.WIDTH * make_movies.HEIGHT * 3)
                        got = [tuple(raw[3 * (y * make_movies.WIDTH + x):][:3]) for x, y in make_movies.SAMPLES]
                        want = make_movies.SCENES[scene]
                        off = max(abs(a - b) for g, w in zip(got, want) for a, b in zip(g, w))
                        # The player's own tolerance for the codec, and the
                        # little a VP9 picture of flat colours adds.
                        self.assertLessEqual(off, info.get("tolerance", 0) + 16, f"at {at} s: {got}, drawn {want}")
                    probe = json.loads(subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json",
                                                       str(webm)], capture_output=True, check=True).stdout)
                    kinds = sorted(st["codec_name"] for st in probe["streams"])
                    self.assertEqual(kinds, ["opus", "vp9"] if "sound" in info else ["vp9"])
                    if "sound" in info:
                        audio = subprocess.run(["ffmpeg", "-v", "error", "-i", str(webm), "-vn", "-f", "s16le",
                                                "-ac", "1", "-ar", "8000", "-"], capture_output=True, check=True).stdout
                        self.assertAlmostEqual(len(audio) / 2 / 8000, 1.0, delta=0.1)
        finally:
            disc.cleanup()

    def test_folder_rules_and_statuses(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            full = tmp / "full"
            full.mkdir()
            (full / "keep.txt").write_text("mine")
            r = export(DEMO, full)
            self.assertEqual(r.returncode, 1)
            self.assertIn("not empty", r.stderr)
            self.assertEqual(tree(full), {"keep.txt": hashlib.sha256(b"mine").hexdigest()})
            # An empty folder will do.
            empty = tmp / "empty"
            empty.mkdir()
            self.assertEqual(export(DEMO, empty).returncode, 0)
            # Nothing goes onto the disc.
            copy = tmp / "disc"
            shutil.copytree(DEMO, copy)
            r = export(copy, copy / "site")
            self.assertEqual(r.returncode, 1)
            self.assertIn("inside the disc", r.stderr)
            self.assertFalse((copy / "site" / "index.html").exists())
            # The broken demo: written, with the check's errors on stderr.
            r = export(BROKEN, tmp / "broken")
            self.assertEqual(r.returncode, 4, r.stderr)
            self.assertIn("missing-file", r.stderr)
            self.assertTrue((tmp / "broken" / "index.html").exists())
            # No disc at all.
            r = export(tmp / "nowhere", tmp / "x")
            self.assertEqual(r.returncode, 1)
            r = subprocess.run([QUILLMARK, "--export-web", str(tmp / "y"), "--check", str(DEMO)],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 2)

    @unittest.skipUnless(shutil.which("xorriso"), "no xorriso")
    def test_image_exports_as_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            iso = tmp / "demo.iso"
            subprocess.run(["xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-o", str(iso), str(DEMO)],
                           check=True, capture_output=True)
            a, b = tmp / "a", tmp / "b"
            self.assertEqual(export(DEMO, a).returncode, 0)
            r = export(iso, b)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(tree(a), tree(b))


@unittest.skipUnless(HAVE_BROWSER, NO_BROWSER)
class Hostile(unittest.TestCase):
    """A disc made to harm: a safe site."""

    def test_hostile_disc(self):
        disc = Disc()
        try:
            disc.bmp("Data/art/a.bmp", 40, 20, (255, 0, 0))
            disc.file("Data/evil.txt", b"<script>alert(1)</script><img src=x onerror=alert(2)>")
            # A text no disc's notes come near: too long for a web page.
            disc.file("Data/endless.txt", b"word " * (2 << 20))
            disc.page("default.qmk", "[General]\nBackground=..\\..\\..\\etc\\passwd\nButton1=<b>x</b>\n"
                      "Button2=Link\nButton3=Big\nText1=T\nText2=Endless\n\n[Endless]\nX=0\nY=200\nCX=90\nCY=40\n"
                      "Path=endless.txt\n\n[Big]\nX=100\nY=0\nCX=40\nCY=20\ntarget=big.qmk\n\n[<b>x</b>]\nX=0\nY=0\nCX=40\nCY=20\nUp=art\\a.bmp\n"
                      "target=..\\..\\..\\etc\\passwd\n\n[Link]\nX=50\nY=0\nCX=40\nCY=20\n"
                      "target=GotoInternet\nURL=javascript:alert(3)\n\n[T]\nX=0\nY=30\nCX=200\nCY=100\n"
                      "Path=evil.txt\n")
            # A bitmap whose header claims 30000 x 30000 pixels.
            disc.file("Data/huge.bmp", b"BM" + b"\0" * 12 + (40).to_bytes(4, "little") +
                      (30000).to_bytes(4, "little") + (30000).to_bytes(4, "little") + b"\1\0\x18\0" + b"\0" * 24)
            disc.page("big.qmk", "[General]\nBackground=huge.bmp\n")
            site_dir = Path(disc.tmp.name) / "site"
            r = export(disc.root, site_dir)
            self.assertIn(r.returncode, (0, 4), r.stderr)
            self.assertEqual(set(p.name for p in site_dir.iterdir()),
                             {"index.html", "data.js", "panel.js", "player.js", "player.css", "f"})
            self.assertNotIn("passwd", "".join(n for n in tree(site_dir)))
            site = Site(site_dir)
            try:
                site.start()
                b = site.browser
                # Texts are text: no element made from the disc's words.
                self.assertEqual(b.evaluate("document.querySelectorAll('#page script, #page b, #page [onerror]')"
                                            ".length"), 0)
                self.assertIn("<script>", b.evaluate("document.querySelector('.text').textContent"))
                self.assertIn({"ev": "problem", "what": "text", "file": "endless.txt", "reason": "unsupported",
                               "detail": "too long for a web page: 10485760 bytes (8 MiB at most)"},
                              [{k: v for k, v in e.items() if k != "t"} for e in site.trace()])
                self.assertEqual(b.evaluate("document.querySelector('[data-section=\"<b>x</b>\"]') !== null"),
                                 True)
                x, y = site.centre("Link")
                b.click_at(x, y)
                site.idle()
                self.assertFalse(b.evaluate("document.getElementById('notice').hidden"))
                self.assertEqual(b.evaluate("document.querySelectorAll('a').length"), 0)
                starts = [e for e in site.trace() if e["ev"] == "start"]
                self.assertEqual(starts[-1]["ok"], False)
                # The page whose picture claims 30000 x 30000 pixels: refused, the rest plays.
                b.click_at(*site.centre("Big"))
                site.idle()
                self.assertIn({"ev": "problem", "what": "background", "file": "huge.bmp", "reason": "invalid",
                               "detail": "not a bitmap the player can show"},
                              [{k: v for k, v in e.items() if k != "t"} for e in site.trace()])
            finally:
                site.close()
        finally:
            disc.cleanup()

@unittest.skipUnless(HAVE_BROWSER, NO_BROWSER)
class Oracle(unittest.TestCase):
    """The same clicks, the same events."""

    def test_click_table(self):
        # The core's own table (its test keeps the file true to it).
        cases = json.loads((HERE.parent / "golden" / "click_cases.json").read_text())
        with tempfile.TemporaryDirectory() as tmp:
            site_dir = Path(tmp) / "site"
            self.assertEqual(export(DEMO, site_dir).returncode, 0)
            site = Site(site_dir)
            try:
                site.browser.navigate(site.server.url("index.html"))
                site.browser.wait_for("window.qmDispatchClick !== undefined")
                got = site.browser.evaluate(
                    "(" + json.dumps(cases) + ").map(c => qmDispatchClick({target: c.target, url: c.url,"
                    " bookmark: c.bookmark, run: c.run, target2: c.target2}).map(a =>"
                    " ({exit: 'exit', setUrl: 'url ' + a.text, launchBrowser: 'launch', keepTarget: 'keep ' + a.text,"
                    " chooseBrowser: 'setup', scroll: 'scroll ' + a.number, pending: 'pending ' + a.number,"
                    " open: 'open ' + a.text, run: 'run ' + a.text})[a.kind]))")
            finally:
                site.close()
        for case, actions in zip(cases, got):
            self.assertEqual(actions, case["actions"], case["what"])

    def assertSameEvents(self, player, web):
        # A movie's own changes come when its player says so, between the
        # clicks at no fixed place: each movie's are compared on their own.
        def movies(events):
            out = {}
            for e in events:
                if e["ev"] == "movie":
                    out.setdefault(e["id"], []).append(e["state"])
            return out
        self.assertEqual(movies(player), movies(web))
        player = [e for e in player if e["ev"] != "movie"]
        web = [e for e in web if e["ev"] != "movie"]
        if player != web:
            lines = [f"{'player':<60} | site"]
            for i in range(max(len(player), len(web))):
                p = json.dumps(player[i]) if i < len(player) else "-"
                w = json.dumps(web[i]) if i < len(web) else "-"
                lines.append(("   " if p == w else "!! ") + f"{p[:90]:<90} | {w[:90]}")
            self.fail("\n".join(lines))

    def test_demo(self):
        script = ["click Secret", "wait 400", "click Back", "click Web", "click Back", "click Tall",
                  "click Bottom", "click Home", "click Tour", "click Next", "wait 400", "click Back", "click Next",
                  "wait 400", "click Home"]
        player, web = oracle(self, DEMO, script)
        self.assertGreater(len(player), 20)
        self.assertSameEvents(player, web)

    def test_broken_demo(self):
        player, web = oracle(self, BROKEN, ["click Lost", "dialog 1", "click Next", "wait 200"])
        self.assertSameEvents(player, web)

    def test_made_discs(self):
        disc = Disc()
        try:
            for colour, name in (((200, 0, 0), "a"), ((0, 200, 0), "b"), ((0, 0, 200), "c")):
                disc.bmp(f"Data/{name}.bmp", 320, 600 if name == "c" else 240, colour)
                disc.bmp(f"Data/{name}_up.bmp", 60, 20, tuple(255 - v for v in colour))
            disc.file("Data/commands.ini", b"[next]\r\ntarget=b.qmk\r\n")
            disc.page("default.qmk", "[General]\nBackground=a.bmp\nButton1=Next\nButton2=Mark\nButton3=Web\n"
                      "Button4=Prog\nButton5=Nowhere\n\n"
                      "[Next]\nX=10\nY=10\nCX=60\nCY=20\nUp=a_up.bmp\ntarget=next\n\n"
                      "[Mark]\nX=10\nY=40\nCX=60\nCY=20\nUp=b_up.bmp\ntarget=c.qmk\nbookmark=2\n\n"
                      "[Web]\nX=10\nY=70\nCX=60\nCY=20\ntarget=GotoInternet\nURL=http://127.0.0.1:9/x\n"
                      "target2=b.qmk\n\n"
                      "[Prog]\nX=10\nY=100\nCX=60\nCY=20\nrun=setup.exe\n\n"
                      "[Nowhere]\nX=10\nY=130\nCX=60\nCY=20\ntarget=gone.qmk\n")
            disc.page("b.qmk", "[General]\nBackground=b.bmp\nButton1=Back\nButton2=End\n\n"
                      "[Back]\nX=10\nY=10\nCX=60\nCY=20\nUp=c_up.bmp\ntarget=GoBack\n\n"
                      "[End]\nX=10\nY=40\nCX=60\nCY=20\ntarget=d.qmk\n")
            disc.page("d.qmk", "[General]\nBackground=a.bmp\nAutoClose=2\n")
            disc.page("c.qmk", "[General]\nBackground=c.bmp\nBookMark1=0\nBookMark2=300\nButton1=Top\n"
                      "Button2=Back\n\n[Top]\nX=10\nY=310\nCX=60\nCY=20\nUp=a_up.bmp\nbookmark=1\n\n"
                      "[Back]\nX=10\nY=20\nCX=60\nCY=20\nUp=a_up.bmp\ntarget=GoBack\n")
            # A page that cannot be opened stays in the history, as it did:
            # GoBack goes to it (and fails) once it is there.
            script = ["click Next", "click Back", "click Mark", "click Top", "click Back", "click Prog",
                      "click Web", "click Back", "click Nowhere", "dialog 1", "click Next", "click End",
                      "wait 2500"]
            player, web = oracle(self, disc.root, script)
            self.assertEqual([e for e in player if e["ev"] == "exit"][-1]["reason"], "autoclose")
            self.assertIn({"ev": "url", "url": "http://127.0.0.1:9/x"}, web)
            self.assertSameEvents(player, web)
        finally:
            disc.cleanup()

    def test_movies_with_waits(self):
        disc = Disc()
        try:
            disc.bmp("Data/a.bmp", 320, 240, (10, 10, 10))
            movie = OUT / "fixture-movie.avi"
            if not movie.exists():
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc=size=64x48:rate=10:duration=1.5", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=1.5", "-c:v", "cinepak", "-c:a", "pcm_s16le",
                                "-ar", "22050", str(movie)], check=True)
            disc.file("Data/m.avi", movie.read_bytes())
            disc.page("default.qmk", "[General]\nBackground=a.bmp\nMovie1=Once\nMovie2=Looping\n\n"
                      "[Once]\nIsAVI=1\nX=10\nY=10\nCX=64\nCY=48\nPath=m.avi\nWaitBefore=1\nWaitAfter=1\n"
                      "target=b.qmk\n\n[Looping]\nIsAVI=1\nX=100\nY=10\nCX=64\nCY=48\nPath=m.avi\nLoop=1\n")
            disc.page("b.qmk", "[General]\nBackground=a.bmp\n")
            player, web = oracle(self, disc.root, ["wait 5500"])
            key = lambda events: [e for e in events if e["ev"] != "movie" or e["state"] != "restarted"]
            self.assertIn({"ev": "open", "name": "b.qmk", "path": "Data/b.qmk", "result": "loaded",
                           "history": ["b.qmk", "default.qmk"]}, web)
            self.assertSameEvents(key(player), key(web))
        finally:
            disc.cleanup()


@unittest.skipUnless(HAVE_BROWSER, NO_BROWSER)
class Pictures(unittest.TestCase):
    def test_static_page_as_the_player_draws_it(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            site_dir = tmp / "site"
            self.assertEqual(export(DEMO, site_dir).returncode, 0)
            disc = Disc()
            try:
                shutil.rmtree(disc.root)
                shutil.copytree(DEMO, disc.root)
                snap = tmp / "player.png"
                run_player(disc, ["click Web", "wait 300", f"snapshot {snap}", "quit"], screen="800x600",
                           args=["--scale", "none"])
            finally:
                disc.cleanup()
            site = Site(site_dir)
            try:
                site.start(page="web.qmk")
                site.browser.mouse("mouseMoved", 1, 1)
                time.sleep(0.3)
                shot = OUT / "web-page.png"
                site.browser.screenshot(shot)
            finally:
                site.close()
            pw, ph, pdata = harness.picture(snap)
            sw, sh, sdata = harness.picture(shot)
            # The page centred in both: compare the page's 640 x 480 pixels.
            px, py, sx, sy = (pw - 640) // 2, (ph - 480) // 2, (sw - 640) // 2, (sh - 480) // 2
            differing = 0
            for y in range(0, 480, 3):
                for x in range(0, 640, 3):
                    if harness.picture_at((pw, ph, pdata), px + x, py + y) != \
                            harness.picture_at((sw, sh, sdata), sx + x, sy + y):
                        differing += 1
            self.assertEqual(differing, 0)

    def test_text_panels_as_the_player_draws_them(self):
        """Text panels on the site as the player draws them: their box and
        scroll bar pixel for pixel, their letters within a pixel or two
        (the browser smooths its letters; the player's are sharp), at rest,
        scrolled by the arrow, the track, the keys, and on a page drawn
        twice as large."""
        disc = Disc()
        try:
            gradient = [[(180 + x // 8, 190 + y // 10, 200) for x in range(400)] for y in range(300)]
            disc.file("Data/back.bmp", bitmap_bytes(gradient))
            paragraphs = ["A panel of the disc", "",
                          "Its lines break where the player breaks them, at the panel's width less its "
                          "scroll bar; a blank line is a line too.", "",
                          "Tabs\tmove\tthe words after them\tto their stops.",
                          "Averyveryverylongwordthatfitsnowhereisbrokenwhereverthepanelends,andgoeson.", ""]
            paragraphs += [f"Paragraph {n}: some words to wrap over more than one line of the panel, "
                           f"numbered so a scroll shows." for n in range(1, 16)]
            disc.file("Data/long.txt", "\r\n".join(paragraphs).encode("cp1252"))
            disc.file("Data/short.txt", "It fits: nothing to move.".encode("cp1252"))
            disc.page("default.qmk", "[General]\nBackground=back.bmp\nText1=Long\nText2=Short\nText3=None\n\n"
                      "[Long]\nX=10\nY=10\nCX=250\nCY=180\nPath=long.txt\n\n"
                      "[Short]\nX=270\nY=10\nCX=120\nCY=80\nPath=short.txt\n\n"
                      "[None]\nX=270\nY=100\nCX=120\nCY=60\nPath=gone.txt\n")
            panels = [(10, 10, 250, 180), (270, 10, 120, 80), (270, 100, 120, 60)]
            page = (400, 300)
            # The long panel's arrows, track and text, in page pixels.
            down, track = (10 + 242, 10 + 172), (10 + 242, 10 + 150)
            # (Keys reach no panel of a player without a desktop; they are
            # the player's own scroll bar's actions, tested through these.)
            steps = [("rest", []), ("arrow", ["down"] * 3), ("track", ["track"]), ("tracks", ["track"] * 2),
                     ("up", ["up"] * 2), ("page-up", ["above"])]
            site_dir = Path(disc.tmp.name) / "site"
            self.assertEqual(export(disc.root, site_dir).returncode, 4)  # gone.txt is missing
            # The player's view in page pixels, drawn `factor` times larger:
            # the browser's window is as large as the picture of it.
            sw, sh = 800, 600
            for factor in (1, 2):
                # Where the page stands in the view.
                ox, oy = (sw - page[0]) // 2, (sh - page[1]) // 2
                at = {"down": down, "up": (10 + 242, 10 + 7), "track": track, "above": (10 + 242, 10 + 19)}

                def clicks(names):
                    out = []
                    for n in names:
                        x, y = at[n]
                        out.append(f"click {ox + x} {oy + y}")
                    return out
                script, shots = [], []
                for name, actions in steps:
                    script += clicks(actions) + ["wait 200"]
                    shots.append((name, OUT / f"panel-{factor}-{name}-player.png"))
                    script.append(f"snapshot {shots[-1][1]}")
                run_player(disc, script + ["quit"], screen=f"{sw}x{sh}", args=["--scale", str(factor)])
                site = Site(site_dir, sw * factor, sh * factor)
                try:
                    site.start(f"trace&scale={factor}")
                    site.browser.mouse("mouseMoved", 1, 1)
                    for (name, player_shot), (_, actions) in zip(shots, steps):
                        site.run(clicks(actions) + ["wait 200"])
                        shot = OUT / f"panel-{factor}-{name}.png"
                        site.browser.screenshot(shot)
                        for box in panels:
                            with self.subTest(factor=factor, state=name, panel=box):
                                x, y, w, h = box
                                self.assertPanelDrawnAlike(harness.picture(player_shot), harness.picture(shot),
                                                           ((ox + x) * factor, (oy + y) * factor, w * factor,
                                                            h * factor), factor)
                finally:
                    site.close()
        finally:
            disc.cleanup()

    def assertPanelDrawnAlike(self, player, site, box, factor):
        """The panel at `box` (screen pixels) in both pictures: outside its
        text area the same pixels; its letters where the player's are."""
        x0, y0, w, h = box
        edge = 1 * factor  # the box round it
        bar = 14 * factor  # the scroll bar's width

        def rows(pic):  # the box's rows of pixels, and of their lightness
            width, _, data = pic
            out = [data[((y0 + y) * width + x0) * 3:((y0 + y) * width + x0 + w) * 3] for y in range(h)]
            return out, [[(299 * r + 587 * g + 114 * b) // 1000 for r, g, b in zip(row[0::3], row[1::3], row[2::3])]
                         for row in out]
        prows, plum = rows(player)
        srows, slum = rows(site)
        inside = lambda x, y: edge <= x < w - edge - bar and edge <= y < h - edge
        differing = [(x, y) for y in range(h) if prows[y] != srows[y] for x in range(w)
                     if not inside(x, y) and prows[y][3 * x:3 * x + 3] != srows[y][3 * x:3 * x + 3]]
        self.assertEqual(differing[:10], [], "the box or the scroll bar differs")
        # Masks of the text area as a number a row, a bit a pixel.
        x1, y1 = w - edge - bar, h - edge

        def mask(lums, below):
            return [sum(1 << x for x in range(edge, x1) if lums[y][x] < below) if edge <= y < y1 else 0
                    for y in range(h)]

        def near(m, d):  # the pixels within d of the mask's
            across = [0] * h
            for y, bits in enumerate(m):
                for i in range(d + 1):
                    across[y] |= (bits << i) | (bits >> i)
            out = [0] * h
            for y, bits in enumerate(across):
                for j in range(max(0, y - d), min(h, y + d + 1)):
                    out[j] |= bits
            return out

        def count(m):
            return sum(bin(bits).count("1") for bits in m)

        def less(a, b):
            return [x & ~y for x, y in zip(a, b)]

        def first(m):
            return [(x, y) for y, bits in enumerate(m) for x in range(w) if bits >> x & 1][:8]
        ink = mask(plum, 100)   # the player's letters, sharp
        grey = mask(slum, 160)  # the site's, smoothed
        core = mask(slum, 80)   # and their cores
        d = factor  # a pixel of the page
        missed = less(ink, near(grey, d))
        self.assertLessEqual(count(missed), count(ink) // 200,
                             f"the player's letters missing on the site: {first(missed)}")
        # Letters the edge of the text area cuts may show a row of dots more
        # or less, where the browser's letters stand half a pixel off.
        inner = [bits if edge + 2 * d <= y < y1 - 2 * d else 0 for y, bits in enumerate(core)]
        astray = less(inner, near(ink, 2 * d))
        self.assertLessEqual(count(astray), count(core) // 200,
                             f"letters on the site the player has not: {first(astray)}")
        # Away from every letter, the page seen through the panel alike.
        letters = near([a | b for a, b in zip(ink, mask(slum, 200))], 2 * d)
        unlike = [(x, y) for y in range(edge, y1) if prows[y] != srows[y] for x in range(edge, x1)
                  if not letters[y] >> x & 1 and prows[y][3 * x:3 * x + 3] != srows[y][3 * x:3 * x + 3]]
        self.assertEqual(unlike[:10], [], "the page behind the text differs")

    def test_title_page_screenshot(self):
        with tempfile.TemporaryDirectory() as tmp:
            site_dir = Path(tmp) / "site"
            self.assertEqual(export(DEMO, site_dir).returncode, 0)
            site = Site(site_dir, 1400, 1000)
            try:
                site.browser.navigate(site.server.url("index.html"))
                site.browser.screenshot(OUT / "cover.png")
                site.start()
                b = site.browser
                self.assertEqual(b.evaluate("window.qmFactor()"), 2)
                self.assertEqual(b.evaluate("document.title"), "default")
                labels = b.evaluate("[...document.querySelectorAll('#page button')].map(b => b.ariaLabel)")
                self.assertEqual(labels, ["tour\\page1", "tall\\tall", "web", "Exit", "about"])
                b.screenshot(OUT / "title.png")
                x, y = site.centre("Tour")
                b.mouse("mouseMoved", x, y)
                time.sleep(0.2)
                b.screenshot(OUT / "title-hover.png")
                # A smaller window: the factor follows.
                b.resize(700, 520)
                b.wait_for("window.qmFactor() === 1")
                b.resize(1400, 1000)
                b.wait_for("window.qmFactor() === 2")
                # Tab reaches the first button; Enter clicks it.
                b.evaluate("document.activeElement.blur()")
                b.key("Tab", keycode=9)
                b.key("Enter", keycode=13, text="\r")
                site.idle()
                # The address follows once the page is painted.
                b.wait_for("location.hash === '#trace&page=tour%5Cpage1.qmk'")
                b.evaluate("history.back()")
                site.browser.wait_for("document.title === 'default'")
                site.idle()
                opens = [e for e in site.trace() if e["ev"] == "open"]
                self.assertEqual(opens[-1]["name"], "GoBack")
            finally:
                site.close()


@unittest.skipUnless(HAVE_BROWSER, NO_BROWSER)
class Catalogue(unittest.TestCase):
    """A catalogue (--report) beside the published site of the same disc
    links each page to its place on the site; beside another disc's site,
    or none, it links to no site."""

    def test_pages_link_to_the_site_beside(self):
        with tempfile.TemporaryDirectory() as tmp:
            shelf = Path(tmp)
            self.assertEqual(export(DEMO, shelf / "site").returncode, 0)
            self.assertEqual(export(BROKEN, shelf / "other").returncode, 4)  # another disc's site beside it
            report = subprocess.run([QUILLMARK, "--report", str(shelf / "catalogue"), str(DEMO)], capture_output=True,
                                    text=True, timeout=600, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(report.returncode, 0, report.stderr)
            html = (shelf / "catalogue" / "index.html").read_text()
            links = re.findall(r'class="site" href="([^"]*)"', html)
            text = (shelf / "site" / "data.js").read_text()
            pages = json.loads(text[text.index("=") + 1:].strip().rstrip(";"))["pages"]
            # A card's link and a section's for every page the site has.
            self.assertEqual(sorted(set(links)), sorted("../site/index.html#page=" + urllib.parse.quote(p["name"], safe="-_.!~*'()")
                                                        for p in pages))
            self.assertEqual(len(links), 2 * len(pages))
            # Alone, or beside only another disc's site: no links.
            shutil.rmtree(shelf / "site")
            subprocess.run([QUILLMARK, "--report", str(shelf / "catalogue"), str(DEMO)], capture_output=True,
                           timeout=600, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), check=True)
            self.assertNotIn('class="site"', (shelf / "catalogue" / "index.html").read_text())
            # In the browser: the link plays the disc from that page.
            self.assertEqual(export(DEMO, shelf / "site").returncode, 0)
            subprocess.run([QUILLMARK, "--report", str(shelf / "catalogue"), str(DEMO)], capture_output=True,
                           timeout=600, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), check=True)
            server = cdp.Server(shelf)
            b = BROWSER(1000, 700)
            try:
                b.navigate(server.url("catalogue/index.html"))
                b.evaluate("[...document.querySelectorAll('a.site')].find(a => a.href.endsWith('tour%5Cpage1.qmk'))"
                           ".click()")
                b.wait_for("location.pathname.endsWith('/site/index.html') && document.readyState === 'complete'"
                           " && !document.getElementById('cover').hidden")
                b.evaluate("document.getElementById('start').click()")
                b.wait_for("window.qmSettled() && document.querySelectorAll('#page button.el').length > 0")
                self.assertEqual(b.evaluate("document.title"), "page1")
            finally:
                b.close()
                server.close()


@unittest.skipUnless(HAVE_BROWSER, NO_BROWSER)
class FromTheFolder(unittest.TestCase):
    def test_file_url_and_the_end(self):
        """Opened from the folder itself; Exit ends on a screen that plays again."""
        with tempfile.TemporaryDirectory() as tmp:
            site_dir = Path(tmp) / "site"
            self.assertEqual(export(DEMO, site_dir).returncode, 0)
            b = BROWSER(1000, 700)
            try:
                b.navigate((site_dir / "index.html").as_uri() + "#trace")
                b.wait_for("!document.getElementById('cover').hidden")
                b.evaluate("document.getElementById('start').click()")
                b.wait_for("window.qmIdle() && document.querySelectorAll('#page button.el').length === 5")
                b.evaluate("document.querySelector('[data-section=Quit]').click()")
                b.wait_for("!document.getElementById('ended').hidden")
                self.assertEqual(b.evaluate("window.qmTrace.at(-1).ev"), "exit")
                b.screenshot(OUT / "ended.png")
                b.evaluate("document.getElementById('again').click()")
                b.wait_for("document.readyState === 'complete' && !document.getElementById('cover').hidden")
                self.assertEqual(b.evaluate("window.qmTrace.length"), 0)
            finally:
                b.close()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + REST, verbosity=2)
