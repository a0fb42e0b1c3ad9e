#!/usr/bin/env python3
"""Makes small movies in the codecs of 1990s discs with Debian's ffmpeg.

usage: make_movies.py OUTDIR [SECONDS]
Writes one file per codec; names say container, video and sound codec.
"""
import subprocess
import sys
from pathlib import Path

# name: (size, video options, sound options)
MOVIES = {
    "cinepak_pcm.avi": ("64x48", ["-c:v", "cinepak"], ["-c:a", "pcm_u8", "-ar", "11025"]),
    "msvideo1_adpcm.avi": ("64x48", ["-c:v", "msvideo1"], ["-c:a", "adpcm_ima_wav", "-ar", "22050"]),
    "raw_pcm.avi": ("64x48", ["-c:v", "rawvideo", "-pix_fmt", "bgr24"], ["-c:a", "pcm_s16le", "-ar", "22050"]),
    "cinepak_pcm.mov": ("64x48", ["-c:v", "cinepak"], ["-c:a", "pcm_s16be", "-ar", "22050"]),
    "qtrle_ima.mov": ("64x48", ["-c:v", "qtrle"], ["-c:a", "adpcm_ima_qt", "-ar", "22050"]),
    "rpza_pcm.mov": ("128x96", ["-c:v", "rpza"], ["-c:a", "pcm_s16be", "-ar", "22050"]),
    "smc_pcm.mov": ("64x48", ["-c:v", "smc", "-pix_fmt", "pal8"], ["-c:a", "pcm_s16be", "-ar", "22050"]),
}


def make(out_dir, seconds=1.0, names=None):
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    made = []
    for name, (size, video, sound) in MOVIES.items():
        if names and name not in names:
            continue
        target = out_dir / name
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y",
                        "-f", "lavfi", "-i", f"testsrc=size={size}:rate=10:duration={seconds}",
                        "-f", "lavfi", "-i", f"sine=frequency=440:duration={seconds}",
                        *video, *sound, "-shortest", str(target)], check=True)
        made.append(target)
    return made


if __name__ == "__main__":
    for p in make(sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 1.0):
        print(p)
