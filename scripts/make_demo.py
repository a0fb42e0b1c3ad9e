#!/usr/bin/env python3
"""Makes the bundled demo disc, examples/demo, from our own pictures and
sounds. Needs ImageMagick (/usr/bin/convert) and sox; the result is kept in
the repository, so only changing the disc needs this script.
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import qmmedia  # noqa: E402

DISC = HERE.parent / "examples" / "demo"
DATA = DISC / "Data"
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a stand-in on PATH
FONT = "Liberation-Sans"
BOLD = "Liberation-Sans-Bold"


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def background(path, size, top, bottom, lines, palette=True):
    """A gradient picture with lines of text: (text, y, pointsize, colour)."""
    args = ["-size", size, f"gradient:{top}-{bottom}"]
    for text, y, points, colour in lines:
        args += ["-font", BOLD if points >= 36 else FONT, "-pointsize", str(points), "-fill", colour,
                 "-gravity", "north", "-annotate", f"+0+{y}", text]
    args += ["-type", "Palette", "-colors", "256"] if palette else ["-type", "TrueColor"]
    path.parent.mkdir(parents=True, exist_ok=True)
    convert(*args, f"BMP3:{path}")


def label_points(label, width, largest=20):
    """The largest point size, up to `largest`, at which `label` fits `width`
    pixels in the button font: a long label is drawn smaller, never clipped."""
    for points in range(largest, 9, -1):
        drawn = subprocess.run([CONVERT, "-font", BOLD, "-pointsize", str(points), f"label:{label}",
                                "-format", "%w", "info:"], check=True, capture_output=True, text=True).stdout
        if int(drawn) <= width:
            return points
    return 10


def button(stem, label, width=160, height=44):
    """Three images of one button: up, down (hovered), hilite (pressed)."""
    points = label_points(label, width - 12)  # inside the 2-pixel frame, with a margin
    looks = {"up": ("#2b5797", "#9fb8e0", "white"), "down": ("#3d7ad6", "#ffffff", "white"),
             "hilite": ("#f0c419", "#ffffff", "#202020")}
    for state, (fill, edge, ink) in looks.items():
        out = DATA / "art" / f"{stem}_{state}.bmp"
        convert("-size", f"{width}x{height}", f"xc:{fill}", "-fill", "none", "-stroke", edge, "-strokewidth", "2",
                "-draw", f"rectangle 1,1 {width - 2},{height - 2}", "-stroke", "none", "-fill", ink,
                "-font", BOLD, "-pointsize", str(points), "-gravity", "center", "-annotate", "+0+0", label,
                "-type", "TrueColor", f"BMP3:{out}")


def write_page(relative, text):
    path = DATA / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.replace("\n", "\r\n").encode("cp1252"))


def button_section(name, x, y, stem, target="", bookmark=None, extra=""):
    """A button's section; "{art}" stands for the folder of the images."""
    s = f"[{name}]\nX={x}\nY={y}\nCX=160\nCY=44\n"
    s += f"Up={{art}}{stem}_up.bmp\nDown={{art}}{stem}_down.bmp\nHilite={{art}}{stem}_hilite.bmp\n"
    if target:
        s += f"target={target}\n"
    if bookmark is not None:
        s += f"bookmark={bookmark}\n"
    return s + extra


