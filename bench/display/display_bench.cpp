// Present of a wholly changed frame into plain memory standing in for the shared framebuffer,
// against a plain copy of the frame's bytes, for both tablets in every orientation. The summary
// gives each case's time as a multiple of the copy's, in wall time (the goal) and in the CPU time
// of all threads (what the work costs, whatever else the machine is doing).
#include <benchmark/benchmark.h>

#include <algorithm>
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

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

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
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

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
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

// Reporter keeps each case's time so the ratios can be printed at the end: the fastest of the
// repetitions when the run was repeated (--benchmark_repetitions), which steadies them on a busy
// machine where other programs take the cores now and then.
struct Reporter : benchmark::ConsoleReporter {
  std::map<std::string, double> ms, cpu;
  std::map<std::string, bool> min;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      std::string name = r.run_name.str();
      bool isMin = r.run_type == Run::RT_Aggregate && r.aggregate_name == "min";
      if (!isMin && (r.run_type != Run::RT_Iteration || min[name])) continue;
      min[name] = isMin;
      ms[name] = r.GetAdjustedRealTime();
      cpu[name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  // The goals: upright on the Paper Pro is little more than the copy itself; the other
  // orientations turn or mirror every row; the Move's panel is resampled from a larger frame.
  std::printf("\nPresent of a wholly changed frame against memcpy of the frame:\n");
  std::printf("  %-7s %-6s %10s %8s %6s %10s\n", "device", "orient", "wall", "goal", "", "cpu");
  for (int dev = 0; dev < 2; dev++) {
    std::string copy = "BM_Memcpy/device:" + std::to_string(dev) + "/process_time/real_time";
    for (int o = 0; o < 4; o++) {
      std::string present = "BM_Present/device:" + std::to_string(dev) +
                            "/orient:" + std::to_string(o) + "/process_time/real_time";
      if (!rep.ms.count(present) || !rep.ms.count(copy)) continue;
      double goal = dev == 1 ? 10 : (o == 0 ? 2 : 5);
      double ratio = rep.ms[present] / rep.ms[copy];
      double work = rep.cpu[present] / rep.cpu[copy];
      std::printf("  %-7s %-6d %9.2fx %7.0fx %6s %9.2fx\n", kDevices[dev].name, o, ratio, goal,
                  ratio <= goal ? "ok" : "MISSED", work);
    }
  }
  benchmark::Shutdown();
  return 0;
}
