#include "base/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "ui/renderer.h"

namespace ui {
namespace {

const std::string kEllipsis = "\u2026";

// Pen measures text in 26.6 as it is added: hinted advances plus the kerning of each pair whose
// left glyph exists. Measuring a text piece by piece gives exactly what measuring it whole does,
// so fitting never has to measure a prefix again.
struct Pen {
  const Face* f;
  int64_t at = 0;
  uint32_t last = 0;  // glyph of the last character added; 0 also before the first

  // after is where the pen would stand with glyph g added.
  int64_t after(uint32_t g) const {
    return at + (last != 0 ? f->Kern(last, g) : 0) + f->Advance(g);
  }
  void add(uint32_t g) {
    at = after(g);
    last = g;
  }
  void add(std::string_view s) {
    for (size_t i = 0; i < s.size();) add(f->Index(base::DecodeRune(s, i)));
  }
};

// pixels rounds a 26.6 advance up to whole pixels, also for the odd negative total.
int64_t pixels(int64_t pen) { return pen >= 0 ? (pen + 63) / 64 : -(-pen / 64); }

// Pixels as vectors of channels; GCC maps these onto SSE2 or NEON.
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));

// mix gives (d × (255 − k) + c × k) / 255 per channel, rounded, so that coverage 0 and 255 come
// out exact.
inline u16x8 mix(u16x8 d, u16x8 c, u16x8 k) {
  u16x8 v = d * (255 - k) + c * k + 128;
  return (v + (v >> 8)) >> 8;
}

