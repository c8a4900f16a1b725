// The NEWS tab as a new user meets it: 100 stories whose cached pictures are 1360 × 907 JPEGs.
// Start-up (renderer made, brief read, first page drawn), page turns through all pages and back
// once the thumbnails are made, and the peak memory of a fresh process doing both, measured in a
// child process so that nothing the benchmarks hold counts.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "../fresh.h"
#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "img/codec.h"
#include "ui/geometry.h"

namespace {

constexpr int kStories = 100;
constexpr int kPicW = 1360, kPicH = 907;

struct NullDisplay : app::Display {
  void DeepRefresh() override {}
  void Present(const img::RGBA&) override {}
};

std::string url(int i) { return "https://img.example/news/" + std::to_string(i) + ".jpg"; }

// photo draws a picture with the smooth areas, edges and fine grain of a photograph, different
// for every i, so that decoding costs what a real one does.
img::RGBA photo(int i) {
  img::RGBA p = img::RGBA::Uninit(kPicW, kPicH);
  uint32_t seed = 2654435761u * uint32_t(i + 1);
  const double cx = kPicW * (0.3 + 0.4 * ((i * 37) % 100) / 100.0), cy = kPicH * 0.45;
  for (int y = 0; y < kPicH; y++) {
    uint8_t* px = p.Row(y);
    for (int x = 0; x < kPicW; x++, px += 4) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = int(seed >> 28) - 8;
      const double d = std::hypot(x - cx, y - cy);
      const bool disc = d < kPicH * 0.28;
      const double wave = 20 * std::sin(x * 0.03 + i) * std::cos(y * 0.02);
      int r = disc ? 220 - int(d / 6) : 40 + (x * 150) / kPicW + int(wave);
      int g = disc ? 160 + int(wave) : 70 + (y * 120) / kPicH;
      int b = disc ? 90 : 150 - (y * 80) / kPicH + int(wave);
      px[0] = uint8_t(std::clamp(r + grain, 0, 255));
      px[1] = uint8_t(std::clamp(g + grain, 0, 255));
      px[2] = uint8_t(std::clamp(b + grain, 0, 255));
      px[3] = 255;
    }
  }
  return p;
}

// dataDir makes (once) the data folder: brief.json with fresh stories and their cached pictures.
// A brief of fewer stories has a folder of its own, sharing the pictures.
std::string dataDir(int stories = kStories) {
  if (stories != kStories) {
    const std::string all = dataDir();
    const std::string d = (std::filesystem::temp_directory_path() /
                           ("panelvane-bench-pictures-" + std::to_string(stories)))
                              .string();
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    std::filesystem::create_directory_symlink(all + "/img", d + "/img");
    app::Saved s = *app::decodeBrief(*base::ReadFile(all + "/brief.json"));
    s.Stories.resize(size_t(stories));
    if (!base::WriteFileAtomic(d + "/brief.json", app::encodeBrief(s))) std::abort();
    return d;
  }
  static const std::string dir = [] {
    const std::string d =
        (std::filesystem::temp_directory_path() / "panelvane-bench-pictures").string();
    const std::string done = d + "/pictures-complete";
    if (!base::Exists(done)) {
      std::filesystem::remove_all(d);
      for (int i = 0; i < kStories; i++) {
        auto jpeg = img::EncodeJPEG(photo(i), 85);
        const std::string path = d + "/img/" + base::Sha1Hex(url(i)) + ".jpg";
        if (!jpeg || !base::WriteFileAtomic(path, *jpeg)) std::abort();
      }
      (void)base::WriteFile(done, "");
    }
    // The brief is rewritten on every run so that it is fresh and start-up never refreshes.
    app::Saved s;
    s.Updated = base::Now();
    for (int i = 0; i < kStories; i++) {
      rank::Story st;
      st.Title = "Volume " + std::to_string(i + 1) +
                 " of the long-running series gets an anime adaptation announced at the festival";
      st.Summary =
          "The studio behind the adaptation shared a first visual and the main cast, with the "
          "broadcast planned for next spring.";
      st.Source = "Anime News Network";
      st.Refs = {{"Anime News Network", "https://a.example/" + std::to_string(i)}};
      st.Published = s.Updated.Add(-std::chrono::hours(i + 1));
      st.Thumb = url(i);
      s.Stories.push_back(std::move(st));
    }
    if (!base::WriteFileAtomic(d + "/brief.json", app::encodeBrief(s))) std::abort();
    return d;
  }();
  return dir;
}

std::unique_ptr<app::App> startApp(NullDisplay& d, int stories = kStories) {
  app::Config cfg;
  cfg.DataDir = dataDir(stories);
  cfg.Stories = stories;
  cfg.Stale = std::chrono::hours(24 * 365);  // never reach for the network
  auto a = app::New(&d, std::move(cfg));
  a->Start(base::Background());
  return a;
}

