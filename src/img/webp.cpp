// WebP through libwebp (still pictures; the decoder refuses animations).
#include <webp/decode.h>

#include <string>

#include "img/codec.h"
#include "img/decoders.h"

namespace img::detail {
namespace {

const char* statusText(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "not enough data";
    default:
      return "damaged file";
  }
}

}  // namespace

// The header is parsed first, so an animated or oversized picture is refused before a pixel buffer
// is allocated for it.
base::Result<RGBA> decodeWebP(std::string_view data) {
  auto* src = reinterpret_cast<const uint8_t*>(data.data());
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(src, data.size(), &f);
  if (st != VP8_STATUS_OK) return base::Fail(unreadable(std::string("webp: ") + statusText(st)));
  if (f.has_animation) return base::Fail(unreadable("webp: animated pictures are not supported"));
  // The product is taken in 64 bits, so the comparison holds for any two int sizes.
  if (f.width <= 0 || f.height <= 0 || int64_t(f.width) * f.height > kMaxPixels) {
    return base::Fail(unreadable("picture is too large"));
  }
  // The pixels start unset and the decoder writes them in place. If it fails partway, p is dropped
  // and never returned.
  RGBA p = RGBA::Uninit(f.width, f.height);
  size_t size = p.Stride() * size_t(p.H());
  if (!WebPDecodeRGBAInto(src, data.size(), p.Pix(), size, int(p.Stride()))) {
    return base::Fail(unreadable("webp: damaged file"));
  }
  // libwebp's RGBA output keeps colour and alpha independent, so colours are scaled by alpha here.
  // Opaque pictures skip this, since full alpha would change nothing.
  if (f.has_alpha) premultiply(p);
  return p;
}

}  // namespace img::detail
