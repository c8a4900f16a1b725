// The comic reader on the Paper Pro with the real display adaptor writing into plain memory, over
// a 300-page .cbz of 1800 × 2700 JPEG pages. Every figure is printed as a ratio to a yardstick
// measured in the same run:
//   - a turn onto a pre-rendered page (tap to frame handed to the panel) against one Present of
//     a wholly changed frame;
//   - a turn onto a page nobody rendered yet (decode, trim in landscape, fit, present) against
//     decoding the page, framing it and one Present;
//   - opening the book at its first page against that same miss;
//   - turns in a book with wide white margins with TRIM on: a hit against one Present, a miss
//     against the same miss with TRIM off;
//   - the peak memory of a fresh process reading 40 pages with the frame cache full.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../fresh.h"
#include "app/app.h"
#include "base/files.h"
#include "cmd/panelvane/display.h"
#include "img/codec.h"
#include "ui/frame.h"
#include "ui/geometry.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageW = 1800, kPageH = 2700;
constexpr int kPages = 300;
constexpr int kLooks = 4;  // distinct page pictures, so that every turn changes every row
constexpr int64_t kPanelW = 1620, kPanelH = 2160;
const std::string kBook = "Long Voyage.cbz";
// The same pages on white paper with wide margins, for TRIM; a shorter book, as few turns reach
// far into it.
const std::string kMarginBook = "Wide Margins.cbz";
constexpr int kMarginPages = 60;
constexpr int kMarginX = 140, kMarginY = 160;

// comicPage draws a page with panels, gradients, ink lines and paper grain, different for every
// look, so that decoding costs what a scanned page does.
img::RGBA comicPage(int look) {
  img::RGBA p = img::RGBA::Uninit(kPageW, kPageH);
  uint32_t seed = 2654435761u * uint32_t(look + 1);
  for (int y = 0; y < kPageH; y++) {
    uint8_t* px = p.Row(y);
    int band = y / 675;
    for (int x = 0; x < kPageW; x++, px += 4) {
      seed = seed * 1664525u + 1013904223u;
      int grain = int(seed >> 29) - 4;
      bool gutter = (y % 675) < 30 || x < 60 || x >= kPageW - 60 || (x > 880 && x < 920);
      int v;
      if (gutter) {
        v = 250;
      } else {
        double wave = 40 * std::sin(x * 0.011 * (look + 1) + band) * std::cos(y * 0.007);
        bool ink = (x + y * (look + 2)) % 97 < 3;
        v = ink ? 20 : 150 + int(wave) + 20 * band;
      }
      px[0] = uint8_t(std::clamp(v + grain, 0, 255));
      px[1] = uint8_t(std::clamp(v + grain - 8, 0, 255));
      px[2] = uint8_t(std::clamp(v + grain - 16, 0, 255));
      px[3] = 255;
    }
  }
  return p;
}

// marginPage is a look's page with its outer rows and columns white paper.
img::RGBA marginPage(int look) {
  img::RGBA p = comicPage(look);
  const img::Color paper{255, 255, 255, 255};
  p.Fill({0, 0, kPageW, kMarginY}, paper);
  p.Fill({0, kPageH - kMarginY, kPageW, kPageH}, paper);
  p.Fill({0, 0, kMarginX, kPageH}, paper);
  p.Fill({kPageW - kMarginX, 0, kPageW, kPageH}, paper);
  return p;
}

struct Fixture {
  std::string dir;
  std::vector<std::string> jpegs;  // one per look
};

// writeBook stores n pages, cycling through the looks' JPEGs.
void writeBook(const std::string& path, const std::string& folder, int n,
               const std::vector<std::string>& jpegs) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) std::abort();
  for (int i = 0; i < n; i++) {
    char name[96];
    std::snprintf(name, sizeof name, "%s/page %d.jpg", folder.c_str(), i + 1);
    const std::string& data = jpegs[size_t(i % kLooks)];
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_int64_t k = zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8);
    if (k < 0) std::abort();
    zip_set_file_compression(z, zip_uint64_t(k), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) std::abort();
}

