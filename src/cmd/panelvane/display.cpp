#include "cmd/panelvane/display.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace panelvane {
namespace {

static_assert(std::endian::native == std::endian::little,
              "panel pixels are stored low byte first through 16-bit writes");

// Below this many pixels a rectangle is converted on the calling thread.
constexpr int64_t kParallelPixels = 200000;
// Panel rows per piece of parallel work: pieces are small enough that a core busy with another
// program does not hold up the rest, and large enough that starting one costs nothing. Sideways
// pieces are logical columns whose set-up (a pass over every frame row) is dearer.
constexpr int64_t kPieceRows = 64, kSidewaysPieceRows = 128;
// Logical columns converted per tile in orientations 1 and 2; the panel rows they become stay
// in the cache while the tile walks down the frame.
constexpr int64_t kTileCols = 128;

inline uint16_t pack(uint32_t r, uint32_t g, uint32_t b) {
  return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// The loops below are written so the compiler vectorises them: plain counted loops over
// restrict pointers, no calls, no early exits. On x86-64 they are also built for AVX2 and the
// better version is chosen at load time; the baseline there is SSE2 only, which lacks the
// shuffles the interleaved pixels need. The thread sanitizer cannot run the load-time choice (its
// runtime is not up yet when the choice is made), so its builds keep the baseline. On aarch64
// NEON is the baseline.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PV_HOT __attribute__((target_clones("avx2", "default")))
#else
#define PV_HOT
#endif

// GCC's vector extensions give one source for SSE, AVX2 and NEON; other compilers take the
// plain loops.
#if defined(__GNUC__) && !defined(__clang__)
#define PV_VECTORS 1
typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint32_t u32x4 __attribute__((vector_size(16)));
typedef uint64_t u64x2 __attribute__((vector_size(16)));

template <typename V>
inline V load(const void* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename V>
inline void store(void* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

// transpose8 writes column j of the 8×8 block whose rows start at src, src + ss, ... as the 8
// values at dst + j·ds. Strides may be negative, which turns the block as it goes.
inline void transpose8(const uint16_t* src, int64_t ss, uint16_t* dst, int64_t ds) {
  u16x8 r[8];
  for (int k = 0; k < 8; k++) r[k] = load<u16x8>(src + k * ss);
  u32x4 t[8];
  for (int k = 0; k < 4; k++) {
    t[2 * k] = u32x4(__builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 2, 10, 3, 11));
    t[2 * k + 1] =
        u32x4(__builtin_shufflevector(r[2 * k], r[2 * k + 1], 4, 12, 5, 13, 6, 14, 7, 15));
  }
  // t[0..3] hold rows 0..3 and t[4..7] rows 4..7, pairs of rows interleaved.
  u64x2 u[8];
  for (int h = 0; h < 2; h++) {
    const u32x4* a = t + 4 * h;
    u[4 * h] = u64x2(__builtin_shufflevector(a[0], a[2], 0, 4, 1, 5));
    u[4 * h + 1] = u64x2(__builtin_shufflevector(a[0], a[2], 2, 6, 3, 7));
    u[4 * h + 2] = u64x2(__builtin_shufflevector(a[1], a[3], 0, 4, 1, 5));
    u[4 * h + 3] = u64x2(__builtin_shufflevector(a[1], a[3], 2, 6, 3, 7));
  }
  for (int j = 0; j < 4; j++) {
    store(dst + (2 * j) * ds, __builtin_shufflevector(u[j], u[4 + j], 0, 2));
    store(dst + (2 * j + 1) * ds, __builtin_shufflevector(u[j], u[4 + j], 1, 3));
  }
}
#endif

PV_HOT
void packRow(const uint8_t* __restrict src, uint16_t* __restrict dst, int64_t n) {
  for (int64_t i = 0; i < n; i++) dst[i] = pack(src[4 * i], src[4 * i + 1], src[4 * i + 2]);
}

PV_HOT
void reverseRow(const uint16_t* __restrict src, uint16_t* __restrict dst, int64_t n) {
  for (int64_t i = 0; i < n; i++) dst[i] = src[n - 1 - i];
}

// mix is (wa·a + wb·b) >> 8 for 16-bit a and b and wa + wb = 256, in 16-bit arithmetic only:
// splitting a and b into high and low bytes keeps every partial sum below 65536, and
// (256·X + Y) >> 8 equals X + (Y >> 8) exactly. The filter's final >> 8 is left to packMixed.
inline uint16_t mix(uint16_t a, uint16_t b, uint16_t wa, uint16_t wb) {
  uint16_t hi = uint16_t(wa * (a >> 8) + wb * (b >> 8));
  uint16_t lo = uint16_t(wa * (a & 255) + wb * (b & 255));
  return uint16_t(hi + (lo >> 8));
}

// packMixed packs colours held as 256 times their value, which saves shifting them down first.
inline uint16_t packMixed(uint16_t r, uint16_t g, uint16_t b) {
  return uint16_t((r & 0xF800) | ((g >> 5) & 0x07E0) | (b >> 11));
}

// blendPack mixes two rows of horizontally resampled planes (red, green and blue ps apart) with
// weights 256 − wy and wy and packs the result.
PV_HOT
void blendPack(const uint16_t* __restrict top, const uint16_t* __restrict bot, int64_t ps,
               uint16_t* __restrict dst, int64_t n, uint16_t wy) {
  uint16_t wa = uint16_t(256 - wy);
  for (int64_t i = 0; i < n; i++)
    dst[i] = packMixed(mix(top[i], bot[i], wa, wy), mix(top[ps + i], bot[ps + i], wa, wy),
                       mix(top[2 * ps + i], bot[2 * ps + i], wa, wy));
}

// resample computes, for each of 8·groups logical columns and each colour, (256 − w)·L + w·R
// of its left and right source bytes, straight from the frame's RGBA row: the horizontal half of
// the filter, which fits 16 bits exactly. Each pair of columns reads the 4 pixels at
// row + 4·base[p], and mask picks the 12 bytes it needs out of them; four pairs are then regrouped
// by colour. Red, green and blue go to out, out + ps and out + 2·ps.
PV_HOT
void resample(const uint8_t* __restrict row, const int64_t* __restrict base,
              const uint8_t* __restrict mask, const uint16_t* __restrict wl,
              const uint16_t* __restrict wr, uint16_t* __restrict out, int64_t ps, int64_t groups) {
#ifdef PV_VECTORS
  const u8x16 zero{};
  auto low = [&](u32x4 v) {
    return u16x8(__builtin_shufflevector(u8x16(v), zero, 0, 16, 1, 16, 2, 16, 3, 16, 4, 16, 5, 16,
                                         6, 16, 7, 16));
  };
  auto high = [&](u32x4 v) {
    return u16x8(__builtin_shufflevector(u8x16(v), zero, 8, 16, 9, 16, 10, 16, 11, 16, 12, 16, 13,
                                         16, 14, 16, 15, 16));
  };
  for (int64_t g = 0; g < groups; g++) {
    // Each pair's 16-bit lanes hold, for its two columns: left red, green, blue, right blue,
    // right red, green, and two unused.
    u16x8 s[4];
    for (int k = 0; k < 4; k++)
      s[k] = u16x8(__builtin_shuffle(load<u8x16>(row + 4 * base[4 * g + k]),
                                     load<u8x16>(mask + 64 * g + 16 * k)));
    u32x4 a = u32x4(__builtin_shufflevector(s[0], s[1], 0, 8, 1, 9, 2, 10, 3, 11));
    u32x4 b = u32x4(__builtin_shufflevector(s[0], s[1], 4, 12, 5, 13, 6, 14, 7, 15));
    u32x4 c = u32x4(__builtin_shufflevector(s[2], s[3], 0, 8, 1, 9, 2, 10, 3, 11));
    u32x4 d = u32x4(__builtin_shufflevector(s[2], s[3], 4, 12, 5, 13, 6, 14, 7, 15));
    u32x4 leftRG = __builtin_shufflevector(a, c, 0, 4, 1, 5);
    u32x4 blue = __builtin_shufflevector(a, c, 2, 6, 3, 7);
    u32x4 rightRG = __builtin_shufflevector(b, d, 0, 4, 1, 5);
    u16x8 l = load<u16x8>(wl + 8 * g), r = load<u16x8>(wr + 8 * g);
    store(out + 8 * g, low(leftRG) * l + low(rightRG) * r);
    store(out + ps + 8 * g, high(leftRG) * l + high(rightRG) * r);
    store(out + 2 * ps + 8 * g, low(blue) * l + high(blue) * r);
  }
#else
  (void)row, (void)base, (void)mask, (void)wl, (void)wr, (void)out, (void)ps, (void)groups;
#endif
}

// resampleAny is resample one column at a time, for tables whose pairs do not fit a window.
void resampleAny(const uint8_t* row, const int64_t* xs, const uint16_t* wl, const uint16_t* wr,
                 uint16_t* out, int64_t ps, int64_t n) {
  for (int64_t i = 0; i < n; i++) {
    const uint8_t* p = row + 4 * xs[i];
    for (int c = 0; c < 3; c++) out[c * ps + i] = uint16_t(wl[i] * p[c] + wr[i] * p[4 + c]);
  }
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
  xwl16.clear();
  xw16.clear();
  gbase.clear();
  gmask.clear();
  windowed = false;
  readsEveryRow = false;
  if (!scaled) return;
  std::tie(xs, xwt) = taps(lw, cw);
  std::tie(ys, ywt) = taps(lh, ch);
  readsEveryRow = !ys.empty() && ys[0] == 0;
  for (size_t i = 1; i < ys.size(); i++) readsEveryRow = readsEveryRow && ys[i] <= ys[i - 1] + 2;
  // The tables run to a whole number of groups; the columns past lw repeat the last one, so
  // every read stays inside the frame.
  int64_t groups = (lw + 7) / 8;
  xwl16.resize(size_t(groups * 8));
  xw16.resize(xwl16.size());
  gbase.resize(size_t(groups * 4));
  gmask.resize(size_t(groups * 64));
#ifdef PV_VECTORS
  windowed = cw >= 4;
#endif
  for (int64_t g = 0; g < groups; g++) {
    for (int64_t k = 0; k < 8; k++) {
      int64_t i = std::min(8 * g + k, lw - 1);
      xwl16[size_t(8 * g + k)] = uint16_t(256 - xwt[size_t(i)]);
      xw16[size_t(8 * g + k)] = uint16_t(xwt[size_t(i)]);
    }
    for (int64_t k = 0; k < 4; k++) {
      int64_t x0 = xs[size_t(std::min(8 * g + 2 * k, lw - 1))];
      int64_t x1 = xs[size_t(std::min(8 * g + 2 * k + 1, lw - 1))];
      // A window ending past the row's last pixel starts earlier instead, so it never reads
      // past the frame.
      int64_t base = std::max<int64_t>(std::min(x0, cw - 4), 0);
      int64_t o0 = x0 - base, o1 = x1 - base;
      if (o0 < 0 || o1 < 0 || o0 > 2 || o1 > 2) windowed = false;
      o0 = std::clamp<int64_t>(o0, 0, 2);
      o1 = std::clamp<int64_t>(o1, 0, 2);
      gbase[size_t(4 * g + k)] = base;
      uint8_t* m = gmask.data() + 64 * g + 16 * k;
      // Byte 2·lane is the pair's first column, byte 2·lane + 1 its second.
      const int64_t pix[6] = {0, 0, 0, 1, 1, 1}, chan[6] = {0, 1, 2, 2, 0, 1};
      for (int l = 0; l < 6; l++) {
        m[2 * l] = uint8_t(4 * (o0 + pix[l]) + chan[l]);
        m[2 * l + 1] = uint8_t(4 * (o1 + pix[l]) + chan[l]);
      }
      std::fill(m + 12, m + 16, uint8_t(0));
    }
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

// Scaler makes scaled logical rows for one range of logical columns. It resamples each frame row
// horizontally once and keeps the last two, since neighbouring logical rows share frame rows.
struct fbDisplay::Scaler {
  const fbDisplay& d;
  const img::RGBA& frame;
  int64_t lx0, lx1;              // the columns asked for
  int64_t g0, g1;                // the groups of 8 that cover them
  int64_t n8;                    // columns made per row, 8·(g1 − g0)
  int64_t fetch0, fetch1;        // the bytes of a frame row read
  uint8_t* copyTo = nullptr;     // when set, prev: each frame row read is also copied there
  int64_t copy0 = 0, copy1 = 0;  // the bytes of each row copied
  std::vector<uint16_t> rows[2];
  int64_t tag[2] = {-1, -1};  // which frame row each of rows holds

  Scaler(const fbDisplay& d, const img::RGBA& frame, int64_t lx0, int64_t lx1)
      : d(d), frame(frame), lx0(lx0), lx1(lx1) {
    g0 = lx0 / 8;
    g1 = (lx1 + 7) / 8;
    n8 = 8 * (g1 - g0);
    fetch0 = 4 * d.xs[size_t(lx0)];
    fetch1 = 4 * (d.xs[size_t(lx1 - 1)] + 2);
    rows[0].resize(size_t(3 * n8));
    rows[1].resize(size_t(3 * n8));
  }

  void resampleRow(int64_t sy, uint16_t* out) {
    const uint8_t* src = frame.Row(int(sy));
    if (copyTo) std::memcpy(copyTo + sy * 4 * d.cw + copy0, src + copy0, size_t(copy1 - copy0));
    // A piece reads a short run of each frame row, too short for the hardware to see it coming
    // when the rows are far apart: ask for the run a few rows down now.
    if (sy + 4 < d.ch) {
      const uint8_t* next = frame.Row(int(sy + 4));
      for (int64_t x = fetch0; x < fetch1; x += 64) __builtin_prefetch(next + x);
    }
    if (d.windowed) {
      resample(src, d.gbase.data() + 4 * g0, d.gmask.data() + 64 * g0, d.xwl16.data() + 8 * g0,
               d.xw16.data() + 8 * g0, out, n8, g1 - g0);
    } else {
      resampleAny(src, d.xs.data() + 8 * g0, d.xwl16.data() + 8 * g0, d.xw16.data() + 8 * g0, out,
                  n8, lx1 - 8 * g0);
    }
  }

  const uint16_t* get(int64_t sy, int keep) {
    for (int k = 0; k < 2; k++)
      if (tag[k] == sy) return rows[k].data();
    int k = 1 - keep;
    resampleRow(sy, rows[k].data());
    tag[k] = sy;
    return rows[k].data();
  }

  // row writes logical row ly, columns lx0..lx1 − 1, to dst.
  void row(int64_t ly, uint16_t* dst) {
    int64_t sy = d.ys[size_t(ly)];
    const uint16_t* top = get(sy, tag[1] == sy + 1 ? 1 : 0);
    int keep = top == rows[0].data() ? 0 : 1;
    const uint16_t* bot = get(sy + 1, keep);
    int64_t off = lx0 - 8 * g0;
    blendPack(top + off, bot + off, n8, dst, lx1 - lx0, uint16_t(d.ywt[size_t(ly)]));
  }
};

void fbDisplay::convertUpright(const img::RGBA& frame, PanelRect r, bool copy) {
  int64_t n = r.x1 - r.x0;
  bool flip = rot == 3;
  // Panel row y is logical row y, or in orientation 3 logical row dh − 1 − y read backwards.
  int64_t lx0 = flip ? dw - r.x1 : r.x0;
  std::vector<uint16_t> line(flip ? size_t(n) : 0);
  if (!scaled) {
    size_t stride = size_t(cw) * 4;
    for (int64_t y = r.y0; y < r.y1; y++) {
      int64_t ly = flip ? dh - 1 - y : y;
      const uint8_t* src = frame.Row(int(ly)) + 4 * lx0;
      if (copy) std::memcpy(prev.data() + size_t(ly) * stride + 4 * lx0, src, size_t(4 * n));
      if (flip) {
        packRow(src, line.data(), n);
        reverseRow(line.data(), panelRow(y) + r.x0, n);
      } else {
        packRow(src, panelRow(y) + r.x0, n);
      }
    }
    return;
  }
  Scaler s(*this, frame, lx0, lx0 + n);
  // Walking down the frame lets each frame row be resampled once.
  int64_t ly0 = flip ? dh - r.y1 : r.y0, ly1 = flip ? dh - r.y0 : r.y1;
  for (int64_t ly = ly0; ly < ly1; ly++) {
    if (flip) {
      s.row(ly, line.data());
      reverseRow(line.data(), panelRow(dh - 1 - ly) + r.x0, n);
    } else {
      s.row(ly, panelRow(ly) + r.x0);
    }
  }
}

void fbDisplay::putTurned(const uint16_t* tile, int64_t ts, int rows, int64_t ly0, int64_t lx0,
                          int64_t n) {
  bool one = rot == 1;
  // Orientation 1: logical (lx, ly) is panel row lx, column dw − 1 − ly.
  // Orientation 2: logical (lx, ly) is panel row dh − 1 − lx, column ly.
  int64_t j = 0;
#ifdef PV_VECTORS
  if (rows == 8) {
    for (; j + 8 <= n; j += 8) {
      if (one) {
        // Feeding the rows bottom up reverses each column as the panel row needs.
        transpose8(tile + 7 * ts + j, -ts, panelRow(lx0 + j) + (dw - 8 - ly0), dw);
      } else {
        transpose8(tile + j, ts, panelRow(dh - 1 - lx0 - j) + ly0, -dw);
      }
    }
  }
#endif
  for (; j < n; j++) {
    uint16_t* dst = one ? panelRow(lx0 + j) + (dw - 1 - ly0) : panelRow(dh - 1 - lx0 - j) + ly0;
    for (int k = 0; k < rows; k++) {
      if (one) {
        dst[-k] = tile[k * ts + j];
      } else {
        dst[k] = tile[k * ts + j];
      }
    }
  }
}

// In orientations 1 and 2 a panel row is a logical column: tiles of 8 logical rows are made as
// in the upright case and written out turned, 8×8 pixels at a time.
void fbDisplay::convertSideways(const img::RGBA& frame, PanelRect r, bool copy) {
  bool one = rot == 1;
  // The logical rectangle behind the panel rectangle.
  int64_t lx0 = one ? r.y0 : dh - r.y1, lx1 = one ? r.y1 : dh - r.y0;
  int64_t ly0 = one ? dw - r.x1 : r.x0, ly1 = one ? dw - r.x0 : r.x1;
  std::vector<uint16_t> tile(size_t(8 * kTileCols));
  size_t stride = size_t(cw) * 4;
  for (int64_t ca = lx0; ca < lx1; ca += kTileCols) {
    int64_t cb = std::min(ca + kTileCols, lx1), n = cb - ca;
    std::optional<Scaler> s;
    if (scaled) {
      s.emplace(*this, frame, ca, cb);
      if (copy) {
        // The pieces' column ranges split every frame row between them.
        auto at = [&](int64_t c) { return c <= 0 ? 0 : c >= lw ? 4 * cw : 4 * xs[size_t(c)]; };
        s->copyTo = prev.data();
        s->copy0 = at(ca);
        s->copy1 = at(cb);
      }
    }
    for (int64_t ta = ly0; ta < ly1; ta += 8) {
      int rows = int(std::min<int64_t>(8, ly1 - ta));
      for (int k = 0; k < rows; k++) {
        int64_t ly = ta + k;
        uint16_t* out = tile.data() + k * kTileCols;
        if (scaled) {
          s->row(ly, out);
          continue;
        }
        const uint8_t* src = frame.Row(int(ly)) + 4 * ca;
        if (copy) std::memcpy(prev.data() + size_t(ly) * stride + 4 * ca, src, size_t(4 * n));
        packRow(src, out, n);
      }
      putTurned(tile.data(), kTileCols, rows, ta, ca, n);
    }
  }
}

void fbDisplay::convert(const img::RGBA& frame, PanelRect r, bool copy) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  if (rot == 1 || rot == 2) {
    convertSideways(frame, r, copy);
  } else {
    convertUpright(frame, r, copy);
  }
}

void fbDisplay::drawRows(const img::RGBA& frame, PanelRect r) { convert(frame, r, false); }

template <typename Fn>
void fbDisplay::parallel(int64_t y0, int64_t y1, int64_t piece, Fn&& fn) {
  if (!pool) pool = std::make_unique<Pool>(Pool::SizeForMachine());
  int64_t pieces = (y1 - y0 + piece - 1) / piece;
  pool->Run(int(pieces), [&](int k) {
    int64_t a = y0 + k * piece, b = std::min(y1, a + piece);
    fn(k, int(pieces), a, b);
  });
}

void fbDisplay::draw(const img::RGBA& frame, PanelRect r) {
  int64_t h = r.y1 - r.y0;
  if ((r.x1 - r.x0) * h < kParallelPixels) {
    drawRows(frame, r);
    return;
  }
  int64_t piece = rot == 1 || rot == 2 ? kSidewaysPieceRows : kPieceRows;
  parallel(r.y0, r.y1, piece, [&](int, int, int64_t a, int64_t b) {
    convert(frame, {r.x0, a, r.x1, b}, false);
  });
}

void fbDisplay::drawWhole(const img::RGBA& frame) {
  int64_t piece = rot == 1 || rot == 2 ? kSidewaysPieceRows : kPieceRows;
  size_t stride = size_t(cw) * 4;
  bool sideways = rot == 1 || rot == 2;
  parallel(0, dh, piece, [&](int k, int pieces, int64_t a, int64_t b) {
    if (!scaled) {
      // Each frame pixel is read for one panel pixel: copy it while it is in the cache.
      convert(frame, {0, a, dw, b}, true);
      return;
    }
    if (sideways && readsEveryRow) {
      // Each piece reads a run of every frame row, from the top down to the last row the filter
      // reaches: copy the run while it is in the cache, and the rows below separately.
      convert(frame, {0, a, dw, b}, true);
      if (k == 0) {
        int64_t c0 = ys.back() + 2;
        if (c0 < ch)
          std::memcpy(prev.data() + size_t(c0) * stride, frame.Pix() + size_t(c0) * stride,
                      size_t(ch - c0) * stride);
      }
      return;
    }
    int64_t c0 = ch * k / pieces, c1 = ch * (k + 1) / pieces;
    std::memcpy(prev.data() + size_t(c0) * stride, frame.Pix() + size_t(c0) * stride,
                size_t(c1 - c0) * stride);
    convert(frame, {0, a, dw, b}, false);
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
