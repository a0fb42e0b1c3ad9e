#!/usr/bin/env python3
"""Japanese text on a Shift_JIS disc, painted: each kanji of a text panel
must come out as a glyph of its own, not the one box every character
without a font gets.

usage: QUILLMARK=path/to/quillmark text_test.py
"""
import unittest
from pathlib import Path

from harness import Disc, picture, picture_at, run_player

EDGE = 2  # the frame's edge around the view, in the snapshot
SCROLL_BAR = 18  # a panel's vertical scroll bar, with room to spare

# Distinct kanji, and kana of the same panel size: with no font for them,
# every one would be painted as the same missing-glyph box.
CHARACTERS = ["日", "本", "語", "東", "京", "あ", "カ"]


class JapaneseText(unittest.TestCase):
    def setUp(self):
        self.disc = Disc()

    def tearDown(self):
        self.disc.cleanup()

    def panels(self, texts):
        """Plays a page with one 60x40 panel per text (Shift_JIS files) and
        gives each panel's pixels from a snapshot, in the order given."""
        d = self.disc
        d.bmp("Data/bg.bmp", 600, 400, (40, 60, 120))
        general, sections = "[General]\nBackground=bg.bmp\n", ""
        for i, text in enumerate(texts, 1):
            d.file(f"Data/t{i}.txt", text.encode("shift_jis"))
            general += f"Text{i}=T{i}\n"
            sections += f"[T{i}]\nX={10 + 70 * (i - 1)}\nY=10\nCX=60\nCY=40\nPath=t{i}.txt\n"
        d.page("default.qmk", general + "\n" + sections)
        shot = Path(d.tmp.name) / "text.png"
        r = run_player(d, script=[f"snapshot {shot}", "quit"], args=["--codepage", "shift_jis"], screen="640x480")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.of("problem"), [], r.stderr)
        pic = picture(shot)
        out = []
        for e in sorted(r.of("element", kind="text"), key=lambda e: int(e["section"][1:])):
            x0, y0 = e["x"] + EDGE, e["y"] + EDGE
            # Inside the panel's own border, left of its scroll bar.
            out.append(tuple(picture_at(pic, x, y) for y in range(y0 + 2, y0 + e["h"] - 2)
                             for x in range(x0 + 2, x0 + e["w"] - 2 - SCROLL_BAR)))
        self.assertEqual(len(out), len(texts))
        return out

    def test_kanji_and_kana_are_painted_as_glyphs_of_their_own(self):
        blank, *glyphs = self.panels([""] + CHARACTERS)
        paper = blank[0]
        self.assertEqual(set(blank), {paper})
        for ch, pixels in zip(CHARACTERS, glyphs):
            with self.subTest(ch=ch):
                ink = sum(1 for p in pixels if p != paper)
                self.assertGreater(ink, 10, f"{ch} painted nothing")
        # No two alike: a missing-glyph box would be the same for each.
        for i in range(len(CHARACTERS)):
            for j in range(i + 1, len(CHARACTERS)):
                with self.subTest(pair=CHARACTERS[i] + CHARACTERS[j]):
                    self.assertTrue(glyphs[i] != glyphs[j], "painted alike: the missing-glyph box?")


if __name__ == "__main__":
    unittest.main()
