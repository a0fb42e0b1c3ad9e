#!/usr/bin/env python3
"""Renders the icon's PNGs in the usual theme sizes from our SVG.

usage: make_icon.py SVG OUTDIR   (writes OUTDIR/SIZExSIZE/quillmark.png)
"""
import subprocess
import sys
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip())
    svg, out = Path(sys.argv[1]), Path(sys.argv[2])
    for size in SIZES:
        folder = out / f"{size}x{size}"
        folder.mkdir(parents=True, exist_ok=True)
        subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), "-o", str(folder / "quillmark.png"),
                        str(svg)], check=True)


if __name__ == "__main__":
    main()
