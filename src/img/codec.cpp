// Decoding by content: the header is checked (format, size limit) before any pixel is decoded.
#include "img/codec.h"

#include "img/decoders.h"

namespace img {
namespace {

base::Result<RGBA> decode(std::string_view data, int minW, int minH) {
  auto h = Sniff(data);
  if (!h) return base::Fail(h.error());
  // Widening to 64 bits before multiplying keeps huge header dimensions from overflowing int and
  // slipping under the limit.
  if (int64_t(h->w) * h->h > detail::kMaxPixels) {
    return base::Fail(detail::unreadable("picture is too large"));
  }
  switch (h->format) {
    case Format::JPEG: {
      // The scale stays 1/1, full size, when both minimums are zero, as Decode passes them.
      int num = 1, den = 1;
      if (minW > 0 || minH > 0) detail::jpegScale(h->w, h->h, minW, minH, num, den);
      return detail::decodeJPEG(data, num, den);
    }
    case Format::PNG:
      return detail::decodePNG(data);
    case Format::GIF:
      return detail::decodeGIF(data);
    case Format::WebP:
      return detail::decodeWebP(data);
    case Format::Unknown:
      break;
  }
  return base::Fail(detail::unreadable());
}

}  // namespace

namespace detail {

// Works in place and leaves alpha as it is, so a second call on the same picture would darken
// translucent pixels again.
void premultiply(RGBA& p) {
  for (int y = 0; y < p.H(); y++) {
    uint8_t* row = p.Row(y);
    for (int x = 0; x < p.W(); x++, row += 4) {
      unsigned a = row[3];
      if (a == 255) continue;
      // Exact rounding of c·a/255.
      for (int c = 0; c < 3; c++) {
        // For colour 100 and alpha 130, v is 13128 and the result 51, where plain division of
        // 13000 by 255 would truncate to 50.
        unsigned v = row[c] * a + 128;
        row[c] = uint8_t((v + (v >> 8)) >> 8);
      }
    }
  }
}

}  // namespace detail

base::Result<RGBA> Decode(std::string_view data) { return decode(data, 0, 0); }

// The minimums affect JPEG only; other formats decode as in Decode.
base::Result<RGBA> DecodeAtLeast(std::string_view data, int minW, int minH) {
  return decode(data, minW, minH);
}

}  // namespace img
