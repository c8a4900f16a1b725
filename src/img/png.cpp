// PNG through libpng, whose errors arrive by longjmp.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "img/codec.h"
#include "img/decoders.h"

namespace img {
namespace {

// libpng requires that its error handler does not return. The message is saved in the string
// registered at creation, then control jumps to the setjmp point last set.
void onError(png_structp png, png_const_charp msg) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = msg;
  png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}
void onWrite(png_structp png, png_bytep data, size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), n);
}

// toStraight turns premultiplied pixels into the straight alpha PNG stores, as RGB or RGBA.
void toStraight(const uint8_t* s, uint8_t* d, int w, int ch) {
  for (int x = 0; x < w; x++, s += 4, d += ch) {
    unsigned a = s[3];
    if (a == 255) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (a == 0) {
      d[0] = d[1] = d[2] = 0;
    } else {
      // Rounds to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128 = 128. The cap is for
      // colours above their alpha, such as 200 at alpha 100, which would give 510 and wrap in a
      // byte.
      for (int c = 0; c < 3; c++) d[c] = uint8_t(std::min(255u, (s[c] * 255u + a / 2) / a));
    }
    if (ch == 4) d[3] = uint8_t(a);
  }
}

}  // namespace

namespace detail {
namespace {

struct MemReader {
  std::string_view data;
  size_t pos = 0;
};

// libpng expects exactly n bytes and this callback cannot report a short read, so running out is
// raised as an error. png_error does not return, which keeps the copy within bounds.
void onRead(png_structp png, png_bytep out, size_t n) {
  auto* r = static_cast<MemReader*>(png_get_io_ptr(png));
  if (n > r->data.size() - r->pos) png_error(png, "file is cut short");
  std::memcpy(out, r->data.data() + r->pos, n);
  r->pos += n;
}

// The steps below hold no C++ objects, so a longjmp out of libpng skips no destructor.
// readHeader sets every picture up to come out as 8-bit RGBA; with lace set, libpng puts the
// passes of an interlaced picture together (which needs the whole picture in memory), else it
// gives each pass's rows as they are stored.
bool readHeader(png_structp png, png_infop info, bool lace, png_uint_32& w, png_uint_32& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  // Everything becomes 8-bit RGBA. Gamma chunks are ignored: pixels are taken as sRGB.
  png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
  png_set_scale_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha is already there
  if (lace) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info) == size_t(w) * 4;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reading on to the end chunk makes a file cut off just after its pixels fail too.
  png_read_end(png, info);
  return true;
}

bool readRow(png_structp png, png_bytep row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_row(png, row, nullptr);
  return true;
}

bool interlaced(std::string_view data) {
  // The IHDR chunk's last byte, after the signature, its length and type, and 12 bytes.
  return data.size() > 28 && data[28] != 0;
}

}  // namespace

