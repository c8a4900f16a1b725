// A refresh against the local world as the tablet would make it: 8 sources of 40 items, articles of
// about 100 KB with two pictures each. Reports the time from the REFRESH tap to the new brief on
// the panel and to the end of the full-text prefetch, without and with 200 ms of latency on every
// request; and opening a story whose text is saved, against one full-frame Present.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.h"
#include "cmd/panelvane/display.h"
#include "net/net.h"
#include "world/world.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Panel hands every frame to the real display adaptor over memory standing in for the shared
// framebuffer, and notes when the first frame after the refresh's publication went out.
struct Panel : app::Display {
  qtfb::Client fb;
  std::vector<uint8_t> shm;
  std::unique_ptr<panelvane::fbDisplay> disp;
  app::App* a = nullptr;
  Clock::time_point published{};
  Panel() : shm(size_t(1620) * 2160 * 2) {
    fb.Shm = shm;
    disp = panelvane::newDisplay(&fb, 1620, 2160, 1620, 2160, 0);
  }
  void DeepRefresh() override {}
  void Present(const img::RGBA& f) override {
    disp->Present(f);
    // Called with the application's mutex held, so its fields can be read.
    if (a && published == Clock::time_point{} && !a->loading && !a->stories.empty())
      published = Clock::now();
  }
};

std::unique_ptr<world::Running> startWorld(int latency) {
  world::World w;
  w.Sites = 8;
  w.Items = 40;
  w.ArticleKB = 100;
  w.Pictures = 2;
  w.NoDead = true;
  w.LatencyMs = latency;
  static int n = 0;
  w.Data = (fs::temp_directory_path() / ("pv-bench-world-" + std::to_string(n++))).string();
  fs::create_directories(w.Data);
  auto r = world::Start(w);
  if (!r) std::abort();
  return std::move(*r);
}

app::Config config(const world::Running& w, const std::string& dir) {
  app::Config cfg;
  cfg.DataDir = dir;
  for (const auto& s : w.Sources) cfg.Sources.push_back({s.Name, s.URL, {}});
  cfg.Watch = w.Watch;
  cfg.Rel.Base = w.Releases;
  return cfg;
}

// latencies are the world's delays measured: none, and 200 ms on every request.
void latencies(benchmark::internal::Benchmark* b) {
  b->ArgName("latency_ms")->Arg(0)->Arg(200)->UseManualTime()->Iterations(3);
  b->Unit(benchmark::kMillisecond);
}

void BM_Refresh(benchmark::State& state) {
  auto w = startWorld(int(state.range(0)));
  double brief = 0, prefetch = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string dir = (fs::temp_directory_path() / "pv-bench-refresh").string();
    fs::remove_all(dir);
    Panel p;
    auto a = app::New(&p, config(*w, dir));
    p.a = a.get();
    auto t0 = Clock::now();
    a->Refresh(base::Background());
    a->Wait();
    auto t1 = Clock::now();
    brief += std::chrono::duration<double, std::milli>(p.published - t0).count();
    prefetch += std::chrono::duration<double, std::milli>(t1 - t0).count();
    runs++;
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["brief_ms"] = brief / runs;
  state.counters["prefetch_ms"] = prefetch / runs;
}
BENCHMARK(BM_Refresh)->Apply(latencies);

// The yardstick of the refresh: the same requests as its full-text work (every story's page and
// every picture of its text) sent all at once, each on a thread of its own.
void BM_TextRequestsTogether(benchmark::State& state) {
  auto w = startWorld(int(state.range(0)));
  std::string dir = (fs::temp_directory_path() / "pv-bench-together").string();
  fs::remove_all(dir);
  Panel p;
  auto a = app::New(&p, config(*w, dir));
  a->Refresh(base::Background());
  a->Wait();
  std::vector<std::string> urls;
  {
    std::lock_guard lk(a->mu);
    for (const auto& s : a->stories) {
      if (s.Refs.empty()) continue;
      urls.push_back(s.Refs[0].Link);
      for (const auto& b : s.Body)
        if (!b.Image.empty()) urls.push_back(b.Image);
    }
  }
  net::Client c = net::NewClient(std::chrono::seconds(30));
  for (auto _ : state) {
    auto t0 = Clock::now();
    std::vector<std::thread> ts;
    for (const auto& u : urls)
      ts.emplace_back([&c, &u] { (void)net::Get(base::Background(), c, u, 12 << 20); });
    for (auto& t : ts) t.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  state.counters["requests"] = double(urls.size());
}
BENCHMARK(BM_TextRequestsTogether)->Apply(latencies);

// A refreshed brief, kept for the story-opening benchmarks.
struct Refreshed {
  std::unique_ptr<world::Running> w;
  Panel p;
  std::unique_ptr<app::App> a;
  Refreshed() {
    w = startWorld(0);
    std::string dir = (fs::temp_directory_path() / "pv-bench-open").string();
    fs::remove_all(dir);
    a = app::New(&p, config(*w, dir));
    a->Refresh(base::Background());
    a->Wait();
  }
};

Refreshed& refreshed() {
  static Refreshed r;
  return r;
}

void BM_OpenSavedStory(benchmark::State& state) {
  auto& r = refreshed();
  std::lock_guard lk(r.a->mu);
  int64_t i = 0;
  while (i < int64_t(r.a->stories.size()) && r.a->stories[size_t(i)].Body.empty()) i++;
  if (i == int64_t(r.a->stories.size())) {
    state.SkipWithError("no story has its text");
    return;
  }
  for (auto _ : state) {
    r.a->open(base::Background(), i);
    state.PauseTiming();
    r.a->inArt = false;
    r.a->draw();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenSavedStory)->Unit(benchmark::kMillisecond);

// The yardstick: one wholly changed frame presented.
void BM_PresentFullFrame(benchmark::State& state) {
  auto& r = refreshed();
  img::RGBA a(1620, 2160), b(1620, 2160);
  a.Fill(a.Rect(), {255, 255, 255, 255});
  b.Fill(b.Rect(), {0, 0, 0, 255});
  bool flip = false;
  for (auto _ : state) {
    r.p.disp->Present(flip ? a : b);
    flip = !flip;
  }
}
BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