def pictures():
    background(DATA / "art" / "title.bmp", "640x480", "#1b2a49", "#05070d", [
        ("Quillmark", 70, 64, "white"),
        ("a demo disc", 150, 28, "#9fb8e0"),
        ("Pages, sounds, bookmarks, movies and hot spots", 452, 18, "#c0c8d8"),
    ])
    background(DATA / "art" / "tour1.bmp", "640x480", "#123d2a", "#030a06", [
        ("The tour, page 1", 40, 40, "white"),
        ("The theme goes on: this page names the same sound.", 120, 20, "#d0f0dc"),
        ("Its pictures live in another folder of the disc.", 150, 20, "#d0f0dc"),
    ])
    background(DATA / "art" / "tour2.bmp", "640x480", "#4a2410", "#0d0603", [
        ("The tour, page 2", 40, 40, "white"),
        ("A new sound: a chime, played once.", 100, 20, "#f4dcc8"),
        ("When the movie ends, the last page opens.", 130, 20, "#f4dcc8"),
    ], palette=False)
    background(DATA / "art" / "tall.bmp", "640x1440", "#301a4a", "#000000", [
        ("A tall page", 40, 48, "white"),
        ("Bookmark 1: the top", 110, 22, "#e0d0f4"),
        ("Bookmark 2: the middle", 520, 36, "white"),
        ("Bookmark 3: the bottom", 1000, 36, "white"),
        ("The sound stopped: this page names none.", 1100, 20, "#e0d0f4"),
    ])
    background(DATA / "art" / "web.bmp", "640x480", "#0d3a3a", "#000000", [
        ("On the web", 40, 40, "white"),
        ("Opens a page of this disc in your web browser,", 110, 20, "#c8f0f0"),
        ("or lets you choose the browser.", 138, 20, "#c8f0f0"),
    ])
    background(DATA / "art" / "about.bmp", "640x480", "#e8e4d8", "#a8b4c8", [
        ("About this disc", 30, 36, "#1b2a49"),
        ("You found the hidden hot spot on the title.", 80, 18, "#1b2a49"),
    ], palette=False)
    background(DATA / "art" / "end.bmp", "640x480", "#3a0d0d", "#000000", [
        ("Goodbye", 150, 56, "white"),
        ("This page ends the program after 8 seconds.", 260, 22, "#f4d0d0"),
    ])
    for stem, label in [("tour", "Take the tour"), ("tall", "A tall page"), ("quit", "Quit"),
                        ("next", "Next page"), ("back", "Back"), ("home", "Home"), ("end", "The end"),
                        ("mid", "To the middle"), ("bottom", "To the bottom"), ("top", "To the top"),
                        ("stay", "Stay a while"), ("web", "On the web"), ("open", "Open the web page"),
                        ("setup", "Choose a browser")]:
        button(stem, label)


def sounds():
    qmmedia.write_chord_wav(DATA / "sound" / "theme.wav", 4, [220, 277, 330], volume=0.2)
    with tempfile.TemporaryDirectory() as tmp:
        pcm = Path(tmp) / "chime.wav"
        qmmedia.write_chord_wav(pcm, 1.5, [880, 1320], volume=0.5, decay=3.0)
        # IMA ADPCM, as many discs of the time stored their sounds.
        subprocess.run(["sox", str(pcm), "-e", "ima-adpcm", str(DATA / "sound" / "chime.wav")], check=True)


ABOUT_TEXT = """Quillmark demo disc

This panel shows a text file from the disc, read whole and shown in Arial over the page: the picture stays visible behind the letters, also while you scroll.

Everything on this disc was made by our own scripts: the pictures with ImageMagick, the sounds with a few lines of Python and sox. The pages are plain text files in the disc's Data folder, one per screen, and name their pictures, sounds, buttons and texts.

Things to try:
- Move the mouse over a button: it lights up. Press it: it turns yellow.
- The title page has an invisible hot spot on the word Quillmark. You found it.
- The tall page scrolls to its bookmarks.
- The tour keeps its music from page to page and changes it when a page names another sound.
- The last page ends the program by itself.

Text from discs is in a Windows code page: caf\xe9, na\xefve, \xa9 1997, 25 \u20ac.

""" + "\n".join(f"Line {n} of a text long enough to scroll." for n in range(1, 41)) + "\n"


def movies():
    media = DATA / "media"
    media.mkdir(parents=True, exist_ok=True)
    ff = ["ffmpeg", "-loglevel", "error", "-y"]
    # A Cinepak AVI that loops beside the text of the about page.
    subprocess.run(ff + ["-f", "lavfi", "-i",
                         "life=s=160x120:mold=10:r=12:ratio=0.12:death_color=#e8e4d8:life_color=#2b5797:"
                         "mold_color=#a8b4c8",
                         "-t", "4", "-c:v", "cinepak", "-an", str(media / "life.avi")], check=True)
    # A QuickTime movie (Cinepak, IMA 4:1 sound) that leads on to
    # the last page when it ends.
    subprocess.run(ff + ["-f", "lavfi", "-i", "mandelbrot=s=240x180:rate=12:end_scale=0.05",
                         "-f", "lavfi", "-i", "sine=frequency=330:duration=5",
                         "-t", "5", "-c:v", "cinepak", "-c:a", "adpcm_ima_qt", "-ar", "22050",
                         str(media / "zoom.mov")], check=True)