base::Result<RGBA> decodePNG(std::string_view data, int minW, int minH) {
  std::string why = "damaged file";
  MemReader rd{data};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &why, onError, onWarning);
  if (!png) return base::Fail(unreadable("png: cannot start the decoder"));
  png_infop info = png_create_info_struct(png);
  struct Guard {
    png_structp& png;
    png_infop& info;
    ~Guard() { png_destroy_read_struct(&png, &info, nullptr); }
  } guard{png, info};
  if (!info) return base::Fail(unreadable("png: cannot start the decoder"));
  png_set_read_fn(png, &rd, onRead);
  // An interlaced picture larger than the budget is not put together whole: its first passes
  // alone are an evenly spaced sample of every 2nd, 4th or 8th pixel in both directions.
  int64_t sw = 0, sh = 0;
  if (auto hd = Sniff(data)) sw = hd->w, sh = hd->h;
  const bool sample = interlaced(data) && sw * sh > kMaxDecodedPixels;
  png_uint_32 w = 0, h = 0;
  if (!readHeader(png, info, !sample, w, h)) return base::Fail(unreadable("png: " + why));
  if (w == 0 || h == 0 || int64_t(w) * h > kMaxPixels) {
    return base::Fail(unreadable("picture is too large"));
  }
  const int k = reduction(int(w), int(h), minW, minH, false);
  if (sample) {
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_ADAM7) {
      return base::Fail(unreadable("png: " + why));
    }
    // Passes 1 (every 8th pixel), 1-3 (every 4th) and 1-5 (every 2nd); the densest that fits.
    int g = 2, passes = 5;
    while (g < 8 && int64_t(reduced(int(w), g)) * reduced(int(h), g) > kMaxDecodedPixels) {
      g *= 2;
      passes = g == 4 ? 3 : 1;
    }
    RGBA grid = RGBA::Uninit(reduced(int(w), g), reduced(int(h), g));
    std::vector<uint8_t> row(size_t(w) * 4);
    for (int pass = 0; pass < passes; pass++) {
      const png_uint_32 cols = PNG_PASS_COLS(w, pass), rows = PNG_PASS_ROWS(h, pass);
      if (cols == 0) continue;
      for (png_uint_32 j = 0; j < rows; j++) {
        if (!readRow(png, row.data())) return base::Fail(unreadable("png: " + why));
        uint8_t* out = grid.Row(int(PNG_ROW_FROM_PASS_ROW(j, pass) / png_uint_32(g)));
        for (png_uint_32 i = 0; i < cols; i++) {
          std::memcpy(out + PNG_COL_FROM_PASS_COL(i, pass) / png_uint_32(g) * 4, &row[i * 4], 4);
        }
      }
    }
    premultiply(grid);
    return k > g ? shrink(grid, k / g) : std::move(grid);
  }
  if (k > 1 && !png_get_interlace_type(png, info)) {
    // Rows are averaged into the reduced picture as they come: the full size is never held.
    Shrinker s(int(w), int(h), k);
    RGBA line = RGBA::Uninit(int(w), 1);
    for (png_uint_32 y = 0; y < h; y++) {
      if (!readRow(png, line.Pix())) return base::Fail(unreadable("png: " + why));
      premultiply(line);
      s.Add(line.Pix());
    }
    return s.Take();
  }
  RGBA p = RGBA::Uninit(int(w), int(h));
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; y++) rows[y] = p.Row(int(y));
  if (!readRows(png, info, rows.data())) return base::Fail(unreadable("png: " + why));
  premultiply(p);
  // An interlaced picture within the budget is put together whole and then reduced.
  return k > 1 ? shrink(p, k) : std::move(p);
}

}  // namespace detail

base::Result<std::string> EncodePNGRows(int w, int h, int channels, bool fast,
                                        const std::function<void(int y, uint8_t* row)>& fill) {
  if (w <= 0 || h <= 0 || (channels != 3 && channels != 4))
    return base::Fail(base::Error{"png: bad picture size"});
  std::string out;
  std::string why;
  // Created before setjmp, like out and why, so the error return still destroys it. One buffer
  // serves all rows, so fill must write every byte or values from the row before carry over.
  std::vector<uint8_t> row(size_t(w) * size_t(channels));
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &why, onError, onWarning);
  if (!png) return base::Fail(base::Error{"png: cannot start the encoder"});
  png_infop info = png_create_info_struct(png);
  // A later libpng error comes back here as a second, non-zero return of setjmp, with why already
  // filled by onError.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return base::Fail(base::Error{"png: " + why});
  }
  png_set_write_fn(png, &out, onWrite, nullptr);
  if (fast) {
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8,
               channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; y++) {
    // fill runs between libpng's calls, so an error's longjmp never crosses its frames.
    fill(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

base::Result<std::string> EncodePNG(const RGBA& p) {
  if (p.Empty()) return base::Fail(base::Error{"png: empty picture"});
  // Opaque pictures are written as RGB: a quarter smaller and read the same.
  bool opaque = true;
  // One pixel below alpha 255 settles the question, so the scan stops after that row.
  for (int y = 0; y < p.H() && opaque; y++) {
    const uint8_t* row = p.Row(y);
    for (int x = 0; x < p.W(); x++) opaque &= row[x * 4 + 3] == 255;
  }
  const int ch = opaque ? 3 : 4;
  return EncodePNGRows(p.W(), p.H(), ch, false,
                       [&](int y, uint8_t* row) { toStraight(p.Row(y), row, p.W(), ch); });
}

}  // namespace img
