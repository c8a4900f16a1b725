// Comic page pipeline: decoding a scanned-size JPEG of line art, fitting it to the large
// screen, trimming it; libvips' thumbnailer on one thread is the yardstick.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "img/codec.h"
#include "ui/frame.h"

#ifdef PV_HAVE_VIPS
#include <vips/vips8>
#endif

namespace {

// Draws one page of line art, encodes it once as a JPEG and times decoding, fitting, framing and
// trimming on that same page. The cases fetch the shared bytes before their timing loops, so
// drawing and encoding are not counted. Reporter gathers the fastest CPU time per function name
// while the usual table prints, and main then compares fitting with bare decoding. Renaming a case
// that main looks up would silently drop it from that summary.
constexpr int kPageW = 1800, kPageH = 2700;
constexpr int kBoxW = 1620, kBoxH = 2160;

void disc(img::RGBA& p, double cx, double cy, double r, img::Color c) {
  // Clamping to the page lets a disc hang over an edge; one wholly outside leaves an empty range
  // and draws nothing.
  int x0 = std::max(0, int(cx - r)), x1 = std::min(p.W() - 1, int(cx + r));
  int y0 = std::max(0, int(cy - r)), y1 = std::min(p.H() - 1, int(cy + r));
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) p.Set(x, y, c);
}

void line(img::RGBA& p, double x0, double y0, double x1, double y1, double width) {
  double len = std::hypot(x1 - x0, y1 - y0);
  // Steps of 0.7 are shorter than a pixel, so neighbouring discs overlap and the stroke has no
  // gaps.
  for (double t = 0; t <= len; t += 0.7) {
    disc(p, x0 + (x1 - x0) * t / len, y0 + (y1 - y0) * t / len, width / 2, {0, 0, 0, 255});
  }
}

// lineArt draws a page of six bordered panels holding strokes, hatching, circles and
// lettering-like blocks, black on white.
img::RGBA lineArt() {
  img::RGBA p = img::RGBA::Uninit(kPageW, kPageH);
  // The pixels start uninitialised, so the white fill has to come before any drawing.
  p.Fill(p.Rect(), {255, 255, 255, 255});
  // The fixed seed repeats the same random sequence on each run, which keeps timings comparable.
  std::mt19937 rng(42);
  auto uni = [&](double a, double b) { return std::uniform_real_distribution<>(a, b)(rng); };
  const int margin = 90, gutter = 40;
  // Panels come to (1800 - 180 - 40) / 2 = 790 by (2700 - 180 - 80) / 3 = 813 pixels.
  const int pw = (kPageW - 2 * margin - gutter) / 2, ph = (kPageH - 2 * margin - 2 * gutter) / 3;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 2; col++) {
      double x0 = margin + col * (pw + gutter), y0 = margin + row * (ph + gutter);
      double x1 = x0 + pw, y1 = y0 + ph;
      // Two 6-pixel strokes set 3 pixels apart merge into a border about 9 pixels thick.
      for (double w : {0.0, 1.0}) {  // thick border
        line(p, x0, y0 + w * 3, x1, y0 + w * 3, 6);
        line(p, x0, y1 - w * 3, x1, y1 - w * 3, 6);
        line(p, x0 + w * 3, y0, x0 + w * 3, y1, 6);
        line(p, x1 - w * 3, y0, x1 - w * 3, y1, 6);
      }
      for (int i = 0; i < 25; i++) {
        line(p, uni(x0 + 20, x1 - 20), uni(y0 + 20, y1 - 20), uni(x0 + 20, x1 - 20),
             uni(y0 + 20, y1 - 20), uni(1.5, 4));
      }
      double hx = uni(x0 + 40, x1 - 240), hy = uni(y0 + 40, y1 - 240);
      for (int i = 0; i < 30; i++) line(p, hx + i * 7, hy, hx + i * 7 + 40, hy + 200, 1.5);
      for (int i = 0; i < 3; i++) {
        double cx = uni(x0 + 80, x1 - 80), cy = uni(y0 + 80, y1 - 80), r = uni(20, 70);
        // About 126 short chords approximate the circle; the last ends just past a full turn, so
        // the outline closes.
        for (double a = 0; a < 6.283; a += 0.05)
          line(p, cx + r * std::cos(a), cy + r * std::sin(a), cx + r * std::cos(a + 0.05),
               cy + r * std::sin(a + 0.05), 3);
      }
      // A speech balloon with lettering.
      double bx = uni(x0 + 30, x1 - 330), by = uni(y0 + 30, y1 - 130);
      for (int l = 0; l < 3; l++)
        for (int k = 0; k < 14; k++)
          p.Fill({int(bx + k * 20), int(by + l * 30), int(bx + k * 20 + 14), int(by + l * 30 + 18)},
                 {20, 20, 20, 255});
    }
  }
  return p;
}

// The static is built on the first call and lives until exit, so callers may hold references into
// it.
const std::string& pageJPEG() {
  static const std::string data = *img::EncodeJPEG(lineArt(), 90);
  return data;
}

