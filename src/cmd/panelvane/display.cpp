#include "cmd/panelvane/display.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

namespace panelvane {
namespace {

static_assert(std::endian::native == std::endian::little,
              "panel pixels are stored low byte first through 16-bit writes");

// Below this many pixels a rectangle is converted on the calling thread.
constexpr int64_t kParallelPixels = 200000;

inline uint16_t pack(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The loops below are written so the compiler vectorises them: plain counted loops over
// restrict pointers, no calls, no early exits. On x86-64 they are also built for AVX2 and the
// better version is chosen at load time; the baseline there is SSE2 only, which lacks the wide
// shuffles the interleaved pixels need. The thread sanitizer cannot run the load-time choice (its
// runtime is not up yet when the choice is made), so its builds keep the baseline.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PV_HOT __attribute__((target_clones("avx2", "default")))
#else
#define PV_HOT
#endif

PV_HOT
void packRow(const uint8_t* __restrict src, uint16_t* __restrict dst, int64_t n) {
  for (int64_t i = 0; i < n; i++) dst[i] = pack(src[4 * i], src[4 * i + 1], src[4 * i + 2]);
}

PV_HOT
void reverseRow(const uint16_t* __restrict src, uint16_t* __restrict dst, int64_t n) {
  for (int64_t i = 0; i < n; i++) dst[i] = src[n - 1 - i];
}

// blendRows mixes two frame rows byte by byte with weights 256 − w and w.
PV_HOT
void blendRows(const uint8_t* __restrict a, const uint8_t* __restrict b, uint16_t* __restrict out,
               int64_t n, uint32_t w) {
  uint16_t wa = uint16_t(256 - w), wb = uint16_t(w);
  for (int64_t i = 0; i < n; i++) out[i] = uint16_t(wa * a[i] + wb * b[i]);
}

// mix2 is (wl·a + wx·b) >> 16 for 16-bit a and b and wl + wx = 256, in 16-bit arithmetic only:
// splitting a and b into high and low bytes keeps every partial sum below 65536, and
// (256·X + Y) >> 16 equals (X + (Y >> 8)) >> 8 exactly.
inline uint16_t mix2(uint16_t a, uint16_t b, uint16_t wl, uint16_t wx) {
  uint16_t hi = uint16_t(wl * (a >> 8) + wx * (b >> 8));
  uint16_t lo = uint16_t(wl * (a & 255) + wx * (b & 255));
  return uint16_t((hi + (lo >> 8)) >> 8);
}

// combine resamples one row horizontally: for each output pixel the blended source pixel left of
// its sample point (l) and the one right of it (r), one plane per colour.
struct Planes {
  const uint16_t *lr, *lg, *lb, *rr, *rg, *rb;
};
PV_HOT
void combine(Planes p, const uint16_t* __restrict w, uint16_t* __restrict dst, int64_t n) {
  const uint16_t* __restrict lr = p.lr;
  const uint16_t* __restrict lg = p.lg;
  const uint16_t* __restrict lb = p.lb;
  const uint16_t* __restrict rr = p.rr;
  const uint16_t* __restrict rg = p.rg;
  const uint16_t* __restrict rb = p.rb;
  for (int64_t i = 0; i < n; i++) {
    uint16_t wx = w[i], wl = uint16_t(256 - wx);
    dst[i] =
        pack(mix2(lr[i], rr[i], wl, wx), mix2(lg[i], rg[i], wl, wx), mix2(lb[i], rb[i], wl, wx));
  }
}

// parallel runs fn(0..n-1), the first on the calling thread, and returns when all are done.
template <typename Fn>
void parallel(int n, Fn fn) {
  std::thread workers[3];
  for (int k = 1; k < n; k++) workers[k - 1] = std::thread([&fn, k] { fn(k); });
  fn(0);
  for (auto& w : workers)
    if (w.joinable()) w.join();
}

}  // namespace

std::pair<std::vector<int64_t>, std::vector<int64_t>> taps(int64_t n, int64_t src) {
  std::vector<int64_t> pos(size_t(std::max<int64_t>(n, 0))), wt(pos.size());
  for (int64_t i = 0; i < n; i++) {
    int64_t d = ((2 * i + 1) * src * 256) / (2 * n) - 128;
    d = std::max<int64_t>(d, 0);
    int64_t p = std::min(src - 2, d / 256);
    pos[size_t(i)] = p;
    wt[size_t(i)] = std::min<int64_t>(d - 256 * p, 255);
  }
  return {std::move(pos), std::move(wt)};
}

std::unique_ptr<fbDisplay> newDisplay(qtfb::Client* fb, int64_t dw, int64_t dh, int64_t cw,
                                      int64_t ch, int64_t orient) {
  auto d = std::make_unique<fbDisplay>();
  d->fb = fb;
  d->dw = dw;
  d->dh = dh;
  d->setup(cw, ch, orient);
  return d;
}

void fbDisplay::setup(int64_t w, int64_t h, int64_t orient) {
  cw = w;
  ch = h;
  rot = orient;
  prev.clear();  // keeps its memory for the next frame
  bool wide = rot == 1 || rot == 2;
  lw = wide ? dh : dw;
  lh = wide ? dw : dh;
  scaled = cw != lw || ch != lh;
  xs.clear();
  xwt.clear();
  ys.clear();
  ywt.clear();
  xw16.clear();
  if (scaled) {
    std::tie(xs, xwt) = taps(lw, cw);
    std::tie(ys, ywt) = taps(lh, ch);
    xw16.assign(xwt.begin(), xwt.end());
  }
}

std::pair<int64_t, int64_t> fbDisplay::turned(int64_t px, int64_t py) const {
  switch (rot) {
    case 1:
      return {py, dw - 1 - px};
    case 2:
      return {dh - 1 - py, px};
    case 3:
      return {dw - 1 - px, dh - 1 - py};
    default:
      return {px, py};
  }
}

std::pair<int64_t, int64_t> fbDisplay::toFrame(int64_t px, int64_t py) const {
  auto [lx, ly] = turned(px, py);
  if (!scaled) return {lx, ly};
  return {(2 * lx + 1) * cw / (2 * lw), (2 * ly + 1) * ch / (2 * lh)};
}

PanelRect fbDisplay::panelRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
  int64_t lx0 = x0, ly0 = y0, lx1 = x1, ly1 = y1;
  if (scaled) {
    lx0 = std::max<int64_t>(x0 * lw / cw - 1, 0);
    ly0 = std::max<int64_t>(y0 * lh / ch - 1, 0);
    lx1 = std::min((x1 * lw + cw - 1) / cw + 1, lw);
    ly1 = std::min((y1 * lh + ch - 1) / ch + 1, lh);
  }
  switch (rot) {
    case 1:
      return {dw - ly1, lx0, dw - ly0, lx1};
    case 2:
      return {ly0, dh - lx1, ly1, dh - lx0};
    case 3:
      return {dw - lx1, dh - ly1, dw - lx0, dh - ly0};
    default:
      return {lx0, ly0, lx1, ly1};
  }
}

void fbDisplay::put(int64_t x, int64_t y, uint32_t r, uint32_t g, uint32_t b) {
  panelRow(y)[x] = pack(r, g, b);
}

void fbDisplay::logicalRow(const img::RGBA& frame, int64_t ly, int64_t lx0, int64_t lx1,
                           uint16_t* out, std::vector<uint16_t>& scratch) const {
  int64_t n = lx1 - lx0;
  if (!scaled) {
    packRow(frame.Row(int(ly)) + 4 * lx0, out, n);
    return;
  }
  // Blending the two source rows first and then the two source columns gives the same sums as
  // the other order: every product is exact and nothing is rounded before the final shift.
  int64_t c0 = xs[size_t(lx0)], c1 = xs[size_t(lx1 - 1)] + 2;
  scratch.resize(size_t(4 * (c1 - c0) + 6 * n));
  uint16_t* mixed = scratch.data();
  uint16_t* planes = mixed + 4 * (c1 - c0);
  int64_t sy = ys[size_t(ly)];
  blendRows(frame.Row(int(sy)) + 4 * c0, frame.Row(int(sy + 1)) + 4 * c0, mixed, 4 * (c1 - c0),
            uint32_t(ywt[size_t(ly)]));
  Planes p{planes, planes + n, planes + 2 * n, planes + 3 * n, planes + 4 * n, planes + 5 * n};
  const int64_t* pos = xs.data() + lx0;
  uint16_t* q = planes;
  for (int64_t i = 0; i < n; i++) {
    const uint16_t* m = mixed + 4 * (pos[i] - c0);
    q[i] = m[0];
    q[n + i] = m[1];
    q[2 * n + i] = m[2];
    q[3 * n + i] = m[4];
    q[4 * n + i] = m[5];
    q[5 * n + i] = m[6];
  }
  combine(p, xw16.data() + lx0, out, n);
}

void fbDisplay::drawRows(const img::RGBA& frame, PanelRect r) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  if (rot == 1 || rot == 2) {
    drawSideways(frame, r);
    return;
  }
  std::vector<uint16_t> scratch, line;
  int64_t n = r.x1 - r.x0;
  for (int64_t y = r.y0; y < r.y1; y++) {
    if (rot == 3) {
      // Panel row y is logical row dh − 1 − y read from right to left.
      line.resize(size_t(n));
      logicalRow(frame, dh - 1 - y, dw - r.x1, dw - r.x0, line.data(), scratch);
      reverseRow(line.data(), panelRow(y) + r.x0, n);
    } else {
      logicalRow(frame, y, r.x0, r.x1, panelRow(y) + r.x0, scratch);
    }
  }
}

