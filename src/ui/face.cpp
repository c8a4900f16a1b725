#include "ui/face.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ui/kern.h"

namespace ui {

struct FtLibrary {
  FT_Library lib = nullptr;
  FtLibrary() {
    if (FT_Init_FreeType(&lib) != 0) {
      std::fprintf(stderr, "freetype: cannot initialise\n");
      std::abort();
    }
  }
  ~FtLibrary() { FT_Done_FreeType(lib); }
  FtLibrary(const FtLibrary&) = delete;
  FtLibrary& operator=(const FtLibrary&) = delete;
};

Library newLibrary() { return std::make_shared<FtLibrary>(); }

namespace {
constexpr char32_t kDirect = 0x800;     // characters below this map through a flat table
constexpr uint32_t kKernDirect = 1024;  // pairs of glyphs below this kern through flat rows
constexpr int8_t kUnknown = INT8_MIN;
constexpr uint32_t kUnlooked = UINT32_MAX;
constexpr int32_t kNoAdvance = INT32_MIN;
// The fallback covers thousands of kanji, few of which a screen shows; its glyphs are kept in a
// map, emptied when it reaches this many so that a page of rare characters cannot grow it without
// end.
constexpr size_t kFallbackKept = 2048;
}  // namespace

struct FaceData {
  Library lib;  // declared first: the face must be released before its library
  FT_Face ft = nullptr;
  int64_t size = 0;
  GposKern gpos;
  bool ftKern = false;

  std::array<uint32_t, kDirect> direct;  // kUnlooked until looked up
  std::unordered_map<char32_t, uint32_t> index;
  struct Slot {
    Glyph g;
    bool ready = false;
    std::unique_ptr<uint8_t[]> mask;
  };
  std::vector<Slot> glyphs;  // by glyph index; a fallback keeps them in sparse instead
  std::unordered_map<uint32_t, Slot> sparse;
  // A fallback's advances outlive its glyphs: four bytes for each glyph of the font, made on first
  // use; kNoAdvance until looked up.
  std::vector<int32_t> advances;
  bool isFallback = false;
  bool keep = true;  // false: every Get rasterises anew (for measuring the cache)

  std::span<const uint8_t> fallbackFile;
  std::shared_ptr<FaceData> fallback;  // made on the first character the font lacks
  // Kerning in whole pixels: one lazily made row per left glyph for the common low glyph
  // indices, a map for the rest.
  std::vector<std::unique_ptr<int8_t[]>> kernRows;
  std::unordered_map<uint64_t, int32_t> kern;

  int32_t computeKern(uint32_t left, uint32_t right) const;
  uint32_t lookup(char32_t r);
  const Glyph& get(uint32_t g);
  int32_t advance(uint32_t g);