int64_t pageCount(int stories = kStories) { return (stories + ui::perPage - 1) / ui::perPage; }

// roundTrip turns NEXT through every page and back to the first.
void roundTrip(app::App& a, int stories = kStories) {
  for (int64_t i = 1; i < pageCount(stories); i++) a.Swipe(-1);
  for (int64_t i = 1; i < pageCount(stories); i++) a.Swipe(+1);
}

void BM_NewsStart(benchmark::State& state) {
  ui::Setup(1620, 2160);
  dataDir();
  NullDisplay d;
  for (auto _ : state) {
    auto a = startApp(d);
    state.PauseTiming();
    a.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_NewsStart)->Unit(benchmark::kMillisecond)->Iterations(5);

double msSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// cpuMs is the processor time this process has used; the machine may be shared, so it is the
// steadier figure.
double cpuMs() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return (double(ru.ru_utime.tv_sec) + double(ru.ru_stime.tv_sec)) * 1e3 +
         (double(ru.ru_utime.tv_usec) + double(ru.ru_stime.tv_usec)) / 1e3;
}

// BM_NewsPageTurns/25 is the yardstick of BM_NewsPageTurns/100: a turn in a brief of 100 should
// cost at most 1.2 times one in the default brief of 25.
void BM_NewsPageTurns(benchmark::State& state) {
  ui::Setup(1620, 2160);
  NullDisplay d;
  const int stories = int(state.range(0));
  auto a = startApp(d, stories);
  roundTrip(*a, stories);
  const double turns = double(2 * (pageCount(stories) - 1));
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuMs();
    roundTrip(*a, stories);
    wall += msSince(t0);
    cpu += cpuMs() - c0;
  }
  state.counters["turn_ms"] = wall / (turns * double(state.iterations()));
  state.counters["turn_cpu_ms"] = cpu / (turns * double(state.iterations()));
  std::lock_guard lk(a->mu);
  state.counters["thumbs_MB"] = double(a->r.thumbs.used) / (1 << 20);
  std::lock_guard ilk(a->imu);
  state.counters["decoded_MB"] = double(a->imgs.used) / (1 << 20);
}
BENCHMARK(BM_NewsPageTurns)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// freshProcess is the child: start, one round trip, then print the figures.
int freshProcess() {
  ui::Setup(1620, 2160);
  NullDisplay d;
  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpuMs();
  auto a = startApp(d);
  const double start = msSince(t0), startCPU = cpuMs() - c0;
  t0 = std::chrono::steady_clock::now();
  c0 = cpuMs();
  roundTrip(*a);
  const double turns = double(2 * (pageCount() - 1));
  const double trip = msSince(t0) / turns, tripCPU = (cpuMs() - c0) / turns;
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%f %f %f %f %ld\n", start, startCPU, trip, tripCPU, ru.ru_maxrss);
  return 0;
}

// BM_NewsFreshProcess runs the child and reports its start-up, first-round-trip turns and peak.
void BM_NewsFreshProcess(benchmark::State& state) {
  dataDir();
  double start = 0, startCPU = 0, turn = 0, turnCPU = 0;
  long peakKB = 0;
  for (auto _ : state) {
    std::string out = benchutil::runFresh();
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %ld", &start, &startCPU, &turn, &turnCPU,
                    &peakKB) != 5) {
      std::abort();
    }
  }
  state.counters["start_ms"] = start;
  state.counters["start_cpu_ms"] = startCPU;
  state.counters["first_trip_turn_ms"] = turn;
  state.counters["first_trip_turn_cpu_ms"] = turnCPU;
  state.counters["peak_MB"] = double(peakKB) / 1024;
}
BENCHMARK(BM_NewsFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], benchutil::kFreshFlag) == 0) return freshProcess();
  benchmark::Initialize(&argc, argv);
  struct Reporter : benchmark::ConsoleReporter {
    std::map<std::string, double> turnMs;
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const auto& r : runs) {
        auto it = r.counters.find("turn_cpu_ms");
        if (r.run_type == Run::RT_Iteration && it != r.counters.end()) {
          turnMs[r.benchmark_name()] = it->second;
        }
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const double few = rep.turnMs["BM_NewsPageTurns/25/iterations:3"];
  const double many = rep.turnMs["BM_NewsPageTurns/100/iterations:3"];
  if (few > 0 && many > 0) {
    std::printf(
        "\nturn with 100 stories %.2f ms, with 25 %.2f ms (processor time): %.2fx, goal 1.2x %s\n",
        many, few, many / few, many <= 1.2 * few ? "ok" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