// drawSideways serves orientations 1 and 2, where a panel row is a logical column: tiles of
// logical rows are converted as in the upright case and then written out turned.
void fbDisplay::drawSideways(const img::RGBA& frame, PanelRect r) {
  // A tile is kRows logical rows by kCols logical columns. Walking down the frame for one stripe
  // of panel rows keeps the panel writes sequential; wide stripes keep the frame reads long.
  constexpr int64_t kRows = 64, kCols = 256;
  bool one = rot == 1;
  // The logical rectangle behind the panel rectangle.
  int64_t lx0 = one ? r.y0 : dh - r.y1, lx1 = one ? r.y1 : dh - r.y0;
  int64_t ly0 = one ? dw - r.x1 : r.x0, ly1 = one ? dw - r.x0 : r.x1;
  std::vector<uint16_t> scratch, tile(size_t(kRows * kCols));
  for (int64_t ca = lx0; ca < lx1; ca += kCols) {
    int64_t cb = std::min(ca + kCols, lx1);
    for (int64_t ta = ly0; ta < ly1; ta += kRows) {
      int64_t tb = std::min(ta + kRows, ly1);
      for (int64_t ly = ta; ly < tb; ly++)
        logicalRow(frame, ly, ca, cb, tile.data() + (ly - ta) * kCols, scratch);
      for (int64_t lx = ca; lx < cb; lx++) {
        const uint16_t* col = tile.data() + (lx - ca);
        if (one) {
          // Logical row ly lands in panel column dw − 1 − ly of panel row lx.
          uint16_t* dst = panelRow(lx) + (dw - 1 - ta);
          for (int64_t k = 0; k < tb - ta; k++) dst[-k] = col[k * kCols];
        } else {
          uint16_t* dst = panelRow(dh - 1 - lx) + ta;
          for (int64_t k = 0; k < tb - ta; k++) dst[k] = col[k * kCols];
        }
      }
    }
  }
}

