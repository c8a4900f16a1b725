#include "png.h"

#include <png.h>
#include <zlib.h>

namespace emu {
namespace {

void onError(png_structp png, png_const_charp msg) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}
void onWrite(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}
void onFlush(png_structp) {}

}  // namespace

base::Result<std::string> panelPNG(const std::vector<uint16_t>& px, int w, int h) {
  if (w <= 0 || h <= 0 || px.size() != size_t(w) * size_t(h))
    return base::Fail("png: bad picture size");
  std::string out, why;
  std::vector<uint8_t> row(size_t(w) * 3);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, onError, onWarning);
  if (!png) return base::Fail("png: cannot start the encoder");
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return base::Fail("png: " + why);
  }
  png_set_write_fn(png, &out, onWrite, onFlush);
  // The fastest deflate and one cheap filter: the panel is mostly flat areas and text, which
  // compress well enough without a search, and the time is on the path from a tap to its picture.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) {
    const uint16_t* src = px.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      uint32_t v = src[x], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      row[3 * size_t(x)] = uint8_t(r << 3 | r >> 2);
      row[3 * size_t(x) + 1] = uint8_t(g << 2 | g >> 4);
      row[3 * size_t(x) + 2] = uint8_t(b << 3 | b >> 2);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace emu