// fixture makes (once) the data folder with the book, and the page JPEGs.
const Fixture& fixture() {
  static const Fixture f = [] {
    Fixture f;
    f.dir = (std::filesystem::temp_directory_path() / "panelvane-bench-reader-books").string();
    std::vector<std::string> margined;
    for (int i = 0; i < kLooks; i++) {
      auto jpeg = img::EncodeJPEG(comicPage(i), 85);
      auto paper = img::EncodeJPEG(marginPage(i), 85);
      if (!jpeg || !paper) std::abort();
      f.jpegs.push_back(std::move(*jpeg));
      margined.push_back(std::move(*paper));
    }
    const std::string book = f.dir + "/library/" + kBook;
    const std::string done = f.dir + "/book-complete";
    if (!base::Exists(done)) {
      std::filesystem::remove_all(f.dir);
      std::filesystem::create_directories(f.dir + "/library");
      writeBook(book, "Long Voyage", kPages, f.jpegs);
      writeBook(f.dir + "/library/" + kMarginBook, "Wide Margins", kMarginPages, margined);
      (void)base::WriteFile(done, "");
    }
    return f;
  }();
  return f;
}

// Panel is the real display adaptor over plain memory standing in for the shared framebuffer,
// noting when each frame has been handed over.
struct Panel : app::Display {
  qtfb::Client fb;  // not connected: every message fails at once and is ignored
  std::vector<uint8_t> shm;
  std::unique_ptr<panelvane::fbDisplay> real;
  Clock::time_point handed;
  int presents = 0;

  Panel(int64_t w, int64_t h, int64_t orient) : shm(size_t(kPanelW * kPanelH * 2)) {
    fb.Shm = shm;
    real = panelvane::newDisplay(&fb, kPanelW, kPanelH, w, h, orient);
  }
  void DeepRefresh() override { real->DeepRefresh(); }
  void Present(const img::RGBA& f) override {
    real->Present(f);
    handed = Clock::now();
    presents++;
  }
};

// frameSize is the frame of the Paper Pro upright or in landscape.
std::pair<int64_t, int64_t> frameSize(bool landscape) {
  return landscape ? std::pair{kPanelH, kPanelW} : std::pair{kPanelW, kPanelH};
}

struct Reading {
  std::unique_ptr<Panel> panel;
  std::unique_ptr<app::App> a;
  base::Context ctx = base::Background();

  std::string id = kBook;
  int64_t pages = kPages;
  size_t cell = 0;

