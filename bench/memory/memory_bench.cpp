// What single hostile or merely huge inputs cost the whole app in memory, each in a fresh
// process: where the resident size stood before the input, its peak while the app dealt with it
// and where it settled afterwards, and the time taken.
//   - covers: nine one-page books whose pages are 1-bit PNGs of about 7000 × 8500, each a
//     different size, put into the library and scanned (their covers made);
//   - reading: one book of nine such pages, read page by page and closed;
//   - xkcd: a volume of 20 strips of about 6300 × 6300 downloaded and captioned;
//   - inflated: a .cbz whose one page, a small picture, inflates to 255 MiB, scanned and opened.
// The goal is a peak under 300 MB and an end within 20 MB of the start.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../../tests/img/bigpng.h"
#include "../fresh.h"
#include "app/app.h"
#include "base/files.h"
#include "ui/geometry.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kChild = "--memory-scenario";
constexpr int kStrips = 20;

std::string root() { return std::string(PV_BINARY_DIR) + "/memory_bench_data"; }
std::string fixtures() { return root() + "/fixtures"; }

// fixturesMade writes every input once; later runs reuse them.
void fixturesMade() {
  const std::string done = fixtures() + "/complete";
  if (base::Exists(done)) return;
  fs::remove_all(fixtures());
  for (int i = 0; i < 9; i++) {
    std::string dir = fixtures() + "/covers/Tall book " + std::to_string(i + 1);
    fs::create_directories(dir);
    (void)base::WriteFile(dir + "/0001.png", imgtest::bigPNG(7000 - 37 * i, 8500 - 41 * i));
    std::string page = fixtures() + "/reading/Tall pages/" + std::to_string(1001 + i) + ".png";
    fs::create_directories(fs::path(page).parent_path());
    (void)base::WriteFile(page, imgtest::bigPNG(7000 - 37 * i, 8500 - 41 * i));
  }
  fs::create_directories(fixtures() + "/strips");
  for (int i = 0; i < kStrips; i++) {
    (void)base::WriteFile(fixtures() + "/strips/" + std::to_string(i) + ".png",
                          imgtest::bigPNG(6300 + 7 * i, 6300 - 5 * i));
  }
  // A small page followed by zeros, which deflate to almost nothing.
  fs::create_directories(fixtures() + "/inflated");
  std::string page = imgtest::bigPNG(1200, 1600);
  page.resize((size_t(255) << 20), '\0');
  int err = 0;
  zip_t* z =
      zip_open((fixtures() + "/inflated/Swollen.cbz").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) std::abort();
  zip_source_t* s = zip_source_buffer(z, page.data(), page.size(), 0);
  if (zip_file_add(z, "page 1.png", s, ZIP_FL_ENC_UTF_8) < 0) std::abort();
  if (zip_close(z) != 0) std::abort();
  (void)base::WriteFile(done, "");
}

struct NullDisplay : app::Display {
  void DeepRefresh() override {}
  void Present(const img::RGBA&) override {}
};

long statusKB(const char* field) { return long(benchutil::statusKiB(field)); }