def pages():
    art = "art\\"
    up = "..\\art\\"
    theme = "\\DATA\\SOUND\\THEME.WAV"  # rooted and in other case: the disc's own spelling differs
    write_page("commands.ini", "; Renames button and movie targets.\n[tour]\ntarget=tour\\page1.qmk\n")
    write_page("default.qmk", f"""[General]
Wave={theme}
Loop=1
Background=art\\title.bmp
Button1=Tour
Button2=Tall
Button3=Web
Button4=Quit
Button5=Secret

""" + button_section("Tour", 240, 230, "tour", "tour").replace("{art}", art)
        + "\n" + button_section("Tall", 240, 285, "tall", "tall\\tall.qmk", bookmark=2).replace("{art}", art)
        + "\n" + button_section("Web", 240, 340, "web", "web.qmk").replace("{art}", art)
        + "\n" + button_section("Quit", 240, 395, "quit", "Exit").replace("{art}", art)
        # An invisible hot spot on the title word: no pictures at all.
        + "\n[Secret]\nX=170\nY=70\nCX=300\nCY=80\ntarget=about.qmk\n")
    write_page("web.qmk", """[General]
Background=art\\web.bmp
Button1=Open
Button2=Setup
Button3=Back

""" + button_section("Open", 240, 220, "open", "GotoInternet", extra="URL=\\HTML\\INDEX.HTM\n").replace("{art}", art)
        + "\n" + button_section("Setup", 240, 275, "setup", "GotoSetup").replace("{art}", art)
        + "\n" + button_section("Back", 240, 400, "back", "GoBack").replace("{art}", art))
    html = DISC / "HTML"
    html.mkdir(parents=True, exist_ok=True)
    (html / "index.htm").write_bytes(
        b"<html><head><title>Quillmark demo disc</title></head><body>"
        b"<h1>Quillmark demo disc</h1><p>This page lives on the disc, in its HTML folder.</p></body></html>\r\n")
    write_page("about.qmk", """[General]
Wave=sound\\chime.wav
Loop=0
Background=art\\about.bmp
Button1=Back
Text1=About
Movie1=Life

""" + button_section("Back", 240, 420, "back", "GoBack").replace("{art}", art) + """
[About]
X=30
Y=120
CX=380
CY=280
Path=about.txt

[Life]
IsAVI=1
X=440
Y=190
CX=160
CY=120
Path=media\\life.avi
Loop=1
""")
    (DATA / "about.txt").write_bytes(ABOUT_TEXT.replace("\n", "\r\n").encode("cp1252"))
    write_page("tour/page1.qmk", f"""[General]
Wave={theme}
Background=..\\art\\tour1.bmp
Button1=Next
Button2=Back

""" + button_section("Next", 440, 400, "next", "tour\\page2.qmk").replace("{art}", up)
        + "\n" + button_section("Back", 40, 400, "back", "GoBack").replace("{art}", up))
    write_page("tour/page2.qmk", """[General]
Wave=..\\sound\\chime.wav
Loop=0
Background=..\\art\\tour2.bmp
Button1=Back
Button2=Home
Button3=End
Movie1=Zoom

[Zoom]
X=200
Y=170
CX=240
CY=196
Path=..\\media\\zoom.mov
target=end.qmk

""" + button_section("Back", 40, 400, "back", "GoBack").replace("{art}", up)
        + "\n" + button_section("Home", 240, 400, "home", "default.qmk").replace("{art}", up)
        + "\n" + button_section("End", 440, 400, "end", "end.qmk").replace("{art}", up))
    write_page("tall/tall.qmk", """[General]
Wave=
Background=..\\art\\tall.bmp
BookMark1=0
BookMark2=480
BookMark3=960
Button1=Mid
Button2=Bottom
Button3=Top
Button4=Home

""" + button_section("Mid", 240, 200, "mid", bookmark=2).replace("{art}", up)
        + "\n" + button_section("Bottom", 240, 600, "bottom", bookmark=3).replace("{art}", up)
        + "\n" + button_section("Top", 240, 1200, "top", bookmark=1).replace("{art}", up)
        + "\n" + button_section("Home", 240, 1260, "home", "GoBack").replace("{art}", up))
    write_page("end.qmk", """[General]
Wave=sound\\chime.wav
Loop=0
Background=art\\end.bmp
AutoClose=8
Button1=Quit
Button2=Stay

""" + button_section("Quit", 240, 340, "quit", "Exit").replace("{art}", art)
        + "\n" + button_section("Stay", 240, 395, "stay", "default.qmk").replace("{art}", art))


if __name__ == "__main__":
    if DATA.exists():
        shutil.rmtree(DATA)
    if (DISC / "HTML").exists():
        shutil.rmtree(DISC / "HTML")
    pictures()
    sounds()
    movies()
    pages()
    print(f"demo disc written to {DISC}")
