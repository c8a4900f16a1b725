// Downloads into the library from a service on 127.0.0.1:
// - a 20-strip XKCD volume (resolve, then pages) against the same strip records and pictures
//   fetched by a plain loop of four threads, with no latency and with 100 ms per request;
// - archives of 50 MB and 500 MB, made up by the service while it sends them, streamed into the
//   library, with the peak resident memory of each, against `curl -o` writing the same file.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "catalog/catalog.h"
#include "catalog/xkcd.h"
#include "img/codec.h"
#include "net/net.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStrips = 20;
std::atomic<int> latencyMs{0};

// strip draws a comic-strip-like picture: white panels, grey shapes and lettering-like blocks.
std::string strip(int w, int h, unsigned seed) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), {255, 255, 255, 255});
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<>(a, b)(rng); };
  for (int i = 0; i < 400; i++) {
    int x = uni(0, w - 40), y = uni(0, h - 40);
    auto g = uint8_t(uni(0, 230));
    p.Fill({x, y, x + uni(2, 40), y + uni(2, 40)}, {g, g, g, 255});
  }
  return *img::EncodePNG(p);
}

struct Le {
  std::string s;
  void u16(uint32_t v) {
    for (int k = 0; k < 2; k++) s += char((v >> (8 * k)) & 0xFF);
  }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; k++) s += char((v >> (8 * k)) & 0xFF);
  }
};

// StoredZip is a zip of one small page and a filler of zeros, both stored, laid out so that
// the filler is produced on the fly: head, zeros, tail.
struct StoredZip {
  std::string head, tail;
  uint64_t zeros = 0;
  uint64_t Size() const { return head.size() + zeros + tail.size(); }

  StoredZip(const std::string& page, uint64_t total) {
    const std::string pageName = "0001.jpg", fillName = "filler.bin";
    auto local = [](Le& o, const std::string& name, uint32_t crc, uint32_t size) {
      o.u32(0x04034b50), o.u16(20), o.u16(0), o.u16(0), o.u16(0), o.u16(0x21);
      o.u32(crc), o.u32(size), o.u32(size), o.u16(uint32_t(name.size())), o.u16(0);
      o.s += name;
    };
    auto central = [](Le& o, const std::string& name, uint32_t crc, uint32_t size, uint32_t at) {
      o.u32(0x02014b50), o.u16(20), o.u16(20), o.u16(0), o.u16(0), o.u16(0), o.u16(0x21);
      o.u32(crc), o.u32(size), o.u32(size), o.u16(uint32_t(name.size())), o.u16(0), o.u16(0);
      o.u16(0), o.u16(0), o.u32(0), o.u32(at);
      o.s += name;
    };
    uint32_t pageCRC =
        uint32_t(crc32(0, reinterpret_cast<const Bytef*>(page.data()), uInt(page.size())));
    Le h;
    local(h, pageName, pageCRC, uint32_t(page.size()));
    h.s += page;
    uint32_t fillAt = uint32_t(h.s.size());
    uint64_t fixed =
        h.s.size() + 30 + fillName.size() + 46 * 2 + pageName.size() + fillName.size() + 22;
    zeros = total > fixed ? total - fixed : 0;
    std::string block(1 << 20, '\0');
    uLong zc = crc32(0, nullptr, 0);
    for (uint64_t left = zeros; left > 0;) {
      uInt n = uInt(std::min<uint64_t>(left, block.size()));
      zc = crc32(zc, reinterpret_cast<const Bytef*>(block.data()), n);
      left -= n;
    }
    local(h, fillName, uint32_t(zc), uint32_t(zeros));
    head = h.s;
    Le t;
    central(t, pageName, pageCRC, uint32_t(page.size()), 0);
    central(t, fillName, uint32_t(zc), uint32_t(zeros), fillAt);
    uint32_t cdSize = uint32_t(t.s.size());
    t.u32(0x06054b50), t.u16(0), t.u16(0), t.u16(2), t.u16(2), t.u32(cdSize);
    t.u32(uint32_t(head.size() + zeros)), t.u16(0);
    tail = t.s;
  }
};

struct Service {
  httplib::Server srv;
  int port = 0;
  std::thread t;
  std::string pic = strip(740, 380, 1), pic2x = strip(1480, 760, 2);
  std::string page = [] {
    img::RGBA p = img::RGBA::Uninit(600, 900);
    p.Fill(p.Rect(), {200, 200, 200, 255});
    return *img::EncodeJPEG(p, 85);
  }();
  std::string zeros = std::string(1 << 20, '\0');
  std::mutex mu;
  std::map<uint64_t, std::shared_ptr<StoredZip>> zips;  // by size: the filler's CRC takes a while

