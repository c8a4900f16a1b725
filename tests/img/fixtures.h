// Pictures and encoded files made at test time.
#pragma once

#include <gif_lib.h>
#include <webp/encode.h>

#include <string>
#include <vector>

#include "img/picture.h"

namespace imgtest {

// gradient is a w × h opaque picture whose colour varies smoothly in both directions.
inline img::RGBA gradient(int w, int h) {
  img::RGBA p(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Red runs from 0 in the first column to 255 in the last, green likewise down the rows. In a
      // 64-pixel row, x = 10 gives 10 * 255 / 63 = 40. The max with 1 avoids dividing by zero when
      // a side is one pixel long.
      p.Set(x, y,
            {uint8_t(x * 255 / std::max(w - 1, 1)), uint8_t(y * 255 / std::max(h - 1, 1)),
             uint8_t(128), 255});
    }
  }
  return p;
}

// straightRGBA unpacks a premultiplied picture into straight-alpha bytes for the encoders.
inline std::vector<uint8_t> straightRGBA(const img::RGBA& p) {
  std::vector<uint8_t> out(size_t(p.W()) * p.H() * 4);
  for (int y = 0; y < p.H(); y++) {
    for (int x = 0; x < p.W(); x++) {
      img::Color c = p.At(x, y);
      uint8_t* o = &out[(size_t(y) * p.W() + x) * 4];
      // Divides by alpha, rounding to nearest: 99 at alpha 127 gives (25245 + 63) / 127 = 199. A
      // clear pixel has no colour to recover and gives 0, which also avoids the division.
      auto un = [&](uint8_t v) {
        return c.a ? uint8_t(std::min(255, (v * 255 + c.a / 2) / c.a)) : 0;
      };
      o[0] = un(c.r), o[1] = un(c.g), o[2] = un(c.b), o[3] = c.a;
    }
  }
  return out;
}

// webpLossless encodes p without loss (straight alpha is stored, as WebP requires).
inline std::string webpLossless(const img::RGBA& p) {
  std::vector<uint8_t> px = straightRGBA(p);
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(px.data(), p.W(), p.H(), p.W() * 4, &out);
  // The bytes are copied first because the buffer belongs to libwebp and goes away with WebPFree.
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

inline std::string webpLossy(const img::RGBA& p, bool alpha) {
  std::vector<uint8_t> px = straightRGBA(p);
  uint8_t* out = nullptr;
  size_t n = 0;
  if (alpha) {
    n = WebPEncodeRGBA(px.data(), p.W(), p.H(), p.W() * 4, 90, &out);
  } else {
    std::vector<uint8_t> rgb;
    // The end of the range is exclusive, so three bytes are copied and alpha is dropped; the row
    // stride below is therefore w * 3.
    for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), &px[i], &px[i + 3]);
    n = WebPEncodeRGB(rgb.data(), p.W(), p.H(), p.W() * 3, 90, &out);
  }
  std::string s(reinterpret_cast<char*>(out), n);
  WebPFree(out);
  return s;
}

// gif encodes a w × h picture of palette indices; index `transparent` (if ≥ 0) is transparent.
inline std::string gif(int w, int h, const std::vector<GifColorType>& palette,
                       const std::vector<uint8_t>& idx, int transparent = -1,
                       bool interlace = false) {
  std::string out;
  int err = 0;
  // giflib hands over the encoded bytes in pieces, and UserData is the pointer to out given to
  // EGifOpen. Returning n reports the whole piece as written.
  auto write = [](GifFileType* g, const GifByteType* b, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), size_t(n));
    return n;
  };
  GifFileType* g = EGifOpen(&out, write, &err);
  // GIF colour tables hold a power of two entries, and GifMakeMapObject refuses other sizes: 3
  // colours need 4, 5 need 8.
  int size = 2;
  while (size < int(palette.size())) size *= 2;
  ColorMapObject* cm = GifMakeMapObject(size, nullptr);
  for (size_t i = 0; i < palette.size(); i++) cm->Colors[i] = palette[i];
  // The version is written with the screen descriptor, so it must be set before the next call.
  // Transparency belongs to GIF89a.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, w, h, 8, 0, cm);
  // A graphics control extension applies to the image that follows it, so it must be written
  // before the image descriptor.
  if (transparent >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(g, 0, 0, w, h, interlace, nullptr);
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  // Copies row y of idx into one reused buffer, since EGifPutLine wants a writable row.
  auto put = [&](int y) {
    for (int x = 0; x < w; x++) line[size_t(x)] = idx[size_t(y) * w + x];
    EGifPutLine(g, line.data(), w);
  };
  // giflib stores rows in the order they arrive, so the caller has to supply the interlaced order.
  // Ten rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  if (interlace) {
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
      for (int y = start[pass]; y < h; y += step[pass]) put(y);
  } else {
    for (int y = 0; y < h; y++) put(y);
  }
  // Closing writes the end of the file into out, so out is complete only after this. The colour
  // map is freed separately because the screen descriptor took its own copy.
  EGifCloseFile(g, &err);
  GifFreeMapObject(cm);
  return out;
}

}  // namespace imgtest
