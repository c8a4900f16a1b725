// Extract against gumbo's bare parse of the same pages, in pages per second. Extract reads less
// than the bare parse: it drops the raw text of scripts and styles before gumbo sees the page.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <chrono>

#include "article/article.h"
#include "base/html.h"
#include "pages.h"

namespace {

// A stand-in page of about 150 KB when the real-world pages are absent.
std::vector<articlebench::Page> synthetic() {
  // The tags cover what an extractor has to sort out: a script, a link-heavy nav, a footer and an
  // advert as clutter, and headings, paragraphs and captioned figures as the story.
  std::string html = "<html><head><title>t</title><script>var x = 1;</script></head><body>";
  html += "<nav><ul>";
  for (int i = 0; i < 200; i++)
    html += "<li><a href=\"/s/" + std::to_string(i) + "\">Section</a></li>";
  html += "</ul></nav><main><article><h1>Headline</h1>";
  // The size ends this loop, not the count. It is tested before each round, so the page passes
  // 150000 bytes by at most one round plus the closing tags.
  for (int i = 0; html.size() < 150000; i++) {
    html += "<p>Paragraph " + std::to_string(i) +
            " of the story, long enough to count as text that a reader wants to see in the "
            "article body, with <a href=\"#\">a link</a> and <em>emphasis</em>.</p>";
    if (i % 20 == 0)
      html += "<figure><img src=\"/p/" + std::to_string(i) +
              ".jpg\" srcset=\"a.jpg 640w, b.jpg 1280w\"><figcaption>Caption</figcaption></figure>";
    if (i % 15 == 0) html += "<div class=ad><span>Advertisement</span></div><h2>Subhead</h2>";
  }
  html += "</article></main><footer>© Example</footer></body></html>";
  return {{"synthetic", html}};
}

// Loaded once, on the first call, so the benchmarks run over the same set and the returned
// reference stays valid.
const std::vector<articlebench::Page>& pages() {
  static const std::vector<articlebench::Page> p = [] {
    auto real = articlebench::LoadPages();
    return real.empty() ? synthetic() : real;
  }();
  return p;
}

// Takes the bytes of one pass over the set; both totals are multiplied by the iterations, which
// makes items per second the pages per second. Call it after the timing loop, when the iteration
// count is final.
void setCounters(benchmark::State& state, int64_t bytes) {
  state.SetItemsProcessed(state.iterations() * int64_t(pages().size()));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["pages"] = double(pages().size());
}

int64_t totalBytes() {
  int64_t n = 0;
  for (const auto& p : pages()) n += int64_t(p.html.size());
  return n;
}

void parseAll(benchmark::State& state, const GumboOptions& opts) {
  for (auto _ : state) {
    for (const auto& p : pages()) {
      GumboOutput* out = gumbo_parse_with_options(&opts, p.html.data(), p.html.size());
      benchmark::DoNotOptimize(out);
      // The output owns the whole tree, so it is freed on each round, within the timing, and with
      // the options whose allocator made it.
      gumbo_destroy_output(&opts, out);
    }
  }
  setCounters(state, totalBytes());
}

void BM_GumboParse(benchmark::State& state) { parseAll(state, kGumboDefaultOptions); }

// Extract parses with the error list off; this is the same parse alone.
void BM_GumboParseNoErrors(benchmark::State& state) {
  // The shared defaults are constant, so the limit is changed on a copy.
  GumboOptions opts = kGumboDefaultOptions;
  opts.max_errors = 0;
  parseAll(state, opts);
}

void BM_Extract(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& p : pages()) {
      auto blocks = article::Extract(p.html, "https://example.com/news/story.html");
      benchmark::DoNotOptimize(blocks);
    }
  }
  setCounters(state, totalBytes());
}

// The bounding pass and gumbo's parse as Extract runs them, raw text dropped.
void BM_ParseHTML(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& p : pages()) {
      auto doc = base::ParseHTML(p.html, base::RawText::Drop);
      benchmark::DoNotOptimize(doc);
    }
  }
  setCounters(state, totalBytes());
}

// Extract and gumbo's bare parse of the same pages, timed in turn in each iteration so that both
// meet the same load on the machine: the time is Extract's, "vs_parse" its share of the parse's.
void BM_ExtractVsParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  GumboOptions opts = kGumboDefaultOptions;
  opts.max_errors = 0;
  Clock::duration parse{}, extract{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (const auto& p : pages()) {
      GumboOutput* out = gumbo_parse_with_options(&opts, p.html.data(), p.html.size());
      benchmark::DoNotOptimize(out);
      gumbo_destroy_output(&opts, out);
    }
    auto t1 = Clock::now();
    for (const auto& p : pages()) {
      auto blocks = article::Extract(p.html, "https://example.com/news/story.html");
      benchmark::DoNotOptimize(blocks);
    }
    auto t2 = Clock::now();
    parse += t1 - t0;
    extract += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  setCounters(state, totalBytes());
  state.counters["vs_parse"] = parse.count() > 0 ? double(extract.count()) / parse.count() : 0;
}

BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GumboParseNoErrors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseHTML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractVsParse)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
