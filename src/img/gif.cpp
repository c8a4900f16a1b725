// GIF through giflib: the first frame, composed onto a transparent canvas of the logical screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "img/codec.h"
#include "img/decoders.h"

namespace img {
namespace {

// Decodes the first image of a GIF held in memory. giflib pulls its bytes through readMem from a
// Reader, so everything is taken in stream order: decodeGIF walks the records up to the first
// image descriptor, noting the transparent index on the way, then reads all the frame's indices
// before it paints any. Painting makes one canvas row at a time, straight into the picture or
// through a Shrinker when reduction asks for a smaller one. GifClose ends the giflib state on
// every return.
struct Reader {
  std::string_view data;
  size_t pos = 0;
};

int readMem(GifFileType* g, GifByteType* buf, int n) {
  auto* r = static_cast<Reader*>(g->UserData);
  // At the end of the data the count falls short of n, down to 0, which giflib takes as a read
  // error; pos never passes the end.
  size_t k = std::min(size_t(std::max(n, 0)), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, k);
  r->pos += k;
  return int(k);
}

struct GifClose {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

base::Error gifError(int code) {
  const char* s = GifErrorString(code);
  return detail::unreadable(std::string("gif: ") + (s ? s : "damaged file"));
}

}  // namespace

namespace detail {

base::Result<RGBA> decodeGIF(std::string_view data, int minW, int minH) {
  Reader rd{data};
  int err = 0;
  std::unique_ptr<GifFileType, GifClose> g(DGifOpen(&rd, readMem, &err));
  if (!g) return base::Fail(gifError(err));
  const int sw = g->SWidth, sh = g->SHeight;
  if (sw <= 0 || sh <= 0 || int64_t(sw) * sh > kMaxPixels) return base::Fail(unreadable());
  int transparent = -1;
  for (;;) {
    GifRecordType t;
    if (DGifGetRecordType(g.get(), &t) == GIF_ERROR) return base::Fail(gifError(g->Error));
    if (t == TERMINATE_RECORD_TYPE) return base::Fail(unreadable("gif: no picture inside"));
    if (t == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g.get(), &code, &ext) == GIF_ERROR) {
        return base::Fail(gifError(g->Error));
      }
      // ext[0] is the sub-block's length and its bytes follow, so a control block under 4 bytes is
      // not parsed.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        // giflib gives -1 when the block names no transparent colour, and no index equals that.
        transparent = gcb.TransparentColor;
      }
      // The remaining sub-blocks must be read before the next record can be; ext becomes null at
      // the terminator.
      while (ext) {
        if (DGifGetExtensionNext(g.get(), &ext) == GIF_ERROR) {
          return base::Fail(gifError(g->Error));
        }
      }
      continue;
    }
    if (t != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g.get()) == GIF_ERROR) return base::Fail(gifError(g->Error));
    break;
  }
  const GifImageDesc& d = g->Image;
  // The frame's own colour table takes precedence over the screen's.
  const ColorMapObject* cm = d.ColorMap ? d.ColorMap : g->SColorMap;
  if (!cm) return base::Fail(unreadable("gif: no colour table"));
  if (d.Width <= 0 || d.Height <= 0 || int64_t(d.Width) * d.Height > kMaxPixels) {
    return base::Fail(unreadable());
  }
  // The indices are kept whole because interlaced rows arrive out of order while painting goes
  // from top to bottom.
  std::vector<GifPixelType> idx(size_t(d.Width) * size_t(d.Height));
  if (d.Interlace) {
    // A frame of 10 rows arrives as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++) {
      for (int y = start[pass]; y < d.Height; y += step[pass]) {
        if (DGifGetLine(g.get(), &idx[size_t(y) * size_t(d.Width)], d.Width) == GIF_ERROR) {
          return base::Fail(gifError(g->Error));
        }
      }
    }
  } else {
    for (int y = 0; y < d.Height; y++) {
      if (DGifGetLine(g.get(), &idx[size_t(y) * size_t(d.Width)], d.Width) == GIF_ERROR) {
        return base::Fail(gifError(g->Error));
      }
    }
  }
  // Pixels outside the frame, transparent ones and out-of-table indices stay transparent.
  auto paint = [&](int py, uint8_t* row) {
    // Clearing is needed on each call: the row starts uninitialised, and the reduced path reuses
    // one line for every canvas row.
    std::memset(row, 0, size_t(sw) * 4);
    const int y = py - d.Top;
    if (y < 0 || y >= d.Height) return;
    const GifPixelType* src = &idx[size_t(y) * size_t(d.Width)];
    for (int x = 0; x < d.Width; x++) {
      int px = d.Left + x, i = src[x];
      if (px < 0 || px >= sw || i == transparent || i >= cm->ColorCount) continue;
      const GifColorType& c = cm->Colors[i];
      uint8_t* o = row + size_t(px) * 4;
      // Alpha is only ever 0 or 255 here, so the pixels already count as premultiplied.
      o[0] = c.Red, o[1] = c.Green, o[2] = c.Blue, o[3] = 255;
    }
  };
  const int k = reduction(sw, sh, minW, minH, false);
  if (k > 1) {
    // The canvas is made a row at a time into the reduced picture, never whole.
    Shrinker s(sw, sh, k);
    RGBA line = RGBA::Uninit(sw, 1);
    for (int py = 0; py < sh; py++) {
      paint(py, line.Pix());
      s.Add(line.Pix());
    }
    return s.Take();
  }
  RGBA p = RGBA::Uninit(sw, sh);
  for (int py = 0; py < sh; py++) paint(py, p.Row(py));
  return p;
}

}  // namespace detail
}  // namespace img
