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

// Reads the header first, so that animations and oversized pictures are refused before any pixels
// are allocated, then has libwebp write into the picture that is returned.
base::Result<RGBA> decodeWebP(std::string_view data, int minW, int minH) {
  auto* src = reinterpret_cast<const uint8_t*>(data.data());
  WebPDecoderConfig cfg;
  if (!WebPInitDecoderConfig(&cfg)) return base::Fail(unreadable("webp: cannot start the decoder"));
  WebPBitstreamFeatures& f = cfg.input;
  VP8StatusCode st = WebPGetFeatures(src, data.size(), &f);
  if (st != VP8_STATUS_OK) return base::Fail(unreadable(std::string("webp: ") + statusText(st)));
  if (f.has_animation) return base::Fail(unreadable("webp: animated pictures are not supported"));
  // One factor is widened first so that the product is formed in 64 bits.
  if (f.width <= 0 || f.height <= 0 || int64_t(f.width) * f.height > kMaxPixels) {
    return base::Fail(unreadable("picture is too large"));
  }
  const int k = reduction(f.width, f.height, minW, minH, false);
  // A reduced picture is scaled by libwebp row by row as it decodes: the full size is never held.
  RGBA p = RGBA::Uninit(reduced(f.width, k), reduced(f.height, k));
  if (k > 1) {
    cfg.options.use_scaling = 1;
    cfg.options.scaled_width = p.W();
    cfg.options.scaled_height = p.H();
  }
  cfg.output.colorspace = MODE_RGBA;
  // libwebp writes straight into p's pixels, so the size, stride and byte count given here must
  // describe exactly that buffer, after any reduction.
  cfg.output.is_external_memory = 1;
  cfg.output.width = p.W();
  cfg.output.height = p.H();
  cfg.output.u.RGBA.rgba = p.Pix();
  cfg.output.u.RGBA.stride = int(p.Stride());
  cfg.output.u.RGBA.size = p.Stride() * size_t(p.H());
  st = WebPDecode(src, data.size(), &cfg);
  // Runs before the status check so that a failed decode is released too; external memory is left
  // alone, so p keeps its pixels.
  WebPFreeDecBuffer(&cfg.output);
  if (st != VP8_STATUS_OK) return base::Fail(unreadable(std::string("webp: ") + statusText(st)));
  // MODE_RGBA gives colours not multiplied by alpha. Without an alpha channel every alpha is 255,
  // and this step would change nothing.
  if (f.has_alpha) premultiply(p);
  return p;
}

}  // namespace img::detail
