// Decoding by content: the header is checked (format, size limit) before any pixel is decoded.
#include "img/codec.h"

#include <algorithm>

#include "img/decoders.h"

namespace img {
namespace {

// Chooses a decoder by content and holds the size arithmetic and averaging that the format
// decoders share. Decode and DecodeAtLeast both enter through decode, which refuses an oversized
// header before handing the data to one decoder. The decoders call back into reduction for their
// factor. Where a decoder averages pixels, it feeds rows from the top to a Shrinker, which adds
// them into one row of sums and writes an output row whenever a band is full. Straight-alpha rows
// have to pass through premultiply first, or hidden colours of transparent pixels would bleed into
// the averages.
base::Result<RGBA> decode(std::string_view data, int minW, int minH) {
  auto h = Sniff(data);
  if (!h) return base::Fail(h.error());
  if (int64_t(h->w) * h->h > detail::kMaxPixels) {
    return base::Fail(detail::unreadable("picture is too large"));
  }
  minW = std::max(minW, 0);
  minH = std::max(minH, 0);
  switch (h->format) {
    case Format::JPEG:
      return detail::decodeJPEG(data, minW, minH);
    case Format::PNG:
      return detail::decodePNG(data, minW, minH);
    case Format::GIF:
      return detail::decodeGIF(data, minW, minH);
    case Format::WebP:
      return detail::decodeWebP(data, minW, minH);
    case Format::Unknown:
      break;
  }
  return base::Fail(detail::unreadable());
}

}  // namespace

namespace detail {

int reduction(int w, int h, int minW, int minH, bool jpeg) {
  if (w <= 0 || h <= 0) return 1;
  auto fits = [&](int k) { return int64_t(reduced(w, k)) * reduced(h, k) <= kMaxDecodedPixels; };
  auto covers = [&](int k) { return reduced(w, k) >= minW && reduced(h, k) >= minH; };
  if (jpeg) {
    int k = 1;
    // Without a minimum covers holds for every factor, so the doubling would run to 8; k stays 1
    // instead.
    if (minW > 0 || minH > 0) {
      while (k < 8 && covers(2 * k)) k *= 2;
    }
    while (k < 8 && !fits(k)) k *= 2;
    return k;
  }
  int k = 1;
  if (minW > 0 || minH > 0) {
    // Division rounds down so that the result still covers the minimum: 1000 × 800 for at least
    // 300 × 200 gives min(3, 4) = 3, hence 334 × 267. A minimum above the picture's side gives 0,
    // which the clamp lifts to 1.
    k = std::min(minW > 0 ? w / minW : kMaxReduction, minH > 0 ? h / minH : kMaxReduction);
    k = std::clamp(k, 1, kMaxReduction);
  }
  while (k < kMaxReduction && !fits(k)) k++;
  return k;
}

Shrinker::Shrinker(int w, int h, int k)
    : w_(w), h_(h), k_(k), out_(RGBA::Uninit(reduced(w, k), reduced(h, k))) {
  sum_.assign(size_t(out_.W()) * 4, 0);
}

void Shrinker::Add(const uint8_t* row) {
  if (y_ >= h_) return;
  uint32_t* s = sum_.data();
  for (int x0 = 0; x0 < w_; x0 += k_, s += 4) {
    const int x1 = std::min(x0 + k_, w_);
    uint32_t r = 0, g = 0, b = 0, a = 0;
    for (const uint8_t* p = row + size_t(x0) * 4; p < row + size_t(x1) * 4; p += 4) {
      r += p[0], g += p[1], b += p[2], a += p[3];
    }
    s[0] += r, s[1] += g, s[2] += b, s[3] += a;
  }
  y_++;
  // The last band may hold fewer than k_ rows, so the final row emits it too.
  if (++band_ == k_ || y_ == h_) emit();
}

void Shrinker::emit() {
  uint8_t* o = out_.Row((y_ - 1) / k_);
  uint32_t* s = sum_.data();
  for (int ox = 0; ox < out_.W(); ox++, o += 4, s += 4) {
    // Counts the pixels really summed: with w_ = 10 and k_ = 4 the third block is 2 columns wide.
    const uint32_t n = uint32_t(std::min(k_, w_ - ox * k_)) * uint32_t(band_);
    for (int c = 0; c < 4; c++) {
      o[c] = uint8_t((s[c] + n / 2) / n);
      s[c] = 0;
    }
  }
  band_ = 0;
}

RGBA shrink(const RGBA& p, int k) {
  Shrinker s(p.W(), p.H(), k);
  for (int y = 0; y < p.H(); y++) s.Add(p.Row(y));
  return s.Take();
}

void premultiply(RGBA& p) {
  for (int y = 0; y < p.H(); y++) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < p.W(); x++, row += 4) {
      unsigned a = row[3];
      if (a == 255) continue;
      // Exact rounding of c·a/255.
      for (int c = 0; c < 3; c++) {
        unsigned v = row[c] * a + 128;
        row[c] = uint8_t((v + (v >> 8)) >> 8);
      }
    }
  }
}

}  // namespace detail

base::Result<RGBA> Decode(std::string_view data) { return decode(data, 0, 0); }

base::Result<RGBA> DecodeAtLeast(std::string_view data, int minW, int minH) {
  return decode(data, minW, minH);
}

}  // namespace img