void fbDisplay::draw(const img::RGBA& frame, PanelRect r) {
  int64_t h = r.y1 - r.y0;
  if ((r.x1 - r.x0) * h < kParallelPixels) {
    drawRows(frame, r);
    return;
  }
  int64_t band = (h + 3) / 4;
  parallel(4, [&](int k) {
    int64_t b0 = r.y0 + k * band, b1 = k == 3 ? r.y1 : std::min(r.y1, b0 + band);
    if (b0 < b1) drawRows(frame, {r.x0, b0, r.x1, b1});
  });
}

void fbDisplay::drawWhole(const img::RGBA& frame) {
  // The frame is read once for the copy and once for the conversion; doing both on the
  // workers keeps the copy from costing as much as the conversion itself.
  int64_t band = (dh + 3) / 4, rows = (ch + 3) / 4;
  size_t stride = size_t(cw) * 4;
  if (rot == 0 && !scaled) {
    // Frame rows are panel rows: copy and convert each row while it is in the cache.
    parallel(4, [&](int k) {
      int64_t b0 = std::min(ch, k * rows), b1 = k == 3 ? ch : std::min(ch, b0 + rows);
      for (int64_t y = b0; y < b1; y++) {
        const uint8_t* src = frame.Row(int(y));
        std::memcpy(prev.data() + size_t(y) * stride, src, stride);
        packRow(src, panelRow(y), cw);
      }
    });
    return;
  }
  parallel(4, [&](int k) {
    int64_t c0 = std::min(ch, k * rows), c1 = k == 3 ? ch : std::min(ch, c0 + rows);
    if (c0 < c1)
      std::memcpy(prev.data() + size_t(c0) * stride, frame.Pix() + size_t(c0) * stride,
                  size_t(c1 - c0) * stride);
    int64_t b0 = k * band, b1 = k == 3 ? dh : std::min(dh, b0 + band);
    if (b0 < b1) drawRows(frame, {0, b0, dw, b1});
  });
}

void fbDisplay::Present(const img::RGBA& frame) {
  // A frame drawn for another size, a turned one of equal area included, is dropped.
  if (frame.W() != cw || frame.H() != ch) return;
  size_t stride = size_t(cw) * 4;
  const uint8_t* pix = frame.Pix();
  if (prev.empty()) {
    prev.resize(stride * size_t(ch));
    drawWhole(frame);
    (void)fb->FullUpdate();
    return;
  }
  struct Band {
    int64_t b, e;
  };
  std::vector<Band> bands;
  int64_t changed = 0;
  for (int64_t i = 0; i < ch; i++) {
    size_t off = size_t(i) * stride;
    if (std::memcmp(pix + off, prev.data() + off, stride) == 0) continue;
    changed++;
    if (!bands.empty() && i - bands.back().e < 16) {
      bands.back().e = i + 1;
    } else {
      bands.push_back({i, i + 1});
    }
  }
  if (changed == 0) return;
  if (changed > ch * 55 / 100) {
    // Copying every row into prev is the same as copying the bands: the rest are equal.
    drawWhole(frame);
    (void)fb->FullUpdate();
    return;
  }
  for (const Band& b : bands) {
    size_t off = size_t(b.b) * stride;
    std::memcpy(prev.data() + off, pix + off, size_t(b.e - b.b) * stride);
  }
  for (const Band& b : bands) {
    PanelRect p = panelRect(0, b.b, cw, b.e);
    draw(frame, p);
    (void)fb->PartialUpdate(int32_t(p.x0), int32_t(p.y0), int32_t(p.x1 - p.x0),
                            int32_t(p.y1 - p.y0));
  }
}

void fbDisplay::DeepRefresh() { (void)fb->RequestFullRefresh(); }

}  // namespace panelvane