void BM_DecodeBareTurbo(benchmark::State& st) {
  const std::string& d = pageJPEG();
  tjhandle h = tjInitDecompress();
  // Allocated and zeroed once, outside the loop, so the timing leaves out the cost of fresh
  // memory.
  std::vector<unsigned char> buf(size_t(kPageW) * kPageH * 4);
  for (auto _ : st) {
    int rc = tjDecompress2(h, reinterpret_cast<const unsigned char*>(d.data()), d.size(),
                           buf.data(), kPageW, 0, kPageH, TJPF_RGBA, 0);
    benchmark::DoNotOptimize(rc);
  }
  tjDestroy(h);
}
// Process CPU time includes work done on other threads, so spreading work over threads does not
// make a case look cheaper.
BENCHMARK(BM_DecodeBareTurbo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_Decode(benchmark::State& st) {
  const std::string& d = pageJPEG();
  for (auto _ : st) benchmark::DoNotOptimize(img::Decode(d));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// fittedSize mirrors Fit's arithmetic so the decoder can shrink no further than needed.
std::pair<int, int> fittedSize(int sw, int sh) {
  // For 1800 × 2700, full width gives a height of 2430, over 2160, so height decides instead: 1800
  // * 2160 / 2700 = 1440, giving 1440 × 2160. The 64-bit products avoid overflow on large sizes.
  int64_t fw = kBoxW, fh = int64_t(sh) * kBoxW / sw;
  if (fh > kBoxH) fw = int64_t(sw) * kBoxH / sh, fh = kBoxH;
  return {int(fw), int(fh)};
}

void BM_DecodeFit(benchmark::State& st) {
  const std::string& d = pageJPEG();
  for (auto _ : st) {
    auto h = img::Sniff(d);
    auto [fw, fh] = fittedSize(h->w, h->h);
    auto p = img::DecodeAtLeast(d, fw, fh);
    img::RGBA f = ui::Fit(*p, p->Rect(), kBoxW, kBoxH);
    benchmark::DoNotOptimize(f.Pix());
  }
}
BENCHMARK(BM_DecodeFit)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Asks for exactly 900 × 1350, whereas BM_DecodeFit needs 1440 × 2160, for which half size would
// be too small.
void BM_DecodeHalf(benchmark::State& st) {
  const std::string& d = pageJPEG();
  for (auto _ : st) benchmark::DoNotOptimize(img::DecodeAtLeast(d, kPageW / 2, kPageH / 2));
}
BENCHMARK(BM_DecodeHalf)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_FitOnly(benchmark::State& st) {
  auto p = img::Decode(pageJPEG());
  for (auto _ : st) {
    img::RGBA f = ui::Fit(*p, p->Rect(), kBoxW, kBoxH);
    benchmark::DoNotOptimize(f.Pix());
  }
}
BENCHMARK(BM_FitOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PageFrame(benchmark::State& st) {
  auto p = img::Decode(pageJPEG());
  for (auto _ : st) {
    img::RGBA f = ui::PageFrame(*p, p->Rect(), kBoxW, kBoxH);
    benchmark::DoNotOptimize(f.Pix());
  }
}
BENCHMARK(BM_PageFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_TrimBlank(benchmark::State& st) {
  auto p = img::Decode(pageJPEG());
  for (auto _ : st) benchmark::DoNotOptimize(ui::TrimBlank(*p));
}
BENCHMARK(BM_TrimBlank)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

#ifdef PV_HAVE_VIPS
void BM_VipsThumbnail(benchmark::State& st) {
  const std::string& d = pageJPEG();
  // With no free function the blob only borrows the bytes, which pageJPEG keeps alive.
  VipsBlob* blob = vips_blob_new(nullptr, d.data(), d.size());
  for (auto _ : st) {
    try {
      vips::VImage t =
          vips::VImage::thumbnail_buffer(blob, kBoxW, vips::VImage::option()->set("height", kBoxH));
      size_t n = 0;
      // libvips computes lazily, so writing to memory is what forces the pixels to be produced.
      // The caller owns the result.
      void* mem = t.write_to_memory(&n);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
    } catch (const vips::VError& e) {
      st.SkipWithError(e.what());
      break;
    }
  }
  vips_area_unref(VIPS_AREA(blob));
}
BENCHMARK(BM_VipsThumbnail)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

// Reporter keeps the fastest repetition of each case (--benchmark_repetitions steadies a busy
// machine) for the summary.
struct Reporter : benchmark::ConsoleReporter {
  // Times are in each case's own unit: BM_TrimBlank enters in microseconds, while the three main
  // reads are in milliseconds.
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Aggregates such as the standard deviation are passed over, since a small one would pass
      // for the fastest run.
      if (r.run_type != Run::RT_Iteration) continue;
      // The bare function name leaves out suffixes such as "/process_time", so main can look up
      // plain names.
      std::string name = r.run_name.function_name;
      double t = r.GetAdjustedCPUTime();
      if (!ms.count(name) || t < ms[name]) ms[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
#ifdef PV_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  // Without this, libvips could answer later iterations from its operation cache.
  vips_cache_set_max(0);
#endif
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // The goal: fitting a page costs no more than decoding it (the decoder's own work, into a
  // buffer it has written before; img::Decode adds taking fresh memory for the page).
  double fit = rep.ms["BM_FitOnly"], bare = rep.ms["BM_DecodeBareTurbo"], dec = rep.ms["BM_Decode"];
  if (fit > 0 && bare > 0) {
    // A fit of 12 ms against a decode of 15 ms prints 0.80x and "ok". A missed goal is only
    // printed; the exit code stays 0.
    std::printf("\nfit %.2f ms, decode %.2f ms: %.2fx, goal 1.0x %s", fit, bare, fit / bare,
                fit <= bare ? "ok" : "MISSED");
    if (dec > 0) std::printf("; against img::Decode (%.2f ms) %.2fx", dec, fit / dec);
    std::printf("\n");
  }
  benchmark::Shutdown();
  return 0;
}
