// Font faces: one style of the embedded family at one pixel size, rasterised by FreeType with
// full hinting, with the glyphs, advances and pair kerning it has produced kept for reuse.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace ui {

struct FaceData;
struct FtLibrary;

// Library is one FreeType instance; every face made from it keeps it alive.
using Library = std::shared_ptr<FtLibrary>;
Library newLibrary();

// Glyph is a rasterised glyph: an 8-bit coverage mask w × h whose top-left corner lies at
// (pen + left, baseline − top), and the hinted advance in 26.6 fixed point. Mask rows are stride
// bytes apart, stride being w rounded up to a multiple of 4, and zero past w.
struct Glyph {
  int32_t advance = 0;
  int32_t left = 0, top = 0;
  int32_t w = 0, h = 0, stride = 0;
  const uint8_t* mask = nullptr;
};

// Glyphs taken from a face's fallback font carry this bit in their index, so both fonts share one
// index space; no font has anywhere near 2^31 glyphs.
inline constexpr uint32_t kFallbackGlyph = uint32_t(1) << 31;

// Face is cheap to copy; copies share the face and its caches, so like the Renderer that owns
// them they must not be used from two threads at once.
struct Face {
  std::shared_ptr<FaceData> d;

  // Index is the glyph of character r, 0 when neither the font nor its fallback has one. The
  // font's own glyph wins; one from the fallback has kFallbackGlyph set.
  uint32_t Index(char32_t r) const;
  // Get rasterises glyph index g on first use and returns the cached result afterwards. The
  // reference holds until the next Get on this face: the fallback's cache is bounded and may be
  // emptied.
  const Glyph& Get(uint32_t g) const;
  // Advance is Get(g).advance without rasterising: measuring a text of rare characters must not
  // render every one of them again once the fallback's glyph cache has let them go.
  int32_t Advance(uint32_t g) const;
  // Kern is the adjustment between two glyphs in 26.6, rounded to whole pixels as hinting does.
  // Pairs with a fallback glyph are not kerned.
  int32_t Kern(uint32_t left, uint32_t right) const;
  int64_t Size() const;
  // KeepGlyphs(false) makes every Get rasterise anew, replacing the cached glyph; only for
  // measuring what the cache saves.
  void KeepGlyphs(bool keep) const;
};

// face parses the font file and makes a face of size points at 72 DPI (so also the em size in
// pixels). A non-empty fallback is a second font file, parsed on first need, that supplies at the
// same size the characters the first lacks. The bytes must outlive the face; the embedded fonts
// do. A file that does not parse aborts the program.
Face face(const Library& lib, std::span<const uint8_t> file, int64_t size,
          std::span<const uint8_t> fallback = {});

}  // namespace ui
