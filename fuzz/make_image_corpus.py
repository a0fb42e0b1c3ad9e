#!/usr/bin/env python3
"""Writes the seeds of the disc-image fuzz target: small images made by
xorriso (Rock Ridge and Joliet, Joliet alone, plain level-1 names, a deep
tree), each as 2048-byte sectors and as a raw 2352-byte dump, and the
mutant that once crashed the player (a bitmap's record saying folder, read
as a raw dump). Each seed is the layout byte (0: 2048, 1: 2352) and the
image from sector 16 on, as fuzz_image.cpp reads it.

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
    (out / "sheet.cue").write_bytes(b'FILE "game.bin" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n')


if __name__ == "__main__":
    main()
