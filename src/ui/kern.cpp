/*
 * Looks up pair kerning in the raw bytes of a font, in two stages. ReadGposKern goes once from the
 * table directory through the 'kern' features to their lookups, and keeps the absolute offsets of
 * the pair subtables. Adjust then searches those subtables afresh for each pair of glyphs. The
 * result holds only a span over the font, so the bytes must outlive it.
 */
#include "ui/kern.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace ui {
namespace {

// Bounds-checked big-endian reads: a malformed table reads as zeros instead of faulting.
struct Reader {
  std::span<const uint8_t> b;
  uint32_t u16(size_t at) const {
    if (at + 2 > b.size()) return 0;
    return uint32_t(b[at]) << 8 | b[at + 1];
  }
  uint32_t u32(size_t at) const { return u16(at) << 16 | u16(at + 2); }
};

// Each set bit in the low byte stands for one 16-bit field, so format 5 takes 4 bytes.
size_t valueSize(uint32_t format) { return 2 * size_t(std::popcount(format & 0xFF)); }

// xAdvance reads the XAdvance field of a value record, 0 when the format has none.
int32_t xAdvance(const Reader& r, size_t at, uint32_t format) {
  if (!(format & 4)) return 0;
  // Fields are stored in bit order, so the two placement fields come first when present: format 5
  // puts the advance at offset 2. The cast restores the sign, making 0xFFCE -50.
  return int16_t(r.u16(at + 2 * size_t(std::popcount(format & 3))));
}

// coverageIndex gives the glyph's index in a coverage table, or -1.
int64_t coverageIndex(const Reader& r, size_t at, uint32_t g) {
  const uint32_t format = r.u16(at), n = r.u16(at + 2);
  if (format == 1) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2, v = r.u16(at + 4 + 2 * mid);
      if (v == g) return mid;
      if (v < g)
        lo = mid + 1;
      else
        hi = mid;
    }
  } else if (format == 2) {
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const size_t rec = at + 4 + 6 * size_t(mid);
      const uint32_t start = r.u16(rec), end = r.u16(rec + 2);
      if (g < start)
        hi = mid;
      else if (g > end)
        lo = mid + 1;
      else
        return int64_t(r.u16(rec + 4)) + (g - start);
    }
  }
  return -1;
}

uint32_t classOf(const Reader& r, size_t at, uint32_t g) {
  const uint32_t format = r.u16(at);
  if (format == 1) {
    const uint32_t start = r.u16(at + 2), n = r.u16(at + 4);
    return g >= start && g - start < n ? r.u16(at + 6 + 2 * size_t(g - start)) : 0;
  }
  if (format == 2) {
    uint32_t lo = 0, hi = r.u16(at + 2);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const size_t rec = at + 4 + 6 * size_t(mid);
      if (g < r.u16(rec))
        hi = mid;
      else if (g > r.u16(rec + 2))
        lo = mid + 1;
      else
        return r.u16(rec + 4);
    }
  }
  return 0;
}

// pairValue applies one PairPos subtable; false when it does not cover the pair.
bool pairValue(const Reader& r, size_t st, uint32_t left, uint32_t right, int32_t& out) {
  const uint32_t format = r.u16(st);
  const int64_t ci = coverageIndex(r, st + r.u16(st + 2), left);
  if (ci < 0) return false;
  const uint32_t vf1 = r.u16(st + 4), vf2 = r.u16(st + 6);
  const size_t s1 = valueSize(vf1), s2 = valueSize(vf2);
  if (format == 1) {
    if (ci >= r.u16(st + 8)) return false;
    const size_t set = st + r.u16(st + 10 + 2 * size_t(ci));
    const size_t rec = 2 + s1 + s2;
    uint32_t lo = 0, hi = r.u16(set);
    while (lo < hi) {
      const uint32_t mid = (lo + hi) / 2;
      const size_t at = set + 2 + rec * mid;
      const uint32_t g = r.u16(at);
      if (g == right) {
        out = xAdvance(r, at + 2, vf1);
        return true;
      }
      if (g < right)
        lo = mid + 1;
      else
        hi = mid;
    }
    return false;
  }
  if (format == 2) {
    const uint32_t c1 = classOf(r, st + r.u16(st + 8), left);
    const uint32_t c2 = classOf(r, st + r.u16(st + 10), right);
    const uint32_t n1 = r.u16(st + 12), n2 = r.u16(st + 14);
    if (c1 >= n1 || c2 >= n2) return false;
    out = xAdvance(r, st + 16 + (size_t(c1) * n2 + c2) * (s1 + s2), vf1);
    return true;
  }
  return false;
}

// tableOffset finds a top-level table of the font file, 0 when absent.
size_t tableOffset(const Reader& r, const char tag[4]) {
  const uint32_t n = r.u16(4);
  for (uint32_t i = 0; i < n; i++) {
    const size_t rec = 12 + 16 * size_t(i);
    if (rec + 16 <= r.b.size() && std::memcmp(r.b.data() + rec, tag, 4) == 0) {
      return r.u32(rec + 8);
    }
  }
  return 0;
}

}  // namespace

GposKern ReadGposKern(std::span<const uint8_t> font) {
  GposKern k{font, {}};
  const Reader r{font};
  const size_t gpos = tableOffset(r, "GPOS");
  if (gpos == 0) return k;
  const size_t features = gpos + r.u16(gpos + 6), lookups = gpos + r.u16(gpos + 8);

  std::vector<uint32_t> indices;
  for (uint32_t i = 0, n = r.u16(features); i < n; i++) {
    const size_t rec = features + 2 + 6 * size_t(i);
    if (rec + 6 > font.size() || std::memcmp(font.data() + rec, "kern", 4) != 0) continue;
    const size_t f = features + r.u16(rec + 4);
    for (uint32_t j = 0, m = r.u16(f + 2); j < m; j++) indices.push_back(r.u16(f + 4 + 2 * j));
  }
  // Lookups apply in lookup-list order, each once, whichever scripts list them.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

  for (uint32_t li : indices) {
    if (li >= r.u16(lookups)) continue;
    const size_t lookup = lookups + r.u16(lookups + 2 + 2 * size_t(li));
    const uint32_t type = r.u16(lookup);
    std::vector<size_t> subtables;
    for (uint32_t s = 0, n = r.u16(lookup + 4); s < n; s++) {
      size_t st = lookup + r.u16(lookup + 6 + 2 * size_t(s));
      if (type == 9) {  // extension: the real subtable sits behind a 32-bit offset
        if (r.u16(st + 2) != 2) continue;
        st += r.u32(st + 4);
      } else if (type != 2) {
        continue;
      }
      subtables.push_back(st);
    }
    if (!subtables.empty()) k.lookups.push_back(std::move(subtables));
  }
  return k;
}

int32_t GposKern::Adjust(uint32_t left, uint32_t right) const {
  // Within a lookup the first subtable that covers the pair applies; the lookups add up.
  const Reader r{font};
  int32_t total = 0;
  for (const auto& subtables : lookups) {
    for (size_t st : subtables) {
      int32_t v = 0;
      if (pairValue(r, st, left, right, v)) {
        total += v;
        break;
      }
    }
  }
  return total;
}

}  // namespace ui
