#!/usr/bin/env python3
"""Writes the seeds of the movie fuzz target: every movie of
scripts/make_movies.py, a few pictures long, each behind the two bytes
fuzz_movie.cpp reads first (how it is played: the name's container,
looping, sound, reads that fail, where the seek goes). Crashes the fuzzer
found are kept beside them, under names of their own.

usage: make_movie_corpus.py OUTDIR
"""
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "scripts"))
import make_movies  # noqa: E402

SECONDS = 0.3  # three pictures: a palette change and a seek have somewhere to go

# (seed suffix, first byte's bits beside the container's, second byte)
WAYS = [("", 0x00, 0), ("-loop", 0x12, 0), ("-nosound-end", 0x24, 0), ("-gone", 0x3A, 12)]


def main(out):
    out = Path(out)
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qm-movie-seeds-") as tmp:
        for path in make_movies.make(Path(tmp), SECONDS):
            body = path.read_bytes()
            mov = path.suffix == ".mov"
            for suffix, bits, second in WAYS:
                # Every way for two small movies; the plain way for the rest.
                if suffix and path.name not in ("msrle8_palchange.avi", "cinepak_pcm.mov"):
                    continue
                (out / f"{path.stem}-{path.suffix[1:]}{suffix}").write_bytes(
                    bytes([bits | (1 if mov else 0), second]) + body)


if __name__ == "__main__":
    main(sys.argv[1])
