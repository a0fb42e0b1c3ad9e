#!/usr/bin/env python3
"""Writes a BIN/CUE dump of an ISO 9660 image as a CD drive reads it raw:
each 2048-byte sector becomes a 2352-byte mode-1 sector (sync, header with
its address, the data, its EDC; the ECC bytes are left zero, as nothing
here corrects errors).

usage: make_bincue.py IMAGE.iso OUT.cue   (writes OUT.bin beside OUT.cue)
"""
import struct
import sys
from pathlib import Path

SYNC = b"\x00" + b"\xff" * 10 + b"\x00"


def _edc_table():
    table = []
    for i in range(256):
        edc = i
        for _ in range(8):
            edc = (edc >> 1) ^ (0xD8018001 if edc & 1 else 0)
        table.append(edc)
    return table


EDC = _edc_table()


def edc(data):
    value = 0
    for b in data:
        value = EDC[(value ^ b) & 0xFF] ^ (value >> 8)
    return value


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def raw_sector(lba, data):
    frame = lba + 150  # the two-second lead-in before the first sector
    header = bytes([bcd(frame // 4500), bcd(frame // 75 % 60), bcd(frame % 75), 1])
    head = SYNC + header + data
    return head + struct.pack("<I", edc(head)) + b"\x00" * 8 + b"\x00" * 276


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    iso, cue = Path(sys.argv[1]), Path(sys.argv[2])
    data = iso.read_bytes()
    if len(data) % 2048:
        data += b"\x00" * (2048 - len(data) % 2048)
    binary = cue.with_suffix(".bin")
    with open(binary, "wb") as out:
        for lba in range(len(data) // 2048):
            out.write(raw_sector(lba, data[lba * 2048:(lba + 1) * 2048]))
    cue.write_text(f'FILE "{binary.name}" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n')


if __name__ == "__main__":
    main()
