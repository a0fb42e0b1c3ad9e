#!/usr/bin/env python3
"""Makes examples/broken, the demo disc's deliberately broken companion: a
small disc with one of each problem `quillmark --check` finds, beside pages
and files that are fine. Pure Python; the result is kept in the repository
(its check output is a golden file), so only changing the disc needs this.
"""
import shutil
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import qmmedia  # noqa: E402

DISC = HERE.parent / "examples" / "broken"
DATA = DISC / "Data"


def page(relative, text):
    path = DATA / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(text.strip().replace("\n", "\r\n").encode("cp1252") + b"\r\n")


def picture(relative, size, top, bottom):
    w, h = size
    qmmedia.write_bmp(DATA / relative, w, h, qmmedia.gradient_pixels(w, h, top, bottom))


def avi_with_unknown_codec(path, width=64, height=48):
    """A well-formed AVI whose one video stream uses a codec no one has
    (four-character code QMZZ): the media backend reads it and has no decoder."""
    def chunk(fourcc, data):
        pad = b"\0" if len(data) % 2 else b""
        return fourcc + struct.pack("<I", len(data)) + data + pad

    def lst(kind, body):
        return chunk(b"LIST", kind + body)

    frame = bytes(64)
    avih = struct.pack("<IIIIIIIIII4I", 100000, 0, 0, 0x10, 10, 0, 1, 0, width, height, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"QMZZ", 0, 0, 0, 0, 1, 10, 0, 10,
                       len(frame), 0xFFFFFFFF, 0, 0, 0, width, height)
    strf = struct.pack("<IiiHH4sIiiII", 40, width, height, 1, 24, b"QMZZ", len(frame), 0, 0, 0, 0)
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi = lst(b"movi", b"".join(chunk(b"00dc", frame) for _ in range(10)))
    idx = b"".join(struct.pack("<4sIII", b"00dc", 0x10, 4 + i * (8 + len(frame)), len(frame)) for i in range(10))
    body = b"AVI " + hdrl + movi + chunk(b"idx1", idx)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def wave_of_unknown_format(path):
    """A RIFF WAVE whose format tag (0x7A7A) names an encoding nothing decodes."""
    fmt = struct.pack("<HHIIHH", 0x7A7A, 1, 22050, 22050, 1, 8)
    data = bytes(2205)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    shutil.rmtree(DISC, ignore_errors=True)
    picture("art/title.bmp", (320, 240), (20, 30, 70), (70, 90, 150))
    picture("art/next_up.bmp", (80, 24), (200, 210, 230), (120, 140, 190))
    picture("art/mark_up.bmp", (80, 24), (230, 210, 150), (190, 150, 80))
    picture("art/back_up.bmp", (80, 24), (200, 230, 200), (120, 180, 120))
    # A copy onto an old file system kept only the 8.3 alias of this name.
    picture("art/LONGBA~1.BMP", (320, 240), (60, 20, 20), (150, 60, 40))
    # Cut short in its pixels: the header promises more than the file holds.
    qmmedia.write_bmp(DATA / "art/torn.bmp", 80, 24, qmmedia.gradient_pixels(80, 24, (0, 0, 0), (255, 255, 255)))
    torn = DATA / "art/torn.bmp"
    torn.write_bytes(torn.read_bytes()[:2000])
    qmmedia.write_tone_wav(DATA / "sound/chime.wav", 0.5, 660)
    wave_of_unknown_format(DATA / "sound/hum.wav")
    avi_with_unknown_codec(DATA / "media/odd.avi")
    (DATA / "notes.txt").write_bytes(b"A disc with one of every problem.\r\nRun quillmark --check on it.\r\n")

    page("default.qmk", r"""
[General]
Wave=sound\hum.wav
Background=art\title.bmp
Button1=Next
Button2=Lost
Button3=Mark
BookMark1=0
Text1=Notes
this line has no equals sign

[Next]
X=220
Y=200
CX=80
CY=24
Up=art\next_up.bmp
target=page2.qmk

[Lost]
X=20
Y=200
CX=80
CY=24
Up=art\lost_up.bmp
target=nowhere.qmk

[Mark]
X=120
Y=200
CX=80
CY=24
Up=art\mark_up.bmp
target=page2.qmk
bookmark=3

[Notes]
X=20
Y=20
CX=280
CY=60
Path=notes.txt
""")
    page("page2.qmk", r"""
[General]
Wave=sound\chime.wav
Loop=0
Background=art\longbackground.bmp
Button1=Back
Button2=Torn
BookMark1=0
Movie1=Film

[Back]
X=220
Y=200
CX=80
CY=24
Up=art\back_up.bmp
target=GoBack

[Torn]
X=20
Y=200
CX=80
CY=24
Up=art\torn.bmp
target=default.qmk

[Film]
IsAVI=1
X=40
Y=40
CX=64
CY=48
Path=media\odd.avi
""")
    page("forgotten.qmk", r"""
[General]
Background=art\title.bmp
Button1=Home

[Home]
X=220
Y=200
CX=80
CY=24
Up=art\next_up.bmp
target=default.qmk
""" + "; saved by an editor that left its colour codes in: \x1b[0m\n")
    print("disc: %s" % DISC)


if __name__ == "__main__":
    sys.exit(main())
