// Pair kerning read from a font's GPOS table, for fonts (like Noto Sans) that carry no legacy
// 'kern' table, which is all FreeType itself reads.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ui {

struct GposKern {
  std::span<const uint8_t> font;
  // Per lookup, in lookup order: absolute offsets of its pair-positioning subtables.
  std::vector<std::vector<size_t>> lookups;

  // Adjust is the x-advance change, in font units, between the glyphs left and right.
  int32_t Adjust(uint32_t left, uint32_t right) const;
};

// ReadGposKern finds the pair adjustments of the 'kern' feature; none when the font has none.
GposKern ReadGposKern(std::span<const uint8_t> font);

}  // namespace ui
