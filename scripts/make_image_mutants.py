#!/usr/bin/env python3
"""Writes hostile variants of an ISO 9660 image: one byte of a directory
record in the primary tree changed, or a descriptor changed, each variant
a copy of the image with that one change.

usage: make_image_mutants.py IMAGE.iso OUTDIR [NAME ...]

Each NAME is one of the mutations below; without names, all of them. The
variants are written as OUTDIR/NAME.iso (wrap one with make_bincue.py to
read it as a BIN/CUE dump). A mutation whose record the image lacks is
skipped with a note on standard error.

The mutations are the ones that once crashed the player when the image was
read as a BIN/CUE dump, and their near relatives: a file made a folder (its
bytes then read as a folder's records), a folder made a file, record
lengths 0, 1 and 255, extents past the end, a size of 0xFFFFFFFF, a folder
that holds itself or its parent.
"""
import struct
import sys
from pathlib import Path

BLOCK = 2048


def records(image, lba, size):
    """(offset in image, record bytes) of each record of the folder at lba."""
    out = []
    for block in range((size + BLOCK - 1) // BLOCK):
        base = (lba + block) * BLOCK
        pos = 0
        while pos < BLOCK:
            length = image[base + pos]
            if length == 0:
                break
            out.append((base + pos, image[base + pos:base + pos + length]))
            pos += length
    return out


def name_of(record):
    n = record[32]
    name = record[33:33 + n]
    if name in (b"\x00", b"\x01"):
        return name.decode("latin-1")
    return name.decode("latin-1").split(";")[0].rstrip(".").lower()


def find(image, path):
    """The offset of the primary tree's record of `path` ('/'-separated)."""
    pvd = 16 * BLOCK
    root = image[pvd + 156:pvd + 156 + 34]
    lba, size = struct.unpack_from("<I", root, 2)[0], struct.unpack_from("<I", root, 10)[0]
    offset = None
    for part in path.lower().split("/"):
        match = [(o, r) for o, r in records(image, lba, size) if name_of(r) == part]
        if not match:
            return None
        offset, rec = match[0]
        lba, size = struct.unpack_from("<I", rec, 2)[0], struct.unpack_from("<I", rec, 10)[0]
    return offset


def both_endian(value):
    return struct.pack("<I", value) + struct.pack(">I", value)


# name -> (path of the record, [(offset in the record, bytes)]) or a function
# of the image for changes outside one record.
MUTATIONS = {
    # The reproduction of the crash: a file's flags say folder.
    "file-as-folder": ("Data/art/tall.bmp", [(25, b"\x02")]),
    "page-as-folder": ("Data/default.qmk", [(25, b"\x02")]),
    "movie-as-folder": ("Data/media", [(25, b"\x02")]),
    "folder-as-file": ("Data/art", [(25, b"\x00")]),
    "length-0": ("Data/art", [(0, b"\x00")]),
    "length-1": ("Data/art", [(0, b"\x01")]),
    "length-255": ("Data/art", [(0, b"\xff")]),
    "name-length-255": ("Data/art/tall.bmp", [(32, b"\xff")]),
    "extent-past-end": ("Data/default.qmk", [(2, both_endian(0x7FFFFFF0))]),
    "size-ffffffff": ("Data/default.qmk", [(10, both_endian(0xFFFFFFFF))]),
    "folder-size-ffffffff": ("Data/art", [(10, both_endian(0xFFFFFFFF))]),
    "folder-holds-root": ("Data/art", [(2, None)]),  # filled in: the root's extent
    "folder-holds-parent": ("Data/art", [(2, None)]),  # filled in: Data's extent
}


def mutate(image, name):
    path, changes = MUTATIONS[name]
    offset = find(image, path)
    if offset is None:
        return None
    out = bytearray(image)
    for at, value in changes:
        if value is None:
            target = "" if name == "folder-holds-root" else "Data"
            if target:
                value = bytes(image[find(image, target) + 2:find(image, target) + 10])
            else:
                pvd = 16 * BLOCK
                value = bytes(image[pvd + 156 + 2:pvd + 156 + 10])
        out[offset + at:offset + at + len(value)] = value
    return bytes(out)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    image = Path(sys.argv[1]).read_bytes()
    outdir = Path(sys.argv[2])
    outdir.mkdir(parents=True, exist_ok=True)
    for name in sys.argv[3:] or MUTATIONS:
        data = mutate(image, name)
        if data is None:
            print(f"make_image_mutants: {name}: no such record in {sys.argv[1]}", file=sys.stderr)
            continue
        (outdir / f"{name}.iso").write_bytes(data)


if __name__ == "__main__":
    main()