  // margins reads the book with wide margins instead, with TRIM on or off.
  explicit Reading(bool landscape, bool two = true, bool margins = false, bool trim = false) {
    if (margins) id = kMarginBook, pages = kMarginPages, cell = 1;
    auto [w, h] = frameSize(landscape);
    ui::Setup(w, h);
    panel = std::make_unique<Panel>(w, h, landscape ? 1 : 0);
    app::Config cfg;
    cfg.DataDir = fixture().dir;
    cfg.Stale = std::chrono::hours(24 * 365 * 100);
    // A brief that is never stale, so that nothing reaches for the network.
    app::Saved s;
    s.Updated = base::Now();
    rank::Story st;
    st.Title = "A story";
    st.Refs = {{"Site", "https://site.example/1"}};
    s.Stories.push_back(st);
    (void)base::WriteFileAtomic(cfg.DataDir + "/brief.json", app::encodeBrief(s));
    a = app::New(panel.get(), std::move(cfg));
    a->two = two;
    a->Start(ctx);
    a->Wait();
    std::lock_guard lk(a->mu);
    a->tab = 2;
    auto& st0 = a->st(a->l.books.at(cell));
    if (a->l.books[cell].ID != id) std::abort();
    st0 = {0, 0, true, true, pages, trim};
    a->draw();
  }
  ~Reading() { a->Wait(); }
  // open taps the book's cover and returns when the first page has been handed to the panel.
  void open() {
    const ui::Rect r = a->lay.Rows.at(cell);
    a->Tap(ctx, r.X0 + 10, r.Y0 + 10);
  }
  // forward taps the right third of a left-to-right book.
  void forward() { a->Tap(ctx, ui::screenW - 100, ui::screenH / 2); }
  int64_t page() {
    std::lock_guard lk(a->mu);
    return a->l.state[id].Page;
  }
  void restartIfNearTheEnd() {
    if (page() < pages - 4) return;
    {
      std::lock_guard lk(a->mu);
      a->jump(0);
    }
    a->Wait();
  }
  void dropFrames() {
    a->Wait();
    std::lock_guard lk(a->mu);
    std::lock_guard fk(a->l.fmu);
    a->l.frames.clear();
  }
};

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// BM_Present is the yardstick of the hit: one Present of a frame whose every row changed.
void BM_Present(benchmark::State& state) {
  bool landscape = state.range(0);
  auto [w, h] = frameSize(landscape);
  Panel panel(w, h, landscape ? 1 : 0);
  // As many frames as the turns show, so that the yardstick reads frames no hotter in the
  // processor's caches than a turn's frame is.
  img::RGBA frames[kLooks];
  for (int i = 0; i < kLooks; i++) {
    auto p = img::Decode(fixture().jpegs[size_t(i)]);
    frames[i] = ui::PageFrame(*p, p->Rect(), w, h);
  }
  panel.Present(frames[1]);
  int k = 0;
  for (auto _ : state) {
    panel.Present(frames[k]);
    k = (k + 1) % kLooks;
  }
}
BENCHMARK(BM_Present)->ArgName("landscape")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// turnArgs are the turns measured: upright and landscape, the usual book and one with wide
// margins, that one with TRIM too.
void turnArgs(benchmark::internal::Benchmark* b) {
  b->ArgNames({"landscape", "margins", "trim"});
  for (auto a :
       {std::vector<int64_t>{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}})
    b->Args(a);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// BM_TurnHit: tap to frame handed over, the page pre-rendered while the reader looked at the last.
void BM_TurnHit(benchmark::State& state) {
  bool landscape = state.range(0);
  Reading r(landscape, false, state.range(1), state.range(2));
  r.open();
  for (auto _ : state) {
    r.restartIfNearTheEnd();
    r.a->Wait();  // the pre-render of the next page is done, as after a moment of reading
    auto t0 = Clock::now();
    r.forward();
    state.SetIterationTime(seconds(t0, r.panel->handed));
  }
}
BENCHMARK(BM_TurnHit)->Apply(turnArgs);

// BM_TurnMiss: the same turn with nothing rendered ahead.
void BM_TurnMiss(benchmark::State& state) {
  bool landscape = state.range(0);
  Reading r(landscape, false, state.range(1), state.range(2));
  r.open();
  for (auto _ : state) {
    r.restartIfNearTheEnd();
    r.dropFrames();
    auto t0 = Clock::now();
    r.forward();
    state.SetIterationTime(seconds(t0, r.panel->handed));
  }
}
BENCHMARK(BM_TurnMiss)->Apply(turnArgs);

// BM_DecodeFramePresent is the yardstick of the miss: decode one page, fit it on a frame and
// present it.
void BM_DecodeFramePresent(benchmark::State& state) {
  bool landscape = state.range(0);
  auto [w, h] = frameSize(landscape);
  Panel panel(w, h, landscape ? 1 : 0);
  int k = 0;
  for (auto _ : state) {
    auto p = img::Decode(fixture().jpegs[size_t(k)]);
    img::RGBA f = ui::PageFrame(*p, p->Rect(), w, h);
    panel.Present(f);
    k = (k + 1) % kLooks;
  }
}
BENCHMARK(BM_DecodeFramePresent)
    ->ArgName("landscape")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// BM_OpenBook: tap on the cover to the first page handed over, the 300-page archive opened anew.
void BM_OpenBook(benchmark::State& state) {
  Reading r(false);
  for (auto _ : state) {
    state.PauseTiming();
    r.a->MultiTap();
    r.dropFrames();
    {
      std::lock_guard lk(r.a->mu);
      r.a->l.state[kBook].Page = 0;
    }
    state.ResumeTiming();
    auto t0 = Clock::now();
    r.open();
    state.SetIterationTime(seconds(t0, r.panel->handed));
  }
}
BENCHMARK(BM_OpenBook)->UseManualTime()->Unit(benchmark::kMillisecond);

// freshProcess is the child of BM_ReadingPeak: open the book, read 40 pages with a moment
// between turns, and print the peak resident size in KiB.
int freshProcess() {
  {
    Reading r(false);
    r.open();
    for (int i = 0; i < 40; i++) {
      r.a->Wait();
      r.forward();
    }
    r.a->Wait();
    std::lock_guard lk(r.a->mu);
    std::lock_guard fk(r.a->l.fmu);
    if (r.a->l.frames.size() < 2) std::abort();
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("%ld\n", ru.ru_maxrss);
  return 0;
}

void BM_ReadingPeak(benchmark::State& state) {
  fixture();
  long peakKB = 0;
  for (auto _ : state) {
    std::string out = benchutil::runFresh();
    if (std::sscanf(out.c_str(), "%ld", &peakKB) != 1) std::abort();
  }
  state.counters["peak_MB"] = double(peakKB) / 1024;
}
BENCHMARK(BM_ReadingPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

// Reporter keeps each run's time and counters so the ratios can be printed at the end.
struct Reporter : benchmark::ConsoleReporter {
  std::map<std::string, double> ms;
  double peakMB = 0;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      ms[r.benchmark_name()] = r.GetAdjustedRealTime();
      if (auto it = r.counters.find("peak_MB"); it != r.counters.end()) peakMB = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // find gives the time of the run whose name starts with prefix.
  double find(const std::string& prefix) const {
    for (const auto& [name, t] : ms) {
      if (name.rfind(prefix, 0) == 0) return t;
    }
    return 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], benchutil::kFreshFlag) == 0) return freshProcess();
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  struct Goal {
    const char* what;
    const char* measured;
    const char* yardstick;
    double limit;
  } goals[] = {
      {"turn, pre-rendered, portrait", "BM_TurnHit/landscape:0/margins:0/trim:0",
       "BM_Present/landscape:0", 1.5},
      {"turn, pre-rendered, landscape", "BM_TurnHit/landscape:1/margins:0/trim:0",
       "BM_Present/landscape:1", 1.5},
      {"turn, not rendered, portrait", "BM_TurnMiss/landscape:0/margins:0/trim:0",
       "BM_DecodeFramePresent/landscape:0", 1.3},
      {"turn, not rendered, landscape", "BM_TurnMiss/landscape:1/margins:0/trim:0",
       "BM_DecodeFramePresent/landscape:1", 1.3},
      {"open 300 pages at page 1", "BM_OpenBook", "BM_TurnMiss/landscape:0/margins:0/trim:0", 1.5},
      {"TRIM turn, pre-rendered, portrait", "BM_TurnHit/landscape:0/margins:1/trim:1",
       "BM_Present/landscape:0", 1.5},
      {"TRIM turn, pre-rendered, landsc.", "BM_TurnHit/landscape:1/margins:1/trim:1",
       "BM_Present/landscape:1", 1.5},
      {"TRIM turn, not rendered, portrait", "BM_TurnMiss/landscape:0/margins:1/trim:1",
       "BM_TurnMiss/landscape:0/margins:1/trim:0", 1.2},
      {"TRIM turn, not rendered, landsc.", "BM_TurnMiss/landscape:1/margins:1/trim:1",
       "BM_TurnMiss/landscape:1/margins:1/trim:0", 1.2},
  };
  std::printf("\n%-32s %10s %10s %8s %6s\n", "", "ms", "yardstick", "ratio", "goal");
  for (const auto& g : goals) {
    double m = rep.find(g.measured), y = rep.find(g.yardstick);
    if (m == 0 || y == 0) continue;
    double ratio = m / y;
    std::printf("%-32s %10.2f %10.2f %7.2fx %5.1fx %s\n", g.what, m, y, ratio, g.limit,
                ratio <= g.limit ? "ok" : "MISSED");
  }
  if (rep.peakMB > 0) {
    std::printf("%-32s %10.1f MB peak, goal 160 MB %s\n", "reading with the cache full", rep.peakMB,
                rep.peakMB <= 160 ? "ok" : "MISSED");
  }
  benchmark::Shutdown();
  return 0;
}