  std::shared_ptr<StoredZip> archive(uint64_t size) {
    std::lock_guard lock(mu);
    auto& z = zips[size];
    if (!z) z = std::make_shared<StoredZip>(page, size);
    return z;
  }

  Service() {
    srv.new_task_queue = [] { return new httplib::ThreadPool(16); };
    srv.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
    port = srv.bind_to_any_port("127.0.0.1");
    t = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Service() {
    srv.stop();
    t.join();
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port); }

  void answer(const httplib::Request& q, httplib::Response& r) {
    if (int ms = latencyMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const std::string& path = q.path;
    if (path.rfind("/archive/", 0) == 0) {
      auto zip = archive(std::stoull(path.substr(9)));
      r.set_content_provider(
          zip->Size(), "application/zip",
          [this, zip](size_t off, size_t len, httplib::DataSink& sink) {
            len = std::min<size_t>(len, zeros.size());
            if (off < zip->head.size()) {
              return sink.write(zip->head.data() + off, std::min(len, zip->head.size() - off));
            }
            off -= zip->head.size();
            if (off < zip->zeros)
              return sink.write(zeros.data(), std::min<uint64_t>(len, zip->zeros - off));
            off -= zip->zeros;
            return sink.write(zip->tail.data() + off, std::min(len, zip->tail.size() - off));
          });
      return;
    }
    if (path.rfind("/comics/", 0) == 0) {
      r.set_content(path.find("_2x") != std::string::npos ? pic2x : pic, "image/png");
      return;
    }
    const std::string tail = "/info.0.json";
    if (path.size() >= tail.size() &&
        path.compare(path.size() - tail.size(), tail.size(), tail) == 0) {
      std::string num = path.substr(0, path.size() - tail.size());
      int n = num.empty() ? kStrips : std::atoi(num.c_str() + 1);
      nlohmann::json j = {{"num", n},
                          {"safe_title", "Strip " + std::to_string(n)},
                          {"alt", "The hover text of strip " + std::to_string(n)},
                          {"img", Base() + "/comics/s" + std::to_string(n) + ".png"},
                          {"year", "2024"}};
      r.set_content(j.dump(), "application/json");
      return;
    }
    r.status = 404;
  }
};

Service& service() {
  static Service s;
  return s;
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

// statusKiB reads a line such as "VmHWM:" of /proc/self/status.
int64_t statusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  }
  return -1;
}

// resetPeak makes VmHWM start again from the present resident size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_XkcdVolumeDownload(benchmark::State& state) {
  latencyMs = int(state.range(0));
  catalog::XKCD shelf;
  shelf.Base = service().Base();
  catalog::Item it;
  it.ID = "xkcd-0001-0020";
  it.Title = "xkcd 1 to 20";
  it.First = 1;
  it.Last = kStrips;
  catalog::Client c = client();
  for (auto _ : state) {
    auto r = c.Download(base::Background(), shelf, scratch(), nullptr, it);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    state.PauseTiming();
    fs::remove_all(scratch() + "/xkcd 1 to 20");
    state.ResumeTiming();
  }
  latencyMs = 0;
}
BENCHMARK(BM_XkcdVolumeDownload)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same records and pictures by four threads that each fetch a strip's record and then its
// picture, writing the pictures into a folder.
void BM_XkcdPlainFourThreads(benchmark::State& state) {
  latencyMs = int(state.range(0));
  net::Client http = net::NewClient();
  std::string dir = scratch() + "/plain";
  for (auto _ : state) {
    fs::create_directories(dir);
    std::atomic<int> next{1};
    std::atomic<bool> failed{false};
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; k++) {
      ts.emplace_back([&] {
        for (int n; (n = next++) <= kStrips;) {
          auto info =
              net::Get(base::Background(), http,
                       service().Base() + "/" + std::to_string(n) + "/info.0.json", 1 << 20);
          if (!info) {
            failed = true;
            continue;
          }
          std::string img = nlohmann::json::parse(info->Body)["img"];
          img.replace(img.size() - 4, 4, "_2x.png");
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
  latencyMs = 0;
}
BENCHMARK(BM_XkcdPlainFourThreads)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ArchiveToLibrary(benchmark::State& state) {
  int64_t bytes = state.range(0) * 1000 * 1000;
  catalog::XKCD unused;  // the item has its plan; the shelf is never asked
  catalog::Item it;
  it.ID = "big";
  it.Title = "Archive " + std::to_string(state.range(0)) + " MB";
  it.Files = {{"big.cbz", service().Base() + "/archive/" + std::to_string(bytes), bytes}};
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
  std::string cmd =
      "curl -s -f -o '" + out + "' " + service().Base() + "/archive/" + std::to_string(bytes);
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

}  // namespace

BENCHMARK_MAIN();
