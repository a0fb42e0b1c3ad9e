#!/usr/bin/env python3
"""Wraps an ISO 9660 image as a burning program's image of it: a Nero image
(.nrg: the sectors, then the chunks telling where the track lies and how its
sectors are framed, then the footer pointing to them) or a cdrdao table of
contents (.toc) with its data file (.bin beside it).

usage: make_nrg_toc.py IMAGE.iso OUT.nrg [--framing F] [--version 1|2] [--tao] [--pregap]
       make_nrg_toc.py IMAGE.iso OUT.toc [--framing F] [--offset N] [--pregap]

--framing: cooked (2048-byte sectors, the default), raw1 (2352, mode 1),
  raw2 (2352, mode 2 form 1), mode2 (2336: mode 2 form 1 without sync and
  header), raw1sub (raw1 with 96 bytes of sub-channel data after each).
.nrg: --version 1 writes the old chunks (NERO footer, CUES, DAOI, ETNF),
  2 the new ones (NER5, CUEX, DAOX, ETN2; the default); --tao describes the
  track as written track-at-once (ETN*) instead of disc-at-once (DAO*);
  --pregap keeps the track's 150-sector pre-gap in the file, as disc-at-once
  images do.
.toc: --offset puts N bytes of something else before the track in the data
  file (DATAFILE "x.bin" #N); --pregap adds the pre-gap as ZERO and START.
"""
import argparse
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import make_bincue  # noqa: E402

PREGAP = 150  # sectors before the first track's index 1


def mode2_sector(lba, data):
    """A raw mode-2 form-1 sector: sync, header, sub-header twice, data, EDC, ECC."""
    frame = lba + PREGAP
    header = bytes([make_bincue.bcd(frame // 4500), make_bincue.bcd(frame // 75 % 60), make_bincue.bcd(frame % 75), 2])
    sub = bytes([0, 0, 0x08, 0]) * 2  # file, channel, submode (data), coding
    body = sub + data
    return make_bincue.SYNC + header + body + struct.pack("<I", make_bincue.edc(body)) + b"\x00" * 276


FRAMINGS = {
    # name: (sector size, its bytes from LBA and 2048 bytes of data, Nero DAO mode, Nero TAO mode, cdrdao mode)
    "cooked": (2048, lambda lba, d: d, 0x00, 0x00, "MODE1"),
    "raw1": (2352, make_bincue.raw_sector, 0x05, 0x05, "MODE1_RAW"),
    "raw2": (2352, mode2_sector, 0x06, 0x06, "MODE2_RAW"),
    "mode2": (2336, lambda lba, d: mode2_sector(lba, d)[16:], 0x03, 0x03, "MODE2_FORM_MIX"),
    "raw1sub": (2448, lambda lba, d: make_bincue.raw_sector(lba, d) + b"\x00" * 96, 0x0F, 0x0F, "MODE1_RAW RW_RAW"),
}


def sectors(iso, framing):
    size, make = FRAMINGS[framing][:2]
    data = iso + b"\x00" * (-len(iso) % 2048)
    out = b"".join(make(lba, data[lba * 2048:(lba + 1) * 2048]) for lba in range(len(data) // 2048))
    assert len(out) == len(data) // 2048 * size
    return out, len(data) // 2048


def chunk(name, body):
    return name + struct.pack(">I", len(body)) + body


def msf(lba):
    frame = lba + PREGAP
    return bytes([0, frame // 4500, frame // 75 % 60, frame % 75])


def nero(iso, framing, version, tao, pregap):
    size, _, dao_mode, tao_mode, _ = FRAMINGS[framing]
    track, count = sectors(iso, framing)
    gap = b"\x00" * (PREGAP * size) if pregap else b""
    body = gap + track
    index0, index1, end = 0, len(gap), len(body)
    wide = version == 2
    q = ">Q" if wide else ">I"
    # Cue points: the lead-in, track 1's index 0 and 1, the lead-out.
    points = [(0x41, 0x00, 0x00, -PREGAP), (0x41, 0x01, 0x00, -PREGAP), (0x41, 0x01, 0x01, 0), (0x41, 0xAA, 0x01, count)]
    if wide:
        cue = b"".join(struct.pack(">BBBBi", c, t, i, 0, lba) for c, t, i, lba in points)
    else:
        cue = b"".join(struct.pack(">BBBB", c, t, i, 0) + msf(lba) for c, t, i, lba in points)
    chunks = []
    if tao:  # as track-at-once images have them: no cue sheet, one entry a track
        entry = struct.pack(q, index1) + struct.pack(q, len(track)) + struct.pack(">II", tao_mode, 0)
        entry += struct.pack(q, 0)
        chunks.append(chunk(b"ETN2" if wide else b"ETNF", entry))
    else:
        disc = b"\x00" * 14 + struct.pack(">HBB", 0, 1, 1)  # UPC, TOC type, first and last track
        entry = b"\x00" * 12 + struct.pack(">HB", size, dao_mode) + b"\x00\x00\x01"
        entry += struct.pack(q, index0) + struct.pack(q, index1) + struct.pack(q, end)
        dao = disc + entry
        chunks.append(chunk(b"CUEX" if wide else b"CUES", cue))
        chunks.append(chunk(b"DAOX" if wide else b"DAOI", struct.pack("<I", len(dao) + 4) + dao))
    chunks += [chunk(b"SINF", struct.pack(">I", 1)), chunk(b"MTYP", struct.pack(">I", 1)), chunk(b"END!", b"")]
    footer = b"NER5" + struct.pack(">Q", len(body)) if wide else b"NERO" + struct.pack(">I", len(body))
    return body + b"".join(chunks) + footer


def toc(iso, framing, name, offset, pregap):
    size, _, _, _, mode = FRAMINGS[framing]
    track, _ = sectors(iso, framing)
    xa = mode.startswith("MODE2")
    lines = ["// made by make_nrg_toc.py", "CD_ROM_XA" if xa else "CD_ROM", "", "// Track 1", f"TRACK {mode}", "NO COPY"]
    if pregap:
        lines += ["ZERO 00:02:00", "START"]
    where = f" #{offset}" if offset else ""
    lines.append(f'DATAFILE "{name}"{where} {len(track)} // length in bytes')
    return "\n".join(lines) + "\n", b"\xa5" * offset + track


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("iso", type=Path)
    p.add_argument("out", type=Path)
    p.add_argument("--framing", choices=sorted(FRAMINGS), default="cooked")
    p.add_argument("--version", type=int, choices=(1, 2), default=2)
    p.add_argument("--tao", action="store_true")
    p.add_argument("--pregap", action="store_true")
    p.add_argument("--offset", type=int, default=0)
    a = p.parse_args()
    iso = a.iso.read_bytes()
    if a.out.suffix.lower() == ".nrg":
        a.out.write_bytes(nero(iso, a.framing, a.version, a.tao, a.pregap))
    elif a.out.suffix.lower() == ".toc":
        data = a.out.with_suffix(".bin")
        text, blob = toc(iso, a.framing, data.name, a.offset, a.pregap)
        data.write_bytes(blob)
        a.out.write_text(text)
    else:
        sys.exit("make_nrg_toc.py: OUT must end in .nrg or .toc")


if __name__ == "__main__":
    main()