  ~FaceData() {
    if (ft) FT_Done_Face(ft);
  }
};

namespace {

std::shared_ptr<FaceData> makeFace(const Library& lib, std::span<const uint8_t> file, int64_t size,
                                   bool isFallback) {
  auto d = std::make_shared<FaceData>();
  d->lib = lib;
  d->size = size;
  if (FT_New_Memory_Face(lib->lib, file.data(), FT_Long(file.size()), 0, &d->ft) != 0 ||
      FT_Set_Char_Size(d->ft, 0, FT_F26Dot6(size * 64), 72, 72) != 0) {
    std::fprintf(stderr, "font: cannot parse embedded font file\n");
    std::abort();
  }
  d->isFallback = isFallback;
  if (isFallback) return d;
  d->ftKern = FT_HAS_KERNING(d->ft);
  if (!d->ftKern) d->gpos = ReadGposKern(file);
  d->direct.fill(kUnlooked);
  d->glyphs.resize(size_t(d->ft->num_glyphs));
  d->kernRows.resize(kKernDirect);
  return d;
}

const Glyph kNoGlyph;

}  // namespace

Face face(const Library& lib, std::span<const uint8_t> file, int64_t size,
          std::span<const uint8_t> fallback) {
  Face f{makeFace(lib, file, size, false)};
  f.d->fallbackFile = fallback;
  return f;
}

uint32_t FaceData::lookup(char32_t r) {
  const uint32_t g = FT_Get_Char_Index(ft, r);
  if (g != 0 || fallbackFile.empty()) return g;
  if (!fallback) {
    fallback = makeFace(lib, fallbackFile, size, true);
    fallback->keep = keep;
  }
  const uint32_t fg = FT_Get_Char_Index(fallback->ft, r);
  return fg != 0 ? fg | kFallbackGlyph : 0;
}

uint32_t Face::Index(char32_t r) const {
  if (r < kDirect) {
    uint32_t& g = d->direct[r];
    if (g == kUnlooked) g = d->lookup(r);
    return g;
  }
  auto it = d->index.find(r);
  if (it != d->index.end()) return it->second;
  const uint32_t g = d->lookup(r);
  d->index.emplace(r, g);
  return g;
}

void Face::KeepGlyphs(bool keep) const {
  d->keep = keep;
  if (d->fallback) d->fallback->keep = keep;
}

const Glyph& Face::Get(uint32_t g) const {
  if (g & kFallbackGlyph) [[unlikely]] {
    return d->fallback ? d->fallback->get(g & ~kFallbackGlyph) : kNoGlyph;
  }
  return d->get(g);
}

int32_t Face::Advance(uint32_t g) const {
  if (g & kFallbackGlyph) [[unlikely]] {
    return d->fallback ? d->fallback->advance(g & ~kFallbackGlyph) : 0;
  }
  return d->get(g).advance;
}

int32_t FaceData::advance(uint32_t g) {
  if (g >= uint32_t(ft->num_glyphs)) return 0;
  if (advances.empty()) advances.assign(size_t(ft->num_glyphs), kNoAdvance);
  int32_t& a = advances[g];
  if (a != kNoAdvance && keep) return a;
  // Loaded as get loads it, so the advance is the same.
  a = 0;
  if (FT_Load_Glyph(ft, g, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) == 0) {
    a = int32_t(ft->glyph->advance.x);
  }
  return a;
}

const Glyph& FaceData::get(uint32_t g) {
  Slot* s = nullptr;
  if (!isFallback) {
    if (g >= glyphs.size()) return kNoGlyph;
    s = &glyphs[g];
  } else {
    if (g >= uint32_t(ft->num_glyphs)) return kNoGlyph;
    if (sparse.size() >= kFallbackKept && !sparse.contains(g)) sparse.clear();
    s = &sparse[g];
  }
  FaceData::Slot& slot0 = *s;
  Glyph& out = slot0.g;
  if (slot0.ready && keep) return out;
  slot0.ready = true;
  out = Glyph{};
  if (FT_Load_Glyph(ft, g, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) return out;
  FT_GlyphSlot slot = ft->glyph;
  out.advance = int32_t(slot->advance.x);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return out;
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  out.w = int32_t(bm.width);
  out.h = int32_t(bm.rows);
  out.stride = (out.w + 3) & ~3;
  auto mask = std::make_unique<uint8_t[]>(size_t(out.stride) * size_t(out.h));  // zeroed
  for (int32_t y = 0; y < out.h; y++) {
    std::memcpy(mask.get() + size_t(y) * size_t(out.stride), bm.buffer + ptrdiff_t(y) * bm.pitch,
                size_t(out.w));
  }
  out.mask = mask.get();
  slot0.mask = std::move(mask);
  return out;
}

int32_t FaceData::computeKern(uint32_t left, uint32_t right) const {
  FT_Pos k = 0;
  if (ftKern) {
    FT_Vector v{};
    if (FT_Get_Kerning(ft, left, right, FT_KERNING_UNFITTED, &v) == 0) k = v.x;
  } else if (!gpos.lookups.empty()) {
    k = FT_MulFix(gpos.Adjust(left, right), ft->size->metrics.x_scale);
  }
  return int32_t((k + 32) & ~FT_Pos(63));
}

int32_t Face::Kern(uint32_t left, uint32_t right) const {
  if (left < kKernDirect && right < kKernDirect) {
    auto& row = d->kernRows[left];
    if (!row) {
      row = std::make_unique<int8_t[]>(kKernDirect);
      std::fill_n(row.get(), kKernDirect, kUnknown);
    }
    if (row[right] != kUnknown) return int32_t(row[right]) * 64;
    const int32_t k = d->computeKern(left, right);
    if (k / 64 > kUnknown && k / 64 <= INT8_MAX) {
      row[right] = int8_t(k / 64);
      return k;
    }
  }
  if ((left | right) & kFallbackGlyph) return 0;
  const uint64_t key = uint64_t(left) << 32 | right;
  auto it = d->kern.find(key);
  if (it != d->kern.end()) return it->second;
  const int32_t k = d->computeKern(left, right);
  d->kern.emplace(key, k);
  return k;
}

int64_t Face::Size() const { return d->size; }

}  // namespace ui
