#!/usr/bin/env python3
"""Writes the seeds of the fuzz targets page, desktop and script into
fuzz/corpus/NAME: small inputs in each target's format that reach every
part of what it reads. Crashes the fuzzers find are kept beside them.

usage: scripts/make_fuzz_seeds.py [FUZZ_FOLDER]
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import qmmedia  # noqa: E402

FUZZ = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "fuzz"


def page_input(first, files):
    """The page target's input: the first page, then each file after its marker."""
    out = first.replace("\n", "\r\n").encode("cp1252")
    for name, data in files:
        out += b"\n#file " + name.encode() + b"\n" + data
    return out


def bmp(w, h, bits=24):
    pixels = [[(x * 40 % 256, y * 60 % 256, 128) for x in range(w)] for y in range(h)]
    palette = [(i, 255 - i, i // 2) for i in range(0, 256, 16)] if bits <= 8 else None
    if palette:
        pixels = [[(x + y) % len(palette) for x in range(w)] for y in range(h)]
    return qmmedia.bmp_bytes(w, h, pixels, bits=bits, palette=palette)


def pages():
    full = """[General]
Wave=sound\\theme.wav
Loop=0
Background=ART\\Title.BMP
AutoClose=0
Button1=Next
Button2=Quit
BookMark1=0
BookMark2=40
Text1=Notes
Movie1=Intro

[Next]
X=4
Y=4
CX=8
CY=6
Up=art\\up.bmp
Down=\\Data\\art\\down.bmp
Hilite=art/hilite.bmp
target=next
bookmark=2

[Quit]
Up=art\\missing.bmp
target=Exit

[Notes]
X=1
Y=1
CX=20
CY=20
Path=notes.txt

[Intro]
IsAVI=1
Path=media\\intro.avi
WaitAfter=1
target=GoBack
"""
    files = [
        ("art/title.bmp", bmp(16, 12)),
        ("art/up.bmp", bmp(8, 6, 8)),
        ("art/down.bmp", bmp(8, 6, 4)),
        ("art/hilite.bmp", bmp(8, 6, 1)),
        ("notes.txt", "Caf\u00e9 notes\r\nline two\r\n".encode("cp1252")),
        ("commands.ini", b"[next]\r\ntarget=chapter\\two.qmk\r\n"),
        ("chapter/two.qmk", b"[General]\r\nBackground=..\\art\\title.bmp\r\nButton1=B\r\n[B]\r\ntarget=GoBack\r\n"),
        ("media/intro.avi", b"RIFF\x10\x00\x00\x00AVI LIST"),
        ("sound/theme.wav", b"RIFF\x24\x00\x00\x00WAVEfmt "),
    ]
    yield "full", page_input(full, files)
    yield "mac-line-ends", (b"[General]\rBackground=a.bmp\rButton1=B\r[B]\rUp=a.bmp\r"
                            b"\n#file a.bmp\n" + bmp(4, 4, 8))
    yield "binary", b"\x7fELF\x02\x01\x01\x00[General]\x00Background=a.bmp\n"
    yield "links", page_input("[General]\nButton1=A\nButton2=B\n[A]\ntarget=..\\..\\etc\\passwd\n"
                              "[B]\ntarget=D:\\DATA\\X.QMK\nrun=\\setup.exe\nURL=www.example.org\n",
                              [("x.qmk", b"[General]\r\nText1=T\r\n[T]\r\nPath=\\\\server\\share\r\n")])


def desktop():
    yield "browser", (b"[Desktop Entry]\nType=Application\nName=Browser\nExec=browser --new-window %u\n"
                      b"TryExec=browser\nMimeType=text/html;x-scheme-handler/http;x-scheme-handler/https;\n")
    yield "quoted", (b"[Desktop Entry]\nType=Application\nName=Q\\sB\nExec=\"/opt/my app/run\" "
                     b"--title \"a \\\"b\\\" \\$c\" '%%' %U %i %c\nPath=/tmp\nNoDisplay=false\nHidden=false\n")
    yield "flatpak", (b"[Desktop Entry]\nType=Application\nExec=/usr/bin/flatpak run --branch=stable "
                      b"--command=firefox org.mozilla.firefox @@u %u @@\nMimeType=x-scheme-handler/https\n")
    yield "exec-only", b"prog --url=%u \\\"x\\\" 'single %f quoted'"


def scripts():
    yield "walk", (b"# a walk\nwait 200\nclick Next\nclick Next#2\nclick 10 20\nmove -5 7\nkey Ctrl+N\n"
                   b"key Alt+Return\nsnapshot out/a.png\ndialog 1\ndialog fileNameEdit some file.qmk\n"
                   b"dialog 1000 /media/cd\nquit\n")
    yield "errors", b"click\nwait -1\n"


def main():
    for target, seeds in (("page", pages()), ("desktop", desktop()), ("script", scripts())):
        folder = FUZZ / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in seeds:
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
