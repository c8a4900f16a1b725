// Present of a wholly changed frame into plain memory standing in for the shared framebuffer,
// against a plain copy of the frame's bytes, for both tablets in a tall and a wide orientation.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cmd/panelvane/display.h"

namespace {

struct Device {
  const char* name;
  int64_t pw, ph;  // panel
  int64_t fw, fh;  // frame in orientation 0
};
const Device kDevices[] = {{"pro", 1620, 2160, 1620, 2160}, {"move", 954, 1696, 1080, 1920}};

// frame paints a picture whose every row differs from the same row painted with another seed.
img::RGBA frame(int w, int h, uint32_t seed) {
  img::RGBA f = img::RGBA::Uninit(w, h);
  for (int y = 0; y < h; y++) {
    uint8_t* row = f.Row(y);
    for (int x = 0; x < w; x++) {
      uint32_t v = uint32_t(x * 7 + y * 13) ^ seed;
      row[4 * x] = uint8_t(v);
      row[4 * x + 1] = uint8_t(v >> 3);
      row[4 * x + 2] = uint8_t(v >> 5);
      row[4 * x + 3] = 255;
    }
  }
  return f;
}

void BM_Present(benchmark::State& state) {
  const Device& d = kDevices[state.range(0)];
  int64_t orient = state.range(1);
  bool wide = orient == 1 || orient == 2;
  int64_t fw = wide ? d.fh : d.fw, fh = wide ? d.fw : d.fh;
  qtfb::Client fb;  // not connected: every send fails at once and is ignored
  std::vector<uint8_t> shm(size_t(d.pw * d.ph * 2));
  fb.Shm = shm;
  auto disp = panelvane::newDisplay(&fb, d.pw, d.ph, fw, fh, orient);
  img::RGBA a = frame(int(fw), int(fh), 0x55), b = frame(int(fw), int(fh), 0xAA);
  disp->Present(a);
  bool flip = false;
  for (auto _ : state) {
    disp->Present(flip ? a : b);
    flip = !flip;
    benchmark::DoNotOptimize(shm.data());
  }
  state.SetLabel(std::string(d.name) + " orientation " + std::to_string(orient));
}
BENCHMARK(BM_Present)
    ->ArgNames({"device", "orient"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_Memcpy(benchmark::State& state) {
  const Device& d = kDevices[state.range(0)];
  img::RGBA a = frame(int(d.fw), int(d.fh), 0x55);
  size_t n = a.Stride() * size_t(a.H());
  std::vector<uint8_t> dst(n);
  for (auto _ : state) {
    std::memcpy(dst.data(), a.Pix(), n);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(d.name);
}
BENCHMARK(BM_Memcpy)
    ->ArgName("device")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Reporter keeps each run's time so the ratios can be printed at the end.
struct Reporter : benchmark::ConsoleReporter {
  std::map<std::string, double> ms, cpu;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      ms[r.benchmark_name()] = r.GetAdjustedRealTime();
      cpu[r.benchmark_name()] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  struct Goal {
    const char* present;
    const char* copy;
    double limit;
  } goals[] = {
      {"BM_Present/device:0/orient:0/process_time/real_time",
       "BM_Memcpy/device:0/process_time/real_time", 2},
      {"BM_Present/device:0/orient:1/process_time/real_time",
       "BM_Memcpy/device:0/process_time/real_time", 5},
      {"BM_Present/device:1/orient:0/process_time/real_time",
       "BM_Memcpy/device:1/process_time/real_time", 10},
      {"BM_Present/device:1/orient:1/process_time/real_time",
       "BM_Memcpy/device:1/process_time/real_time", 10},
  };
  std::printf("\nPresent of a wholly changed frame against memcpy of the frame:\n");
  for (const auto& g : goals) {
    if (!rep.ms.count(g.present) || !rep.ms.count(g.copy)) continue;
    double ratio = rep.ms[g.present] / rep.ms[g.copy];
    double work = rep.cpu[g.present] / rep.cpu[g.copy];
    std::printf("  %-52s %6.2fx memcpy (goal %.0fx) %-6s  cpu time of all threads %6.2fx\n",
                g.present, ratio, g.limit, ratio <= g.limit ? "ok" : "MISSED", work);
  }
  benchmark::Shutdown();
  return 0;
}
