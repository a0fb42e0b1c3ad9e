#!/usr/bin/env python3
"""Writes the seeds of the disc-image fuzz target: small images made by
xorriso (Rock Ridge and Joliet, Joliet alone, plain level-1 names, a deep
tree), each as 2048-byte sectors and as a raw 2352-byte dump, the mutant
that once crashed the player (a bitmap's record saying folder, read as a
raw dump), the image's raw mode-2 and 2336-byte framings, Nero images of it
(disc-at-once and track-at-once, old and new chunks) and tables of
contents. Each seed is the layout byte (0: 2048, 1: raw mode 1, 2: raw
mode 2, 3: 2336) and the image from sector 16 on, or 4 and a whole Nero
image, or 5, a table of contents, a NUL and its files' sizes, as
fuzz_image.cpp reads them.

usage: make_image_corpus.py OUTDIR
"""
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
SCRIPTS = HERE.parent / "scripts"
sys.path.insert(0, str(SCRIPTS))
import make_bincue  # noqa: E402
import make_image_mutants  # noqa: E402
import make_nrg_toc  # noqa: E402


def tree(root):
    (root / "Data" / "art").mkdir(parents=True)
    (root / "Data" / "default.qmk").write_bytes(b"[General]\r\nBackground=art\\tall.bmp\r\n")
    (root / "Data" / "art" / "tall.bmp").write_bytes(b"BM" + bytes(range(256)) * 4)
    (root / "Data" / "A long name with spaces.txt").write_bytes(b"text\r\n")
    deep = root / "Data"
    for i in range(9):  # deeper than plain ISO 9660 allows: Rock Ridge relocates it
        deep = deep / f"d{i}"
    deep.mkdir(parents=True)
    (deep / "end.txt").write_bytes(b"deep")
    prog = root / "PROG"
    prog.mkdir()
    (prog / "RUN.EXE").write_bytes(b"MZ" + b"\0" * 100)
    (prog / "RUN.EXE").chmod(0o755)


def raw(iso):
    data = iso + b"\0" * (-len(iso) % 2048)
    return b"".join(make_bincue.raw_sector(lba, data[lba * 2048:(lba + 1) * 2048])
                    for lba in range(len(data) // 2048))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        src = Path(tmp) / "src"
        tree(src)
        kinds = {"rr-joliet": ["-R", "-J"], "joliet": ["-J"], "plain": [], "rr": ["-R"]}
        for name, flags in kinds.items():
            iso = Path(tmp) / f"{name}.iso"
            subprocess.run(["xorriso", "-as", "mkisofs", *flags, "-no-pad", "-o", str(iso), str(src)],
                           check=True, capture_output=True)
            image = iso.read_bytes()
            (out / f"{name}.iso").write_bytes(b"\0" + image[16 * 2048:])
            if name == "rr-joliet":
                (out / f"{name}.bin").write_bytes(b"\1" + raw(image)[16 * 2352:])
                crash = make_image_mutants.mutate(image, "file-as-folder")
                (out / "crash-file-as-folder.bin").write_bytes(b"\1" + raw(crash)[16 * 2352:])
            if name == "rr":
                for byte, framing in ((2, "raw2"), (3, "mode2")):
                    sectors, _ = make_nrg_toc.sectors(image, framing)
                    size = make_nrg_toc.FRAMINGS[framing][0]
                    (out / f"{name}-{framing}.bin").write_bytes(bytes([byte]) + sectors[16 * size:])
                kinds = {"dao2": ("raw1", 2, False, False), "dao1": ("cooked", 1, False, False),
                         "tao2": ("mode2", 2, True, False), "tao1": ("cooked", 1, True, False)}
                for seed, (framing, version, tao, pregap) in kinds.items():
                    nrg = make_nrg_toc.nero(image, framing, version, tao, pregap)
                    (out / f"{name}-{seed}.nrg").write_bytes(b"\4" + nrg)
    (out / "sheet.cue").write_bytes(b'FILE "game.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n')
    sizes = bytes([0, 0, 0x30, 0, 0, 0, 0x10, 0])  # two files' sizes, in 256-byte units
    sheets = {
        "read-cd.toc": 'CD_ROM\n\n// Track 1\nTRACK MODE1_RAW\nNO COPY\nDATAFILE "data.bin" 00:27:30 // bytes\n',
        "pregap.toc": 'CD_ROM_XA\nCD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE "T" TOC_INFO1 { 0, 1 } } }\n'
                      'TRACK MODE2_FORM_MIX RW_RAW\nPREGAP 00:02:00\nDATAFILE "a.bin" #1024 4672\n'
                      'ZERO MODE2 00:00:10\nFILE "b.bin" #16 0 0:1:0\nSTART 00:00:05\nTRACK AUDIO\n',
    }
    for name, text in sheets.items():
        (out / name).write_bytes(b"\5" + text.encode() + b"\0" + sizes)


if __name__ == "__main__":
    main()
