// Feed parsing speed beside libxml2's bare streaming read of the same bytes.
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/parse.h"

namespace {

namespace fs = std::filesystem;

// A 300 KB RSS feed of 100 items with CDATA descriptions and Media RSS pictures.
std::string syntheticFeed() {
  // The paragraph is about 170 bytes, and each item holds 14 copies, so descriptions make up
  // roughly 240 KB of the feed and dominate the parsing cost.
  std::string para =
      "<p>The publisher announced that the series will return next spring with a new arc, "
      "and the author shared early sketches &amp; notes with readers on the official site.</p>";
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
      "xmlns:media=\"http://search.yahoo.com/mrss/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<channel><title>Synthetic</title>\n";
  for (int i = 0; i < 100; i++) {
    std::string n = std::to_string(i);
    s += "<item>\n<title>Story number " + n + " &#8211; a new chapter arrives</title>\n";
    s += "<link>https://news.example.com/2024/05/story-" + n + "/</link>\n";
    // The minute runs from 10 to 59, so it always has two digits without padding; items 0 and 50
    // share 09:10.
    s += "<pubDate>Tue, 14 May 2024 09:" + std::to_string(10 + i % 50) + ":00 +0000</pubDate>\n";
    s += "<category><![CDATA[Manga]]></category><category><![CDATA[News]]></category>\n";
    // Inside CDATA the tags and the &amp; are plain characters to the XML reader, so the HTML
    // arrives as text rather than as nodes.
    s += "<description><![CDATA[";
    for (int k = 0; k < 14; k++) s += para;
    s += "]]></description>\n";
    s += "<media:thumbnail url=\"https://cdn.example.com/t/" + n + ".jpg\"/>\n";
    s +=
        "<media:content url=\"https://cdn.example.com/i/" + n +
        ".jpg\" medium=\"image\" width=\"1200\"><media:title>Cover</media:title></media:content>\n";
    s += "</item>\n";
  }
  return s + "</channel></rss>\n";
}

// bareRead is libxml2's streaming reader over the bytes with nothing done per node; returns
// whether it reached the end without error.
bool bareRead(const std::string& body) {
  // The size is passed as an int, so a body must stay below 2 GB. The options forbid network
  // access and silence libxml2's messages, which would otherwise be printed for feeds rejected by
  // corpus().
  xmlTextReaderPtr r =
      xmlReaderForMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  int rc = 0;
  // xmlTextReaderRead gives 1 for a node, 0 at the end of the document and -1 on an error, so only
  // a clean end leaves rc at 0. A null reader also yields -1 and thus false.
  while ((rc = xmlTextReaderRead(r)) == 1) {
  }
  xmlFreeTextReader(r);
  return rc == 0;
}

// The real-world feeds that libxml2 reads to their end on its own, so both sides see every byte.
const std::vector<std::string>& corpus() {
  // The static is filled on the first call and shared by both corpus benchmarks. That call is an
  // argument of run(), so reading the disk finishes before timing begins.
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    fs::path dir = fs::path(PV_SOURCE_DIR "/../shared/realdata/feeds");
    // A missing folder gives an empty list, which run() reports as a skipped benchmark.
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      if (!e.is_regular_file() || name == "README.md" ||
          name.find(".expected.") != std::string::npos) {
        continue;
      }
      std::ifstream f(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << f.rdbuf();
      // A feed on which the bare reader stops halfway would count its full size for only part of
      // the work and distort the comparison, so it is left out.
      if (bareRead(ss.str())) out.push_back(ss.str());
    }
    return out;
  }();
  return files;
}

const std::vector<std::string>& synthetic() {
  static const std::vector<std::string> one{syntheticFeed()};
  return one;
}

// Both sides go through this one loop and differ only in the parse flag, so the byte and file
// counts are worked out identically for them.
void run(benchmark::State& state, const std::vector<std::string>& docs, bool parse) {
  if (docs.empty()) {
    state.SkipWithError("no real-world feeds");
    return;
  }
  size_t bytes = 0;
  for (const auto& d : docs) bytes += d.size();
  // One iteration goes through the whole set of documents, so the reported time is per set, not
  // per feed.
  for (auto _ : state) {
    for (const auto& d : docs) {
      if (parse) {
        auto r = feeds::Parse(d, "bench");
        benchmark::DoNotOptimize(r);
      } else {
        benchmark::DoNotOptimize(bareRead(d));
      }
    }
  }
  // Throughput counts input bytes: two feeds of 100 KB over 10 iterations make 2 MB.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(docs.size());
}

void BM_ParseCorpus(benchmark::State& s) { run(s, corpus(), true); }
void BM_BareLibxml2Corpus(benchmark::State& s) { run(s, corpus(), false); }
void BM_ParseSynthetic(benchmark::State& s) { run(s, synthetic(), true); }
void BM_BareLibxml2Synthetic(benchmark::State& s) { run(s, synthetic(), false); }

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibxml2Corpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseSynthetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibxml2Synthetic)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
