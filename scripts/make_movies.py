#!/usr/bin/env python3
"""Makes small movies in the codecs of 1990s discs, with pictures whose
colours are known, so a test can tell the right frame in the right colours.

usage: make_movies.py OUTDIR [SECONDS]

Every movie shows the same two scenes: four flat quarters in the colours of
SCENES[0] for the first half of its length, then those of SCENES[1]. Codecs
that Debian's ffmpeg encodes are made with it (the frames piped in as raw
RGB); the others are written here, as the formats are simple: Microsoft
RLE (8 and 4 bits), 8-bit Microsoft Video 1, uncompressed 8-bit AVI, an
AVI whose second scene comes from a palette change (`00pc`), and the
QuickTime palette codecs with their colour table in the sample description
(8-bit Animation, Graphics/SMC). The movies with sound carry a sine tone of
their own frequency for their whole length.
"""
import struct
import subprocess
import sys
from pathlib import Path

WIDTH, HEIGHT = 64, 48
RATE = 10  # frames a second

# The two scenes: colours of the top-left, top-right, bottom-left and
# bottom-right quarters. None of them is in a default palette.
SCENES = [
    [(200, 32, 48), (40, 168, 72), (48, 64, 200), (232, 208, 40)],
    [(176, 48, 184), (40, 184, 192), (240, 128, 24), (232, 232, 232)],
]
# Where each quarter is sampled: its centre, in the movie's own pixels.
SAMPLES = [(WIDTH // 4, HEIGHT // 4), (3 * WIDTH // 4, HEIGHT // 4),
           (WIDTH // 4, 3 * HEIGHT // 4), (3 * WIDTH // 4, 3 * HEIGHT // 4)]


def scene_of(frame, frames):
    return 0 if frame < frames // 2 else 1


def quarter(x, y):
    return (1 if x >= WIDTH // 2 else 0) + (2 if y >= HEIGHT // 2 else 0)


def index_rows(scene):
    """Rows (top first) of palette indices: scene s, quarter q is index 1 + 4s + q."""
    return [[1 + 4 * scene + quarter(x, y) for x in range(WIDTH)] for y in range(HEIGHT)]


# Index 0 black, 1..8 the scenes' colours, the rest a grey ramp.
PALETTE = [(0, 0, 0)] + SCENES[0] + SCENES[1] + [(i, i, i) for i in range(9, 256)]


# --- AVI ------------------------------------------------------------------

def _chunk(fourcc, data):
    return fourcc + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def _list(kind, *parts):
    body = kind + b"".join(parts)
    return b"LIST" + struct.pack("<I", len(body)) + body


def write_avi(path, frames, compression, bits, palette, handler, palette_changes=None):
    """A video-only AVI of `frames` (encoded bytes), a BITMAPINFOHEADER with
    `palette` in its strf, and palette changes {frame: [(first, colours)]}
    written as 00pc chunks before the frame they apply to."""
    palette_changes = palette_changes or {}
    n = len(frames)
    bih = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, bits, compression, WIDTH * HEIGHT * bits // 8,
                      0, 0, len(palette), 0)
    bih += b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    flags = 0x10000 if palette_changes else 0  # AVISF_VIDEO_PALCHANGES
    strh = struct.pack("<4s4sIHHIIIIIIiI4h", b"vids", handler, flags, 0, 0, 0, 1, RATE, 0, n,
                       max(map(len, frames)), -1, 0, 0, 0, WIDTH, HEIGHT)
    avih = struct.pack("<14I", 1000000 // RATE, 0, 0, 0x10, n, 0, 1, max(map(len, frames)), WIDTH, HEIGHT,
                       0, 0, 0, 0)
    hdrl = _list(b"hdrl", _chunk(b"avih", avih), _list(b"strl", _chunk(b"strh", strh), _chunk(b"strf", bih)))
    movi, index = b"", b""
    tag = b"00db" if compression == 0 else b"00dc"
    for i, data in enumerate(frames):
        for first, colours in palette_changes.get(i, []):
            change = bytes((first, len(colours) & 0xFF)) + b"\0\0" + b"".join(bytes((r, g, b, 0))
                                                                           for r, g, b in colours)
            index += struct.pack("<4sIII", b"00pc", 0x100, 4 + len(movi), len(change))  # AVIIF_NOTIME
            movi += _chunk(b"00pc", change)
        index += struct.pack("<4sIII", tag, 0x10, 4 + len(movi), len(data))  # AVIIF_KEYFRAME
        movi += _chunk(tag, data)
    body = b"AVI " + hdrl + _list(b"movi", movi) + _chunk(b"idx1", index)
    Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def rle8(rows):
    """Bitmap RLE8: encoded runs, bottom row first, an end of line after each row."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x]))
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def rle4(rows):
    """Bitmap RLE4: runs of one colour (both nibbles alike), bottom row first."""
    out = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            n = 1
            while x + n < len(row) and n < 255 and row[x + n] == row[x]:
                n += 1
            out += bytes((n, row[x] << 4 | row[x]))
            x += n
        out += b"\0\0"
    return bytes(out + b"\0\1")


def cram8(rows):
    """8-bit Microsoft Video 1: each 4x4 block of one colour (code 0x80),
    blocks left to right, the bottom row of blocks first."""
    out = bytearray()
    for by in reversed(range(HEIGHT // 4)):
        for bx in range(WIDTH // 4):
            out += bytes((rows[by * 4][bx * 4], 0x80))
    return bytes(out)


def raw8(rows):
    stride = (WIDTH + 3) & ~3
    return b"".join(bytes(row) + b"\0" * (stride - WIDTH) for row in reversed(rows))


def _avi_palette_movie(path, frames, encode, bits, compression, handler, palette):
    scenes = [encode(index_rows(s)) for s in (0, 1)]
    write_avi(path, [scenes[scene_of(i, frames)] for i in range(frames)], compression, bits, palette, handler)


def msrle8(path, frames):
    _avi_palette_movie(path, frames, rle8, 8, 1, b"mrle", PALETTE)


def msrle4(path, frames):
    _avi_palette_movie(path, frames, rle4, 4, 2, b"mrle", PALETTE[:16])


def msvideo1_8(path, frames):
    _avi_palette_movie(path, frames, cram8, 8, int.from_bytes(b"CRAM", "little"), b"CRAM", PALETTE)


def raw8_avi(path, frames):
    _avi_palette_movie(path, frames, raw8, 8, 0, b"\0\0\0\0", PALETTE)


def msrle8_palette_change(path, frames):
    """Every frame draws the first scene's indices; the second scene is a
    palette change of entries 1-4 half way through."""
    data = rle8(index_rows(0))
    write_avi(path, [data] * frames, 1, 8, PALETTE, b"mrle", palette_changes={frames // 2: [(1, SCENES[1])]})


def unknown_codec(path, frames):
    """A codec no decoder knows: fourcc QMXX."""
    write_avi(path, [raw8(index_rows(0))] * frames, int.from_bytes(b"QMXX", "little"), 8, PALETTE, b"QMXX")


# --- QuickTime ------------------------------------------------------------

def _atom(kind, *parts):
    body = b"".join(parts)
    return struct.pack(">I", 8 + len(body)) + kind + body


_MATRIX = struct.pack(">9I", 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)


def write_mov(path, frames, fourcc, name, depth, palette, sound=None):
    """A QuickTime movie, its colour table in the sample description; `sound`:
    (format, rate, samples, data) of a mono sound track in one chunk (a
    version 0 sound description, as the period's files had)."""
    n = len(frames)
    scale, duration = 600, 600 * n // RATE
    ftyp = _atom(b"ftyp", b"qt  ", struct.pack(">I", 0x200), b"qt  ")
    mdat = _atom(b"mdat", *frames, *([sound[3]] if sound else []))
    data_at = len(ftyp) + 8
    ctab = struct.pack(">IHH", 0, 0x8000, len(palette) - 1) + b"".join(
        struct.pack(">4H", i, r * 257, g * 257, b * 257) for i, (r, g, b) in enumerate(palette))
    desc = (fourcc + b"\0" * 6 + struct.pack(">H", 1) + struct.pack(">HH4sII", 0, 0, b"appl", 0, 512)
            + struct.pack(">HHIIIH", WIDTH, HEIGHT, 0x480000, 0x480000, 0, 1)
            + bytes((len(name),)) + name + b"\0" * (31 - len(name)) + struct.pack(">hh", depth, 0) + ctab)
    stsd = _atom(b"stsd", struct.pack(">II", 0, 1), struct.pack(">I", 4 + len(desc)) + desc)
    stbl = _atom(b"stbl", stsd,
                 _atom(b"stts", struct.pack(">IIII", 0, 1, n, scale // RATE)),
                 _atom(b"stsc", struct.pack(">IIIII", 0, 1, 1, n, 1)),
                 _atom(b"stsz", struct.pack(">III", 0, 0, n), *(struct.pack(">I", len(f)) for f in frames)),
                 _atom(b"stco", struct.pack(">III", 0, 1, data_at)))
    minf = _atom(b"minf", _atom(b"vmhd", struct.pack(">IH3H", 1, 0x40, 0x8000, 0x8000, 0x8000)),
                 _atom(b"hdlr", struct.pack(">I4s4s4sII", 0, b"dhlr", b"alis", b"appl", 0, 0), b"\0"),
                 _atom(b"dinf", _atom(b"dref", struct.pack(">II", 0, 1), _atom(b"alis", struct.pack(">I", 1)))),
                 stbl)
    mdia = _atom(b"mdia", _atom(b"mdhd", struct.pack(">IIIIIHH", 0, 0, 0, scale, duration, 0, 0)),
                 _atom(b"hdlr", struct.pack(">I4s4s4sII", 0, b"mhlr", b"vide", b"appl", 0, 0), b"\0"), minf)
    tkhd = _atom(b"tkhd", struct.pack(">IIIIIIQHHHH", 0xF, 0, 0, 1, 0, duration, 0, 0, 0, 0, 0), _MATRIX,
                 struct.pack(">II", WIDTH << 16, HEIGHT << 16))
    mvhd = _atom(b"mvhd", struct.pack(">IIIIIIH10s", 0, 0, 0, scale, duration, 0x10000, 0x100, b""), _MATRIX,
                 struct.pack(">7I", 0, 0, 0, 0, 0, 0, 2))
    tracks = [_atom(b"trak", tkhd, mdia)]
    if sound:
        tracks.append(_sound_track(*sound, data_at + sum(map(len, frames)), duration * 1.0 / scale))
    moov = _atom(b"moov", mvhd, *tracks)
    Path(path).write_bytes(ftyp + mdat + moov)


def _sound_track(fmt, rate, samples, data, offset, seconds):
    """A mono sound track whose one chunk of `samples` samples is `data` at `offset`."""
    desc = (fmt + b"\0" * 6 + struct.pack(">H", 1) + struct.pack(">HH4s", 0, 0, b"\0\0\0\0")
            + struct.pack(">HHhHI", 1, 8, -1, 0, rate << 16))
    stsd = _atom(b"stsd", struct.pack(">II", 0, 1), struct.pack(">I", 4 + len(desc)) + desc)
    stbl = _atom(b"stbl", stsd,
                 _atom(b"stts", struct.pack(">IIII", 0, 1, samples, 1)),
                 _atom(b"stsc", struct.pack(">IIIII", 0, 1, 1, samples, 1)),
                 _atom(b"stsz", struct.pack(">III", 0, 1, samples)),
                 _atom(b"stco", struct.pack(">III", 0, 1, offset)))
    minf = _atom(b"minf", _atom(b"smhd", struct.pack(">IHH", 0, 0, 0)),
                 _atom(b"hdlr", struct.pack(">I4s4s4sII", 0, b"dhlr", b"alis", b"appl", 0, 0), b"\0"),
                 _atom(b"dinf", _atom(b"dref", struct.pack(">II", 0, 1), _atom(b"alis", struct.pack(">I", 1)))),
                 stbl)
    mdia = _atom(b"mdia", _atom(b"mdhd", struct.pack(">IIIIIHH", 0, 0, 0, rate, samples, 0, 0)),
                 _atom(b"hdlr", struct.pack(">I4s4s4sII", 0, b"mhlr", b"soun", b"appl", 0, 0), b"\0"), minf)
    duration = int(seconds * 600)
    tkhd = _atom(b"tkhd", struct.pack(">IIIIIIQHHHH", 0xF, 0, 0, 2, 0, duration, 0, 0, 0, 0x100, 0), _MATRIX,
                 struct.pack(">II", 0, 0))
    return _atom(b"trak", tkhd, mdia)


def qtrle8(rows):
    """8-bit QuickTime Animation: a whole frame; each row a skip byte, then
    runs of four-pixel groups (a negative count and the group), then -1."""
    out = bytearray(struct.pack(">H", 0))
    for row in rows:
        out.append(1)
        x = 0
        while x < WIDTH:
            group = row[x:x + 4]
            n = 1
            while x + 4 * (n + 1) <= WIDTH and n < 128 and row[x + 4 * n:x + 4 * n + 4] == group:
                n += 1
            out += struct.pack(">b", -n) + bytes(group)
            x += 4 * n
        out.append(0xFF)
    return struct.pack(">I", 4 + len(out)) + bytes(out)


def smc(rows):
    """QuickTime Graphics: 4x4 blocks left to right, top down, each of one
    colour; runs of like blocks as one 0x70 opcode."""
    blocks = [rows[by * 4][bx * 4] for by in range(HEIGHT // 4) for bx in range(WIDTH // 4)]
    out = bytearray()
    i = 0
    while i < len(blocks):
        n = 1
        while i + n < len(blocks) and n < 256 and blocks[i + n] == blocks[i]:
            n += 1
        out += bytes((0x70, n - 1, blocks[i]))
        i += n
    return struct.pack(">I", 0xE1000000 | (4 + len(out))) + bytes(out)


def _mov_palette_movie(path, frames, encode, fourcc, name):
    scenes = [encode(index_rows(s)) for s in (0, 1)]
    write_mov(path, [scenes[scene_of(i, frames)] for i in range(frames)], fourcc, name, 8, PALETTE)


def qtrle8_mov(path, frames):
    _mov_palette_movie(path, frames, qtrle8, b"rle ", b"Animation")


def smc_mov(path, frames):
    _mov_palette_movie(path, frames, smc, b"smc ", b"Graphics")


def mace_mov(fourcc):
    """Graphics (SMC) with a MACE sound track. No encoder is at hand, so the
    sound is a short byte pattern over and over, which MACE decodes to a
    steady buzz (MACE 3:1: 2 bytes a block of 6 samples, 6:1: 1 byte)."""
    per, pattern = {b"MAC3": (3, bytes((0x5A, 0xA5, 0x3C, 0x96, 0x69, 0xC3))),
                    b"MAC6": (6, bytes((0x5A, 0xA5, 0x3C)))}[fourcc]

    def make(path, frames):
        rate = 22050
        samples = rate * frames // RATE
        data = pattern * (samples // per // len(pattern))
        scenes = [smc(index_rows(s)) for s in (0, 1)]
        write_mov(path, [scenes[scene_of(i, frames)] for i in range(frames)], b"smc ", b"Graphics", 8, PALETTE,
                  sound=(fourcc, rate, len(data) * per, data))
    return make


def unknown_mov(path, frames):
    """A QuickTime codec no decoder knows: 'qmxx'."""
    _mov_palette_movie(path, frames, smc, b"qmxx", b"Nobody")


# --- ffmpeg ---------------------------------------------------------------

def rgb_frames(frames):
    """The movie as raw RGB frames, for ffmpeg's input."""
    scenes = []
    for s in (0, 1):
        rows = index_rows(s)
        scenes.append(b"".join(bytes(PALETTE[i]) for row in rows for i in row))
    return b"".join(scenes[scene_of(i, frames)] for i in range(frames))


def ffmpeg_movie(video, sound=None, tone=None):
    def make(path, frames):
        seconds = frames / RATE
        cmd = ["ffmpeg", "-loglevel", "error", "-y",
               "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", f"{WIDTH}x{HEIGHT}", "-r", str(RATE), "-i", "-"]
        if sound:
            cmd += ["-f", "lavfi", "-i", f"sine=frequency={tone}:duration={seconds}:sample_rate=44100"]
        cmd += video + (sound or ["-an"]) + ["-t", str(seconds), str(path)]
        subprocess.run(cmd, input=rgb_frames(frames), check=True)
    return make


# name: (maker, what the test may expect). `tolerance`: how far each colour
# channel may be off (lossy codecs); `sound`: the sound format, if any, and
# `tone` its sine's frequency (none for MACE's buzz); `decodes`: False for a
# file no decoder can play.
MOVIES = {
    # AVI
    "cinepak_pcm.avi": (ffmpeg_movie(["-c:v", "cinepak"], ["-c:a", "pcm_u8", "-ar", "11025"], 440),
                        dict(tolerance=40, tone=440, sound="PCM 8-bit")),
    "msvideo1_ima.avi": (ffmpeg_movie(["-c:v", "msvideo1"], ["-c:a", "adpcm_ima_wav", "-ar", "22050"], 660),
                         dict(tolerance=10, tone=660, sound="IMA ADPCM")),
    "msvideo1_8.avi": (msvideo1_8, dict(tolerance=0)),
    "msrle8.avi": (msrle8, dict(tolerance=0)),
    "msrle4.avi": (msrle4, dict(tolerance=0)),
    "msrle8_palchange.avi": (msrle8_palette_change, dict(tolerance=0)),
    "raw8.avi": (raw8_avi, dict(tolerance=0)),
    "raw16_msadpcm.avi": (ffmpeg_movie(["-c:v", "rawvideo", "-pix_fmt", "rgb555le"],
                                       ["-c:a", "adpcm_ms", "-ar", "22050"], 550),
                          dict(tolerance=10, tone=550, sound="Microsoft ADPCM")),
    "raw24_pcm.avi": (ffmpeg_movie(["-c:v", "rawvideo", "-pix_fmt", "bgr24"],
                                   ["-c:a", "pcm_s16le", "-ar", "22050"], 880),
                      dict(tolerance=0, tone=880, sound="PCM 16-bit")),
    "unknown.avi": (unknown_codec, dict(decodes=False)),
    # QuickTime
    "cinepak_pcm.mov": (ffmpeg_movie(["-c:v", "cinepak"], ["-c:a", "pcm_s16be", "-ar", "22050"], 330),
                        dict(tolerance=40, tone=330, sound="PCM 16-bit")),
    "qtrle_ima.mov": (ffmpeg_movie(["-c:v", "qtrle", "-pix_fmt", "rgb24"], ["-c:a", "adpcm_ima_qt", "-ar", "22050"],
                                   770),
                      dict(tolerance=0, tone=770, sound="IMA 4:1")),
    "qtrle16_pcm8.mov": (ffmpeg_movie(["-c:v", "qtrle", "-pix_fmt", "rgb555be"],
                                      ["-c:a", "pcm_u8", "-ar", "11025"], 990),
                         dict(tolerance=10, tone=990, sound="PCM 8-bit")),
    "qtrle32.mov": (ffmpeg_movie(["-c:v", "qtrle", "-pix_fmt", "argb"]), dict(tolerance=0)),
    "qtrle8.mov": (qtrle8_mov, dict(tolerance=0)),
    "smc.mov": (smc_mov, dict(tolerance=0)),
    "smc_mace3.mov": (mace_mov(b"MAC3"), dict(tolerance=0, sound="MACE 3:1")),
    "smc_mace6.mov": (mace_mov(b"MAC6"), dict(tolerance=0, sound="MACE 6:1")),
    "unknown.mov": (unknown_mov, dict(decodes=False)),
    "rpza_pcm.mov": (ffmpeg_movie(["-c:v", "rpza"], ["-c:a", "pcm_s16be", "-ar", "22050"], 1100),
                     dict(tolerance=10, tone=1100, sound="PCM 16-bit")),
}


def make(out_dir, seconds=1.0, names=None):
    """Writes the movies (all, or those `names`) of `seconds` each into `out_dir`."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    frames = max(2, round(seconds * RATE))
    made = []
    for name, (maker, _) in MOVIES.items():
        if names and name not in names:
            continue
        maker(out_dir / name, frames)
        made.append(out_dir / name)
    return made


if __name__ == "__main__":
    for p in make(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 1.0):
        print(p)