// lerp4 blends four pixels at p towards colour c by the four coverages at m. The shuffles are
// all interleaves, which SSE2 and NEON each do in one instruction.
inline void lerp4(uint8_t* p, u16x8 c, const uint8_t* m) {
  const u8x16 zero = {};
  u8x16 d, k = {};
  std::memcpy(&d, p, 16);
  std::memcpy(&k, m, 4);
  k = __builtin_shufflevector(k, k, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  k = __builtin_shufflevector(k, k, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
  const auto lo16 = [&](u8x16 v) {
    return (u16x8)__builtin_shufflevector(v, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22,
                                          7, 23);
  };
  const auto hi16 = [&](u8x16 v) {
    return (u16x8)__builtin_shufflevector(v, zero, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14,
                                          30, 15, 31);
  };
  const u16x8 lo = mix(lo16(d), c, lo16(k)), hi = mix(hi16(d), c, hi16(k));
  // The results fit in a byte, so the low byte of each (little-endian) lane is the channel.
  const u8x16 out = __builtin_shufflevector((u8x16)lo, (u8x16)hi, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18,
                                            20, 22, 24, 26, 28, 30);
  std::memcpy(p, &out, 16);
}

// blitOpaque blends colour c by each coverage value of the mask, which the caller has clipped to
// the frame; (fx, fy) is where mask pixel (sx0, sy0) lands.
void blitOpaque(img::RGBA& frame, const Glyph& g, int32_t sx0, int32_t sy0, int32_t sx1,
                int32_t sy1, int64_t fx, int64_t fy, img::Color col) {
  const u16x8 c = {col.r, col.g, col.b, col.a, col.r, col.g, col.b, col.a};
  for (int32_t sy = sy0; sy < sy1; sy++) {
    const uint8_t* m = g.mask + size_t(sy) * size_t(g.stride);
    uint8_t* row = frame.Row(int(fy + (sy - sy0))) + size_t(fx) * 4;
    int32_t sx = sx0;
    for (; sx + 4 <= sx1; sx += 4, row += 16) {
      uint32_t k4;
      std::memcpy(&k4, m + sx, 4);
      if (k4 != 0) lerp4(row, c, m + sx);
    }
    if (sx < sx1) {
      // The last one to three pixels go through a scratch copy so nothing past them is touched.
      uint8_t px[16] = {}, k[4] = {};
      const int32_t n = sx1 - sx;
      for (int32_t i = 0; i < n; i++) {
        k[i] = m[sx + i];
        for (int ch = 0; ch < 4; ch++) px[4 * i + ch] = row[4 * i + ch];
      }
      lerp4(px, c, k);
      for (int32_t i = 0; i < 4 * n; i++) row[i] = px[i];
    }
  }
}

// blitBlend composites a translucent (premultiplied) colour, scaled by coverage, over the frame.
void blitBlend(img::RGBA& frame, const Glyph& g, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1,
               int64_t fx, int64_t fy, img::Color c) {
  const auto mul = [](uint32_t a, uint32_t b) { return (a * b + 127) / 255; };
  for (int32_t sy = sy0; sy < sy1; sy++) {
    const uint8_t* m = g.mask + size_t(sy) * size_t(g.stride);
    uint8_t* row = frame.Row(int(fy + (sy - sy0))) + size_t(fx) * 4;
    for (int32_t sx = sx0; sx < sx1; sx++, row += 4) {
      const uint32_t k = m[sx];
      if (k == 0) continue;
      const uint32_t a = mul(c.a, k), inv = 255 - a;
      row[0] = uint8_t(mul(c.r, k) + mul(row[0], inv));
      row[1] = uint8_t(mul(c.g, k) + mul(row[1], inv));
      row[2] = uint8_t(mul(c.b, k) + mul(row[2], inv));
      row[3] = uint8_t(a + mul(row[3], inv));
    }
  }
}

}  // namespace

int64_t width(const Face& f, std::string_view s) {
  Pen p{&f};
  p.add(s);
  return pixels(p.at);
}

void text(img::RGBA& frame, const Face& f, img::Color c, int64_t x, int64_t y, std::string_view s) {
  const int64_t fw = frame.W(), fh = frame.H();
  int64_t pen = x * 64;
  uint32_t prev = 0;
  for (size_t i = 0; i < s.size();) {
    const uint32_t gi = f.Index(base::DecodeRune(s, i));
    if (prev != 0) pen += f.Kern(prev, gi);
    prev = gi;
    const Glyph& g = f.Get(gi);
    const int64_t px = ((pen + 32) >> 6) + g.left, py = y - g.top;
    pen += g.advance;
    if (!g.mask) continue;
    // Clip the mask to the frame. Its zero padding is blended too, which leaves those pixels as
    // they were but saves a ragged end on most rows.
    const int64_t sx0 = std::max<int64_t>(0, -px), sy0 = std::max<int64_t>(0, -py);
    const int64_t sx1 = std::min<int64_t>(g.stride, fw - px);
    const int64_t sy1 = std::min<int64_t>(g.h, fh - py);
    if (sx0 >= sx1 || sy0 >= sy1) continue;
    if (c.a == 255) {
      blitOpaque(frame, g, int32_t(sx0), int32_t(sy0), int32_t(sx1), int32_t(sy1), px + sx0,
                 py + sy0, c);
    } else if (c.a != 0) {
      blitBlend(frame, g, int32_t(sx0), int32_t(sy0), int32_t(sx1), int32_t(sy1), px + sx0,
                py + sy0, c);
    }
  }
}

std::vector<std::string> wrapWords(const Face& f, std::string_view s, int64_t m, int64_t n) {
  std::vector<std::string> out;
  const uint32_t space = f.Index(' '), dots = f.Index(U'\u2026');
  std::string line;
  Pen pen{&f};  // measures line
  // Where each word of line ends, for taking words back off the last line.
  std::vector<std::pair<size_t, Pen>> ends;
  for (const std::string& word : base::Fields(s)) {
    Pen cand = pen;
    if (!line.empty()) cand.add(space);
    cand.add(word);
    if (line.empty() || pixels(cand.at) <= m) {
      if (!line.empty()) line += ' ';
      line += word;
      pen = cand;
      ends.emplace_back(line.size(), pen);
      continue;
    }
    if (n > 0 && int64_t(out.size()) == n - 1) {
      // The last line allowed while words remain: make room for the ellipsis by whole words.
      size_t k = ends.size();
      while (k > 1 && pixels(ends[k - 1].second.after(dots)) > m) k--;
      line.resize(ends[k - 1].first);
      while (!line.empty() &&
             std::string_view(" ,;:").find(line.back()) != std::string_view::npos) {
        line.pop_back();
      }
      out.push_back(line + kEllipsis);
      return out;
    }
    out.push_back(std::move(line));
    line = word;
    pen = Pen{&f};
    pen.add(word);
    ends.assign(1, {line.size(), pen});
  }
  if (!line.empty()) out.push_back(std::move(line));
  return out;
}

std::string fitLine(const Face& f, std::string_view s, int64_t m) {
  if (width(f, s) <= m) return std::string(s);
  if (base::HasSuffix(s, kEllipsis)) s.remove_suffix(kEllipsis.size());
  // The longest prefix of at least one character that fits with the ellipsis after it. Kerning
  // can make a longer prefix fit where a shorter one did not, so the whole text is walked once.
  const uint32_t dots = f.Index(U'\u2026');
  Pen pen{&f};
  size_t cut = 0;
  for (size_t i = 0; i < s.size();) {
    pen.add(f.Index(base::DecodeRune(s, i)));
    if (cut == 0 || pixels(pen.after(dots)) <= m) cut = i;
  }
  return std::string(s.substr(0, cut)) + kEllipsis;
}

std::vector<std::string> wrap(const Face& f, std::string_view s, int64_t m, int64_t n) {
  std::vector<std::string> lines = wrapWords(f, s, m, n);
  for (std::string& l : lines) l = fitLine(f, l, m);
  return lines;
}

namespace {

constexpr char32_t kDropped = 0xFFFFFFFF;

// visible turns white space into an ordinary space and invisible characters into kDropped.
char32_t visible(char32_t r) {
  switch (r) {
    case 0x0009:
    case 0x000A:
    case 0x00A0:
    case 0x2002:
    case 0x2003:
    case 0x2009:
    case 0x202F:
      return ' ';
    case 0x00AD:
    case 0x200B:
    case 0x200C:
    case 0x200D:
    case 0xFEFF:
      return kDropped;
    default:
      return r;
  }
}

// foldInto appends the compatibility fold of s (valid UTF-8) to out, keeping what f can show.
void foldInto(std::string& out, const Face& f, std::string_view s) {
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(s.data()), utf8proc_ssize_t(s.size()), &folded,
      utf8proc_option_t(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
  const std::string_view v =
      n >= 0 ? std::string_view(reinterpret_cast<char*>(folded), size_t(n)) : s;
  for (size_t i = 0; i < v.size();) {
    const char32_t r = visible(base::DecodeRune(v, i));
    if (r != kDropped && f.Index(r) != 0) base::AppendRune(out, r);
  }
  std::free(folded);
}

}  // namespace

std::string Renderer::clean(std::string_view s) const {
  std::string out;
  out.reserve(s.size());
  // Characters the family lacks are gathered and folded together, so that a half-width kana and
  // its sound mark become one character. ASCII the family lacks (control characters) has no fold.
  std::string lacked;
  for (size_t i = 0; i < s.size();) {
    const char32_t r = visible(base::DecodeRune(s, i));
    if (r == kDropped) continue;
    const uint32_t g = glyphs.Index(r);
    if (g != 0 && (g & kFallbackGlyph) == 0) {
      if (!lacked.empty()) {
        foldInto(out, glyphs, lacked);
        lacked.clear();
      }
      base::AppendRune(out, r);
    } else if (r >= 0x80) {
      base::AppendRune(lacked, r);
    }
  }
  if (!lacked.empty()) foldInto(out, glyphs, lacked);
  return out;
}

std::string Renderer::clean(std::string_view s, size_t n) const {
  return clean(base::CutChars(s, n));
}

}  // namespace ui
