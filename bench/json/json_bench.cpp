// JSON from services and from book files that is large or odd on purpose, read the way the app
// reads it: a refresh whose 28 release answers are each 4 MiB of empty records (or of titled
// records that all match), one release answer with a bad record, archive metadata of 8 MiB of
// files, a search answer of 3,000 docs for a page of 8, and a book.json of 105,000 keys.
// Reports the time and the growth of the peak resident size over the size before each run.
// Run one benchmark per process (--benchmark_filter) so that one's freed heap does not hide the
// next one's growth.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "../fresh.h"
#include "catalog/archive.h"
#include "catalog/catalog.h"
#include "library/library.h"
#include "releases/client.h"

namespace {

using benchutil::resetPeak;
using benchutil::statusKiB;

// Server answers every request with one body, sent in pieces from the one copy.
struct Server {
  httplib::Server srv;
  std::thread th;
  int port = 0;
  std::shared_ptr<const std::string> body;

  Server() {
    srv.new_task_queue = [] { return new httplib::ThreadPool(32); };
    auto answer = [this](const httplib::Request&, httplib::Response& r) {
      auto b = body;
      r.set_content_provider(b->size(), "application/json",
                             [b](size_t off, size_t len, httplib::DataSink& sink) {
                               sink.write(b->data() + off, std::min<size_t>(len, 64 << 10));
                               return true;
                             });
    };
    srv.Get(".*", answer);
    srv.Post(".*", answer);
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Server() {
    srv.stop();
    th.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

Server& server() {
  static Server s;
  return s;
}

// repeated is open, then item and sep repeated to about n bytes, then close.
std::string repeated(std::string_view open, std::string_view item, std::string_view close,
                     size_t n) {
  std::string s(open);
  s.reserve(n + close.size());
  while (s.size() + item.size() + 1 + close.size() <= n) {
    if (s.size() > open.size()) s += ',';
    s += item;
  }
  s += close;
  return s;
}

struct Figures {
  int64_t before = 0;
  void start() {
    before = statusKiB("VmRSS:");
    resetPeak();
  }
  void report(benchmark::State& state) {
    state.counters["peak_growth_MiB"] = double(statusKiB("VmHWM:") - before) / 1024;
  }
};

// BM_ReleaseRefresh: 25 watched series, every answer 4 MiB. Arg 0: empty records; arg 1:
// records of distinct ids that all carry a watched title, so every search keeps them.
void BM_ReleaseRefresh(benchmark::State& state) {
  std::string doc = R"({"results":[{})";
  for (int i = 0; doc.size() < (size_t(4) << 20) - 64; i++) {
    doc += state.range(0) ? R"(,{"record":{"title":"W","id":)" + std::to_string(i) + "}}" : ",{}";
  }
  doc += "]}";
  server().body = std::make_shared<const std::string>(std::move(doc));
  releases::Client c;
  c.HTTP = net::NewClient(std::chrono::seconds(60));
  c.Base = server().base();
  std::vector<std::string> watch(25, "W");
  for (int i = 0; i < 25; i++) watch[size_t(i)] += std::to_string(i);
  if (state.range(0)) watch[0] = "W";
  Figures f;
  size_t got = 0;
  for (auto _ : state) {
    f.start();
    auto r = c.Fetch(base::Background(), watch, 60);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    got = r ? r->size() : 0;
    f.report(state);
  }
  state.counters["releases"] = double(got);
}
BENCHMARK(BM_ReleaseRefresh)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_ReleaseAnswerBadRecord: one answer of 10,000 records, one of which has a list for a volume
// and one an invalid byte in its title.
void BM_ReleaseAnswerBadRecord(benchmark::State& state) {
  std::string doc =
      repeated(R"({"results":[)", R"({"record":{"id":1,"title":"T","volume":2}})", "", 10000 * 42);
  doc += R"(,{"record":{"id":2,"title":"T","volume":[1]}},{"record":{"id":3,"title":"T)"
         "\xff"
         R"("}}]})";
  Figures f;
  size_t got = 0;
  for (auto _ : state) {
    f.start();
    auto r = releases::Parse(doc);
    got = r ? r->size() : 0;
    f.report(state);
  }
  state.counters["releases"] = double(got);
}
BENCHMARK(BM_ReleaseAnswerBadRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_ArchiveMetadata: one item whose metadata is 8 MiB of {"files":[0,0,...]}.
void BM_ArchiveMetadata(benchmark::State& state) {
  server().body =
      std::make_shared<const std::string>(repeated(R"({"files":[)", "0", "]}", size_t(8) << 20));
  catalog::Archive shelf;
  shelf.Base = server().base();
  catalog::Client c;
  c.HTTP = net::NewClient(std::chrono::seconds(60));
  Figures f;
  for (auto _ : state) {
    catalog::Item it;
    it.ID = "big";
    f.start();
    auto st = shelf.Resolve(base::Background(), c, it);
    benchmark::DoNotOptimize(st);
    f.report(state);
  }
}
BENCHMARK(BM_ArchiveMetadata)->Iterations(1)->Unit(benchmark::kMillisecond);

// BM_ArchiveSearch: a search answer of 3,000 docs for a page of 8.
void BM_ArchiveSearch(benchmark::State& state) {
  std::string docs = R"({"response":{"numFound":3000,"docs":[)";
  for (int i = 0; i < 3000; i++) {
    if (i) docs += ',';
    docs += R"({"identifier":"item)" + std::to_string(i) + R"(","title":"Item )" +
            std::to_string(i) + R"(","imagecount":20})";
  }
  docs += "]}}";
  server().body = std::make_shared<const std::string>(docs);
  catalog::Archive shelf;
  shelf.Base = server().base();
  shelf.Query = "x";
  catalog::PageSize = 8;
  catalog::Client c;
  c.HTTP = net::NewClient(std::chrono::seconds(60));
  Figures f;
  size_t got = 0;
  for (auto _ : state) {
    f.start();
    auto r = shelf.List(base::Background(), c, 0);
    got = r ? r->Items.size() : 0;
    f.report(state);
  }
  state.counters["items"] = double(got);
}
BENCHMARK(BM_ArchiveSearch)->Iterations(3)->Unit(benchmark::kMillisecond);

// BM_BookJsonManyKeys: a book.json under 1 MiB with 105,000 distinct keys, as Scan reads it.
void BM_BookJsonManyKeys(benchmark::State& state) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string doc = "{";
  for (int i = 0; i < 105000; i++) {
    doc += '"';
    for (int n = i; n; n /= 62) doc += digits[n % 62];
    doc += "\":0,";
  }
  doc += R"("Title":"t"})";
  if (doc.size() >= size_t(library::kMaxInfoBytes)) std::abort();
  Figures f;
  for (auto _ : state) {
    f.start();
    auto info = library::ParseInfo(doc);
    if (info.Title != "t") state.SkipWithError("title not read");
    f.report(state);
  }
}
BENCHMARK(BM_BookJsonManyKeys)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
