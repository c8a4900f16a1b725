// Downloads into the library from the local world (tools/world):
// - a 20-strip XKCD volume (resolve, then pages) against the same strip records and pictures
//   fetched by a plain loop of four threads, with no latency and with 100 ms per request;
// - archives of 50 MB and 500 MB, made up by the world while it sends them, streamed into the
//   library, with the peak resident memory of each, against `curl -o` writing the same file;
// - a catalog page's thumbnails, listed, fetched and decoded at the size of a row.
// The 500 MB cases take a while: leave them out with --benchmark_filter='-.*/500'.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../fresh.h"
#include "base/files.h"
#include "base/utf8.h"
#include "catalog/archive.h"
#include "catalog/catalog.h"
#include "catalog/xkcd.h"
#include "img/codec.h"
#include "img/scale.h"
#include "net/net.h"
#include "world/world.h"

namespace {

namespace fs = std::filesystem;

// Strips 261 to 280 of the default world: none missing, all PNGs in double size but two JPEGs.
constexpr int kFirst = 261, kLast = 280;

// worldAt is a world answering every request after latencyMs; made once per latency.
const world::Running& worldAt(int latencyMs) {
  static std::mutex mu;
  static std::map<int, std::unique_ptr<world::Running>> worlds;
  std::lock_guard lock(mu);
  auto& w = worlds[latencyMs];
  if (!w) {
    world::World opt;
    opt.LatencyMs = latencyMs;
    auto r = world::Start(opt);
    if (!r) {
      std::fprintf(stderr, "world: %s\n", r.error().msg.c_str());
      std::exit(1);
    }
    w = std::move(*r);
  }
  return *w;
}

std::string scratch() {
  static std::string dir = [] {
    fs::path p = fs::current_path() / "catalog-bench-lib";
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

catalog::Client client() {
  catalog::Client c;
  c.HTTP = net::NewClient();
  return c;
}

using benchutil::resetPeak;
using benchutil::statusKiB;

// warm has a world draw a volume's pictures once (each world keeps its own), so that the
// timings are of the transfer.
void warm(const world::Running& w) {
  static std::set<const world::Running*> done;
  if (!done.insert(&w).second) return;
  catalog::XKCD shelf;
  shelf.Base = w.XKCD;
  catalog::Item it;
  it.ID = it.Title = "warm";
  it.First = kFirst;
  it.Last = kLast;
  (void)client().Download(base::Background(), shelf, scratch(), nullptr, it);
  fs::remove_all(scratch() + "/warm");
}

void BM_XkcdVolumeDownload(benchmark::State& state) {
  const world::Running& w = worldAt(int(state.range(0)));
  warm(w);
  catalog::XKCD shelf;
  shelf.Base = w.XKCD;
  catalog::Item it;
  it.ID = "xkcd-0261-0280";
  it.Title = "xkcd 261 to 280";
  it.First = kFirst;
  it.Last = kLast;
  catalog::Client c = client();
  double resolveMs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    catalog::Item plan = it;
    if (auto st = shelf.Resolve(base::Background(), c, plan); !st)
      state.SkipWithError(st.error().msg.c_str());
    resolveMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    auto r = c.Download(base::Background(), shelf, scratch(), nullptr, plan);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    state.PauseTiming();
    fs::remove_all(scratch() + "/" + it.Title);
    state.ResumeTiming();
  }
  state.counters["resolve_ms"] = resolveMs / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_XkcdVolumeDownload)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records and pictures by four threads that each fetch a strip's record and then its
// picture (the double size when there is one), writing the pictures into a folder.
void BM_XkcdPlainFourThreads(benchmark::State& state) {
  const world::Running& w = worldAt(int(state.range(0)));
  warm(w);
  net::Client http = net::NewClient();
  std::string dir = scratch() + "/plain";
  for (auto _ : state) {
    fs::create_directories(dir);
    std::atomic<int> next{kFirst};
    std::atomic<bool> failed{false};
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; k++) {
      ts.emplace_back([&] {
        for (int n; (n = next++) <= kLast;) {
          auto info = net::Get(base::Background(), http,
                               w.XKCD + "/" + std::to_string(n) + "/info.0.json", 1 << 20);
          if (!info) {
            failed = true;
            continue;
          }
          std::string img = nlohmann::json::parse(info->Body)["img"];
          if (base::HasSuffix(img, ".png")) img.replace(img.size() - 4, 4, "_2x.png");
          auto pic = net::Get(base::Background(), http, img, 30 << 20);
          if (!pic || !base::WriteFile(dir + "/" + std::to_string(n) + ".png", pic->Body))
            failed = true;
        }
      });
    }
    for (auto& t : ts) t.join();
    if (failed) state.SkipWithError("a fetch failed");
    state.PauseTiming();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_XkcdPlainFourThreads)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string bigURL(int64_t mb) {
  return worldAt(0).Archive + "/download/pv-big-archive/" + std::to_string(mb) + "mb.cbz";
}

void BM_ArchiveToLibrary(benchmark::State& state) {
  int64_t bytes = state.range(0) * 1000 * 1000;
  catalog::XKCD unused;  // the item has its plan; the shelf is never asked
  catalog::Item it;
  it.ID = "big";
  it.Title = "Archive " + std::to_string(state.range(0)) + " MB";
  it.Files = {{"big.cbz", bigURL(state.range(0)), bytes}};
  catalog::Client c = client();
  int64_t peak = 0, growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(scratch() + "/" + it.Title);
    int64_t before = statusKiB("VmRSS:");
    resetPeak();
    state.ResumeTiming();
    auto r = c.Download(base::Background(), unused, scratch(), nullptr, it);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    state.PauseTiming();
    int64_t hwm = statusKiB("VmHWM:");
    peak = std::max(peak, hwm);
    growth = std::max(growth, hwm - before);
    state.ResumeTiming();
  }
  fs::remove_all(scratch() + "/" + it.Title);
  state.SetBytesProcessed(state.iterations() * bytes);
  // The world serves from this process, so the figures include its share.
  state.counters["peak_rss_MiB"] = double(peak) / 1024;
  state.counters["rss_growth_MiB"] = double(growth) / 1024;
}
BENCHMARK(BM_ArchiveToLibrary)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_ArchiveCurlO(benchmark::State& state) {
  int64_t bytes = state.range(0) * 1000 * 1000;
  std::string out = scratch() + "/curl.cbz";
  std::string cmd = "curl -s -f -o '" + out + "' " + bigURL(state.range(0));
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ArchiveCurlO)
    ->Arg(50)
    ->Arg(500)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A catalog page as the app fills it: the list, then each row's thumbnail fetched, decoded and
// scaled into its 110 × 150 box one after another. Arg 1 decodes at a reduced size (JPEG DCT
// scaling), arg 0 decodes every thumbnail whole.
void BM_CatalogPageThumbnails(benchmark::State& state) {
  bool reduced = state.range(0) == 1;
  const world::Running& w = worldAt(0);
  catalog::Archive shelf;
  shelf.Label = "GOLDEN-AGE COMICS";
  shelf.Base = w.Archive;
  shelf.Query = "collection:(fawcett-comics OR ace-comics)";
  catalog::PageSize = 8;
  catalog::Client c = client();
  int64_t decodedPixels = 0, rows = 0;
  for (auto _ : state) {
    auto l = shelf.List(base::Background(), c, 0);
    if (!l) {
      state.SkipWithError(l.error().msg.c_str());
      break;
    }
    decodedPixels = 0;
    rows = int64_t(l->Items.size());
    for (const auto& it : l->Items) {
      auto body = c.get(base::Background(), it.Thumb, 12 << 20);
      if (!body) continue;
      auto pic = reduced ? img::DecodeAtLeast(*body, 110, 150) : img::Decode(*body);
      if (!pic) continue;
      decodedPixels += int64_t(pic->W()) * pic->H();
      double k = std::min(110.0 / pic->W(), 150.0 / pic->H());
      int tw = std::max(1, int(pic->W() * k)), th = std::max(1, int(pic->H() * k));
      img::RGBA thumb = img::RGBA::Uninit(tw, th);
      img::ScaleBilinear(thumb, thumb.Rect(), *pic, pic->Rect());
      benchmark::DoNotOptimize(thumb);
    }
  }
  state.counters["rows"] = double(rows);
  state.counters["decoded_kpx_per_row"] = rows ? double(decodedPixels) / rows / 1000 : 0;
}
BENCHMARK(BM_CatalogPageThumbnails)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
