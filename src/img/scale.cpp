// Separable resampling: for each destination row, a vertical pass over a small ring of source
// rows held as 16-bit integers, then a horizontal pass in floats. Kernels widen with the shrink
// factor, so downscaling averages every source pixel instead of skipping some.
//
// The vertical pass multiplies in 16 bits (source bytes times 128 by weights times 16384, the
// high half kept, so sums are 32 times the value): eight or sixteen products an instruction, and
// 1/32 of a level is far below what the final rounding keeps. Each result is within one level
// of filtering in floats throughout.
#include "img/scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace img {
namespace {

typedef float v4f __attribute__((vector_size(16)));
// Two pixels at once: one AVX register, two SSE or NEON ones.
typedef float v8f __attribute__((vector_size(32)));
typedef int32_t v8i __attribute__((vector_size(32)));

// The passes are also built for AVX2 on x86-64, the better version chosen at load time (the
// baseline there is SSE2). Only wider registers, no fused multiply-add: every version computes
// the same sums in the same order, so the pixels do not depend on the machine. The thread
// sanitizer cannot run the load-time choice, so its builds keep the baseline.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define PV_HOT __attribute__((target_clones("avx2", "default")))
#else
#define PV_HOT
#endif
#define PV_INLINE __attribute__((always_inline)) inline
// The helpers taking and giving two pixels are always inlined, so no call passes them in
// registers whose convention would differ between the versions.
#pragma GCC diagnostic ignored "-Wpsabi"

struct Kernel {
  double support;
  double (*at)(double);
};

double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

double triangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

// Taps holds, for each destination index, the first source index and n weights (zero-padded
// so that every destination index uses the same count; fixed-length loops vectorise).
struct Taps {
  int n = 0;
  std::vector<int> start;
  std::vector<float> w;
  // For the horizontal pass: for each pair of destination pixels and each tap, the first one's
  // weight four times, then the second one's.
  std::vector<float> w8;
};

void pairWeights(Taps& t) {
  const size_t pairs = t.start.size() / 2, n = size_t(t.n);
  t.w8.resize(pairs * n * 8);
  for (size_t p = 0; p < pairs; p++) {
    for (size_t k = 0; k < n; k++) {
      float* d = &t.w8[(p * n + k) * 8];
      std::fill(d, d + 4, t.w[2 * p * n + k]);
      std::fill(d + 4, d + 8, t.w[(2 * p + 1) * n + k]);
    }
  }
}

// makeTaps maps the source span [s0, s0 + sLen) onto the destination span of dLen pixels, for
// destination offsets [o0, o1); taps are confined to the readable source range [v0, v1).
void makeTaps(Taps& t, const Kernel& k, int64_t dLen, int64_t s0, int64_t sLen, int o0, int o1,
              int v0, int v1) {
  const double scale = double(sLen) / double(dLen);
  const double fs = std::max(scale, 1.0);
  const double support = k.support * fs;
  const int cnt = o1 - o0;
  // The widest window any destination index can need, limited by the readable range.
  int n = std::min(int(std::ceil(2 * support)) + 1, v1 - v0);
  t.n = n;
  t.start.assign(size_t(cnt), 0);
  t.w.assign(size_t(cnt) * size_t(n), 0.0f);
  for (int o = o0; o < o1; o++) {
    const double center = double(s0) + (o + 0.5) * scale;
    int lo = int(std::ceil(center - support - 0.5));
    int hi = int(std::floor(center + support - 0.5));  // inclusive
    lo = std::max(lo, v0);
    hi = std::min(hi, v1 - 1);
    int st = std::clamp(lo, v0, v1 - n);
    float* w = &t.w[size_t(o - o0) * size_t(n)];
    double sum = 0;
    for (int i = lo; i <= hi; i++) {
      if (i - st >= n) break;
      double v = k.at((i + 0.5 - center) / fs);
      w[i - st] = float(v);
      sum += v;
    }
    if (std::fabs(sum) < 1e-9) {
      // Nothing readable under the kernel: take the nearest readable pixel.
      std::fill(w, w + n, 0.0f);
      int i = std::clamp(int(std::floor(center)), v0, v1 - 1);
      w[i - st] = 1;
    } else {
      for (int i = 0; i < n; i++) w[i] = float(w[i] / sum);
    }
    t.start[size_t(o - o0)] = st;
  }
}

PV_INLINE v4f load4(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

PV_INLINE v8f load8(const float* p) {
  v8f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// join puts the pixel at a and the one at b in one register.
PV_INLINE v8f join(const float* a, const float* b) {
  return __builtin_shufflevector(load4(a), load4(b), 0, 1, 2, 3, 4, 5, 6, 7);
}

// toFloat widens a row of bytes; a plain loop that the compiler vectorises, unlike widening
// one pixel at a time inside the filter.
PV_HOT void toFloat(const uint8_t* __restrict s, float* __restrict d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = s[i];
}

// The vertical pass's fixed point: source bytes times 128, weights times 16384 (a weight can
// pass 1 where the picture's edge cuts a kernel), and the high half of their product, 32 times
// the value.
constexpr int kPixelShift = 7;
constexpr float kWeightScale = 16384;
constexpr float kSumScale = 1.0f / 32;

// widen turns a row of bytes into the vertical pass's 16-bit form.
PV_HOT void widen(const uint8_t* __restrict s, int16_t* __restrict d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = int16_t(s[i] << kPixelShift);
}

// vmix sums the N ring rows under 16-bit weights and gives the sums as floats. Every product
// is rounded down, by half a unit on average: the bias puts that back.
template <int N>
PV_INLINE void vmix(const int16_t* const* rows, const int16_t* w, float* __restrict out,
                    size_t len) {
  const int16_t* r[N];
  int16_t wk[N];
  for (int k = 0; k < N; k++) {
    r[k] = rows[k];
    wk[k] = w[k];
  }
  const float bias = 0.5f * N;
  for (size_t i = 0; i < len; i++) {
    int16_t acc = 0;
    for (int k = 0; k < N; k++)
      acc = int16_t(acc + int16_t((int32_t(r[k][i]) * int32_t(wk[k])) >> 16));
    out[i] = (float(acc) + bias) * kSumScale;
  }
}

// vmixFloat is vmix in floats, for weights whose 16-bit sums could overflow and for kernels
// wider than vmix unrolls; one row at a time, so that the loops vectorise.
PV_HOT void vmixFloat(const int16_t* const* rows, const float* w, int n, float* __restrict out,
                      size_t len) {
  const float unit = 1.0f / (1 << kPixelShift);
  std::fill(out, out + len, 0.0f);
  for (int k = 0; k < n; k++) {
    const int16_t* __restrict r = rows[k];
    const float wk = w[k] * unit;
    for (size_t i = 0; i < len; i++) out[i] += wk * float(r[i]);
  }
}

PV_HOT void vmixAny(const int16_t* const* rows, const int16_t* w, int n, float* out, size_t len) {
  switch (n) {
    case 1:
      return vmix<1>(rows, w, out, len);
    case 2:
      return vmix<2>(rows, w, out, len);
    case 3:
      return vmix<3>(rows, w, out, len);
    case 4:
      return vmix<4>(rows, w, out, len);
    case 5:
      return vmix<5>(rows, w, out, len);
    case 6:
      return vmix<6>(rows, w, out, len);
    case 7:
      return vmix<7>(rows, w, out, len);
    case 8:
      return vmix<8>(rows, w, out, len);
    case 9:
      return vmix<9>(rows, w, out, len);
    case 10:
      return vmix<10>(rows, w, out, len);
    case 11:
      return vmix<11>(rows, w, out, len);
    case 12:
      return vmix<12>(rows, w, out, len);
  }
}
constexpr int kMaxFixedTaps = 12;

// fixedWeights gives the vertical weights in 16 bits, or false when a sum of them could leave
// the 16-bit range (a kernel cut by the picture's edge and scaled up to sum to one) or there are
// more of them than vmix unrolls.
bool fixedWeights(const float* w, int n, int16_t* out) {
  if (n > kMaxFixedTaps) return false;
  float positive = 0, negative = 0;
  for (int k = 0; k < n; k++) {
    (w[k] > 0 ? positive : negative) += w[k];
    out[k] = int16_t(std::clamp(std::lround(w[k] * kWeightScale), -32768L, 32767L));
  }
  // A full pixel adds at most 255 · 32 = 8160 per unit of weight, so sums stay within 16 bits.
  return positive <= 3.9f && negative >= -3.9f;
}

// clampPixel turns an accumulated value into a valid premultiplied pixel, still in floats.
PV_INLINE v4f clampPixel(v4f v, Compose mode) {
  const v4f zero = {0, 0, 0, 0};
  float a = std::clamp(v[3], 0.0f, 255.0f);
  v4f av = {a, a, a, a};
  v = v > zero ? v : zero;
  v = v < av ? v : av;  // a premultiplied colour never exceeds its alpha
  if (mode == Compose::OverWhite) {
    v4f under = {255 - a, 255 - a, 255 - a, 0};
    v += under;
    v[3] = 255;
  }
  return v;
}

// clampPair is clampPixel for two pixels.
PV_INLINE v8f clampPair(v8f v, Compose mode) {
  const v8f zero = {}, top = {255, 255, 255, 255, 255, 255, 255, 255};
  v8f a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
  a = a > zero ? a : zero;
  a = a < top ? a : top;
  v = v > zero ? v : zero;
  v = v < a ? v : a;
  if (mode == Compose::OverWhite) {
    const v8i alpha = {0, 0, 0, -1, 0, 0, 0, -1};
    v8f under = top - a;
    v = alpha ? top : v + under;
  }
  return v;
}

// hpass filters one row from the vertical pass (starting at the first readable pixel), two
// destination pixels at a time, and clamps the results.
template <int N>
PV_INLINE void hpass(const float* src, float* out, const Taps& t, Compose mode) {
  const int n = N > 0 ? N : t.n;
  const size_t cnt = t.start.size();
  const float* w8 = t.w8.data();
  size_t o = 0;
  for (; o + 2 <= cnt; o += 2, w8 += 8 * n) {
    const float* p = src + size_t(t.start[o]) * 4;
    const float* q = src + size_t(t.start[o + 1]) * 4;
    v8f acc = {};
    for (int k = 0; k < n; k++) acc += load8(w8 + 8 * k) * join(p + 4 * k, q + 4 * k);
    acc = clampPair(acc, mode);
    std::memcpy(out + o * 4, &acc, sizeof acc);
  }
  if (o < cnt) {
    const float* w = t.w.data() + o * size_t(n);
    const float* p = src + size_t(t.start[o]) * 4;
    v4f acc = {0, 0, 0, 0};
    for (int k = 0; k < n; k++) acc += w[k] * load4(p + size_t(k) * 4);
    acc = clampPixel(acc, mode);
    std::memcpy(out + o * 4, &acc, sizeof acc);
  }
}

PV_HOT void hpassAny(const float* src, float* out, const Taps& t, Compose mode) {
  switch (t.n) {
    case 1:
      return hpass<1>(src, out, t, mode);
    case 2:
      return hpass<2>(src, out, t, mode);
    case 3:
      return hpass<3>(src, out, t, mode);
    case 4:
      return hpass<4>(src, out, t, mode);
    case 5:
      return hpass<5>(src, out, t, mode);
    case 6:
      return hpass<6>(src, out, t, mode);
    case 7:
      return hpass<7>(src, out, t, mode);
    case 8:
      return hpass<8>(src, out, t, mode);
    default:
      return hpass<0>(src, out, t, mode);
  }
}

// narrow rounds a row of clamped floats to bytes; a plain loop so that it vectorises.
PV_HOT void narrow(const float* __restrict s, uint8_t* __restrict d, size_t n) {
  for (size_t i = 0; i < n; i++) d[i] = uint8_t(int32_t(s[i] + 0.5f));
}

struct Scratch {
  Taps tx, ty;
  std::vector<int16_t> ring;  // source rows in the vertical pass's form
  std::vector<const int16_t*> rows;
  std::vector<int16_t> wy;
  std::vector<float> col;  // one row through the vertical pass
  std::vector<float> line;
};

void scale(RGBA& dst, Bounds dr, const RGBA& src, Bounds sr, Compose mode, const Kernel& k) {
  if (dr.Empty() || sr.Empty()) return;
  // Destination pixels that are drawn, as offsets into dr; source pixels that may be read.
  const int ox0 = std::max(dr.x0, 0) - dr.x0, ox1 = std::min(dr.x1, dst.W()) - dr.x0;
  const int oy0 = std::max(dr.y0, 0) - dr.y0, oy1 = std::min(dr.y1, dst.H()) - dr.y0;
  const int vx0 = std::max(sr.x0, 0), vx1 = std::min(sr.x1, src.W());
  const int vy0 = std::max(sr.y0, 0), vy1 = std::min(sr.y1, src.H());
  if (ox1 <= ox0 || oy1 <= oy0 || vx1 <= vx0 || vy1 <= vy0) return;
  const size_t cnt = size_t(ox1 - ox0);

  if (dr.W() == sr.W() && dr.H() == sr.H() && vx0 == sr.x0 && vx1 == sr.x1 && vy0 == sr.y0 &&
      vy1 == sr.y1) {
    // Same size: every kernel lands exactly on one source pixel.
    for (int oy = oy0; oy < oy1; oy++) {
      const uint8_t* s = src.Row(sr.y0 + oy) + size_t(sr.x0 + ox0) * 4;
      uint8_t* d = dst.Row(dr.y0 + oy) + size_t(dr.x0 + ox0) * 4;
      if (mode == Compose::Replace) {
        std::memmove(d, s, cnt * 4);
        continue;
      }
      thread_local std::vector<float> line;
      line.resize(cnt * 4);
      toFloat(s, line.data(), cnt * 4);
      for (size_t x = 0; x < cnt; x++) {
        v4f v = clampPixel(load4(&line[x * 4]), mode);
        std::memcpy(&line[x * 4], &v, sizeof v);
      }
      narrow(line.data(), d, cnt * 4);
    }
    return;
  }

  thread_local Scratch sc;
  // Horizontal taps count from the first readable column, the start of the vertical pass's row.
  makeTaps(sc.tx, k, dr.W(), int64_t(sr.x0) - vx0, sr.W(), ox0, ox1, 0, vx1 - vx0);
  makeTaps(sc.ty, k, dr.H(), sr.y0, sr.H(), oy0, oy1, vy0, vy1);
  pairWeights(sc.tx);
  const int ny = sc.ty.n;
  const size_t rowLen = cnt * 4, srcLen = size_t(vx1 - vx0) * 4;
  sc.ring.resize(srcLen * size_t(ny));
  sc.rows.resize(size_t(ny));
  sc.wy.resize(size_t(ny));
  sc.col.resize(srcLen);
  sc.line.resize(rowLen);
  int16_t* ring = sc.ring.data();

  int next = sc.ty.start[0];  // first source row not yet in the ring
  for (int oy = oy0; oy < oy1; oy++) {
    const int first = sc.ty.start[size_t(oy - oy0)];
    next = std::max(next, first);
    for (; next < first + ny; next++) {
      widen(src.Row(next) + size_t(vx0) * 4, ring + size_t(next % ny) * srcLen, srcLen);
    }
    for (int j = 0; j < ny; j++) sc.rows[size_t(j)] = ring + size_t((first + j) % ny) * srcLen;
    const float* w = &sc.ty.w[size_t(oy - oy0) * size_t(ny)];
    if (fixedWeights(w, ny, sc.wy.data())) {
      vmixAny(sc.rows.data(), sc.wy.data(), ny, sc.col.data(), srcLen);
    } else {
      vmixFloat(sc.rows.data(), w, ny, sc.col.data(), srcLen);
    }
    hpassAny(sc.col.data(), sc.line.data(), sc.tx, mode);
    narrow(sc.line.data(), dst.Row(dr.y0 + oy) + size_t(dr.x0 + ox0) * 4, rowLen);
  }
}

}  // namespace

void ScaleCatmullRom(RGBA& dst, Bounds dr, const RGBA& src, Bounds sr, Compose mode) {
  scale(dst, dr, src, sr, mode, Kernel{2, catmullRom});
}

void ScaleBilinear(RGBA& dst, Bounds dr, const RGBA& src, Bounds sr, Compose mode) {
  scale(dst, dr, src, sr, mode, Kernel{1, triangle});
}

}  // namespace img
