"""Small writers for the media files of our fixtures and demo disc.

Pure Python, so fixtures can be made again anywhere; the demo disc's
pictures with text use ImageMagick and its sounds sox (see make_demo.py).
"""
import math
import struct
import wave
from pathlib import Path


def bmp_bytes(width, height, pixels, bits=24, palette=None, core=False):
    """A Windows bitmap file.

    pixels: rows top first; each row a list of palette indices (bits <= 8)
    or (r, g, b) tuples (24 bits). Rows are stored bottom-up.
    """
    stride = ((width * bits + 31) // 32) * 4
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        if bits == 24:
            for r, g, b in row:
                line += bytes((b, g, r))
        elif bits == 8:
            line += bytes(row)
        elif bits == 4:
            for i in range(0, width, 2):
                hi = row[i]
                lo = row[i + 1] if i + 1 < width else 0
                line.append((hi << 4) | lo)
        elif bits == 1:
            for i in range(0, width, 8):
                byte = 0
                for k in range(8):
                    if i + k < width and row[i + k]:
                        byte |= 0x80 >> k
                line.append(byte)
        line += b"\0" * (stride - len(line))
        data += line
    table = bytearray()
    for r, g, b in palette or []:
        table += bytes((b, g, r)) if core else bytes((b, g, r, 0))
    if core:
        info = struct.pack("<IHHHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835,
                           len(palette or []) if bits <= 8 and palette and len(palette) < (1 << bits) else 0, 0)
    offset = 14 + len(info) + len(table)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return header + info + bytes(table) + bytes(data)


def write_bmp(path, width, height, pixels, **kw):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    with open(path, "wb") as f:
        f.write(bmp_bytes(width, height, pixels, **kw))


def gradient_pixels(width, height, top, bottom):
    """24-bit rows fading from colour `top` to `bottom`."""
    rows = []
    for y in range(height):
        t = y / max(1, height - 1)
        c = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))
        rows.append([c] * width)
    return rows


def write_tone_wav(path, seconds, freq, rate=22050, bits=16, volume=0.3):
    """A mono PCM sine tone."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    n = int(seconds * rate)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        frames = bytearray()
        for i in range(n):
            v = volume * math.sin(2 * math.pi * freq * i / rate)
            if bits == 16:
                frames += struct.pack("<h", int(v * 32767))
            else:
                frames.append(int(128 + v * 127))
        w.writeframes(bytes(frames))


def write_chord_wav(path, seconds, freqs, rate=22050, volume=0.25, decay=0.0):
    """A mono 16-bit PCM chord; with decay > 0 it fades like a bell.
    Whole-second lengths of integer frequencies loop without a click."""
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    n = int(seconds * rate)
    frames = bytearray()
    for i in range(n):
        t = i / rate
        v = sum(math.sin(2 * math.pi * f * t) for f in freqs) / len(freqs)
        if decay:
            v *= math.exp(-decay * t)
        frames += struct.pack("<h", int(volume * v * 32767))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))
