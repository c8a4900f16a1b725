"""Cuts the Japanese face of a Noto Sans CJK collection down to what manga titles use.

usage: fontsubset.py COLLECTION FONT_NUMBER OUTPUT

Kept: JIS X 0208 (levels 1 and 2 of the kanji and the symbols, kana, Greek and Cyrillic rows),
the whole hiragana, katakana and CJK symbols blocks. Left out: characters below U+2000, which the
Latin family already covers, and compatibility forms (full-width letters, half-width kana), which
the renderer folds to their plain forms before they reach a face. Layout tables and vertical
metrics go too: the renderer neither shapes nor sets text vertically.
"""

import sys
import unicodedata

from fontTools import subset
from fontTools.ttLib import TTFont

BLOCKS = [(0x3000, 0x303F), (0x3040, 0x309F), (0x30A0, 0x30FF), (0x31F0, 0x31FF)]


def characters():
    chars = set()
    # Every two-byte EUC-JP code is a JIS X 0208 cell; the codec knows which are assigned.
    for row in range(0xA1, 0xFF):
        for cell in range(0xA1, 0xFF):
            try:
                chars.add(bytes([row, cell]).decode("euc_jp"))
            except UnicodeDecodeError:
                pass
    for lo, hi in BLOCKS:
        chars.update(chr(c) for c in range(lo, hi + 1))
    return sorted(
        c
        for c in chars
        if ord(c) >= 0x2000
        and unicodedata.category(c) != "Cn"
        and unicodedata.normalize("NFKC", c) == c
    )


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    collection, number, output = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    font = TTFont(collection, fontNumber=number)
    family = font["name"].getDebugName(1) or ""
    if not family.endswith(" JP"):
        sys.exit(f"{collection} face {number} is {family!r}, not the Japanese one")
    # Variation sequences would pull in about 1200 glyph variants we never select.
    font["cmap"].tables = [t for t in font["cmap"].tables if t.format != 14]
    options = subset.Options()
    options.layout_features = []
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "BASE", "vhea", "vmtx", "VORG"]
    options.name_IDs = [1, 2]
    sub = subset.Subsetter(options)
    sub.populate(text="".join(characters()))
    sub.subset(font)
    font.save(output)


if __name__ == "__main__":
    main()