// child runs one scenario on an app started with an empty library and prints the resident size
// before, the peak, the resident size after (KiB) and the seconds taken.
int child(const std::string& scenario) {
  const std::string dir = root() + "/run-" + scenario;
  fs::remove_all(dir);
  fs::create_directories(dir + "/library");
  ui::Setup(1620, 2160);
  NullDisplay disp;
  app::Config cfg;
  cfg.DataDir = dir;
  cfg.Sources = {{"Nowhere", "http://127.0.0.1:1/feed", {}}};
  cfg.Rel.Base = "http://127.0.0.1:1";
  cfg.XKCDBase = cfg.ArchiveBase = "http://127.0.0.1:1";
  cfg.Stale = std::chrono::hours(24 * 365 * 100);
  app::Saved saved;
  saved.Updated = base::Now();
  rank::Story st;
  st.Title = "A story";
  st.Refs = {{"Site", "https://site.example/1"}};
  saved.Stories.push_back(st);
  (void)base::WriteFileAtomic(dir + "/brief.json", app::encodeBrief(saved));
  auto a = app::New(&disp, std::move(cfg));
  base::Context ctx = base::Background();
  a->Start(ctx);
  a->Wait();
  {
    std::lock_guard lk(a->mu);
    a->tab = 2;
    a->draw();
  }
  a->Wait();

  httplib::Server srv;
  std::thread serving;
  int port = 0;
  if (scenario == "xkcd") {
    srv.Get(R"(/(\d+)\.png)", [](const httplib::Request& q, httplib::Response& r) {
      auto body = base::ReadFile(fixtures() + "/strips/" + q.matches[1].str() + ".png");
      if (!body) {
        r.status = 404;
        return;
      }
      r.set_content(*body, "image/png");
    });
    port = srv.bind_to_any_port("127.0.0.1");
    serving = std::thread([&] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    fs::copy(fixtures() + "/" + scenario, dir + "/library", fs::copy_options::recursive);
  }

  const long before = statusKB("VmRSS:");
  (void)base::WriteFile("/proc/self/clear_refs", "5");  // the peak counts from here
  auto t0 = Clock::now();
  if (scenario == "xkcd") {
    catalog::Item it;
    it.ID = "xkcd-1-20";
    it.Title = "xkcd 1 to 20";
    it.LTR = true;
    it.First = 1;
    it.Last = kStrips;
    for (int i = 0; i < kStrips; i++) {
      it.Pages.push_back(
          {"http://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(i) + ".png"});
      it.Heads.push_back(std::to_string(i + 1) + ". A strip");
      it.Notes.push_back("The hover text of a strip, a sentence or two long, as most are.");
    }
    {
      std::lock_guard lk(a->mu);
      a->l.shelf = 0;
      a->download(ctx, it);
    }
    a->Wait();
    std::lock_guard lk(a->mu);
    if (!a->l.dl.empty()) {
      std::fprintf(stderr, "download: %s\n", a->l.dl.begin()->second.c_str());
      std::abort();
    }
  } else {
    {
      std::lock_guard lk(a->mu);
      a->scan();
    }
    a->Wait();
    if (scenario != "covers") {
      std::lock_guard lk(a->mu);
      a->openBook(0);
      for (int i = 1; i < a->l.rd->Pages(); i++) {
        a->mu.unlock();
        a->Wait();
        a->mu.lock();
        a->turn(+1);
      }
      a->mu.unlock();
      a->Wait();
      a->mu.lock();
      a->leaveReader();
    }
    a->Wait();
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  const long peak = statusKB("VmHWM:"), after = statusKB("VmRSS:");
  if (serving.joinable()) {
    srv.stop();
    serving.join();
  }
  std::printf("%ld %ld %ld %f\n", before, peak, after, secs);
  return 0;
}

std::string runChild(const std::string& scenario) { return benchutil::runSelf({kChild, scenario}); }

void BM_Input(benchmark::State& state, const std::string& scenario) {
  fixturesMade();
  long before = 0, peak = 0, after = 0;
  double secs = 0;
  for (auto _ : state) {
    std::string out = runChild(scenario);
    if (std::sscanf(out.c_str(), "%ld %ld %ld %lf", &before, &peak, &after, &secs) != 4) {
      state.SkipWithError("the scenario failed");
      return;
    }
    state.SetIterationTime(secs);
  }
  state.counters["before_MB"] = double(before) / 1024;
  state.counters["peak_MB"] = double(peak) / 1024;
  state.counters["after_MB"] = double(after) / 1024;
}

BENCHMARK_CAPTURE(BM_Input, covers, std::string("covers"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Input, reading, std::string("reading"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Input, xkcd, std::string("xkcd"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Input, inflated, std::string("inflated"))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], kChild) == 0) return child(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
