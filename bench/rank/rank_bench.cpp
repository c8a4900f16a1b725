// Top over synthetic items: eight sources, stories told by several of them in different words.
// The yardstick is Top over 1000 items in the same run: 16 times the items should cost at most 32
// times as much. The all-pairs clustering is measured beside it for comparison.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include "rank/top.h"

namespace {

// A fixed instant serves both as the base of the items' dates and as the time given to topOf, so
// ages don't drift with the wall clock.
const base::Time kNow = base::FromUnix(1715000000);
const std::vector<std::string> kSources = {"ANN",        "Crunchyroll", "MAL",        "Otaku USA",
                                           "Comic Book", "Polygon",     "Siliconera", "Gematsu"};

// The fixed seed makes equal n give equal items, so both clusterings are timed on the same input.
std::vector<feeds::Item> items(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> vocab;
  for (int i = 0; i < 3000; i++) vocab.push_back("word" + std::to_string(i));
  // Every word is followed by a space, so more text can be appended to the result directly.
  auto pick = [&](int k) {
    std::string s;
    for (int i = 0; i < k; i++) s += vocab[rng() % vocab.size()] + " ";
    return s;
  };
  std::vector<feeds::Item> out;
  // About a third of the items retell an earlier item's story in partly shared words.
  std::vector<std::string> titles;
  for (int i = 0; i < n; i++) {
    feeds::Item it;
    it.Source = kSources[rng() % kSources.size()];
    // The empty check comes first because the modulo below needs at least one title. A retelling
    // keeps the 7 words of the earlier title and adds 2; it isn't stored, so retellings never
    // build on each other.
    if (!titles.empty() && rng() % 3 == 0) {
      it.Title = titles[rng() % titles.size()] + pick(2);
    } else {
      it.Title = pick(7);
      titles.push_back(it.Title);
    }
    // The closing sentence is the same everywhere, so unrelated items share words too.
    it.Summary = pick(40) + "The series returns with new episodes this spring.";
    it.Link = "https://" + it.Source + ".example/" + std::to_string(i);
    // Ages run from 0 to 7799 minutes, just under 130 hours, so some items are older than the 120
    // hours run() passes.
    it.Published = kNow.Add(-std::chrono::minutes(rng() % (130 * 60)));
    if (rng() % 2) it.Image = it.Link + ".jpg";
    out.push_back(std::move(it));
  }
  return out;
}

// Items are built before the timed loop; only the cluster function differs between the two
// benchmarks.
void run(benchmark::State& state, std::vector<size_t> (*cluster)(const std::vector<rank::doc>&)) {
  auto in = items(int(state.range(0)));
  size_t stories = 0;
  for (auto _ : state) {
    auto got = rank::topOf(in, kSources, kNow, std::chrono::hours(120), 25, cluster);
    stories = got.size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["stories"] = double(stories);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Top(benchmark::State& state) { run(state, rank::clusterWords); }
void BM_TopAllPairs(benchmark::State& state) { run(state, rank::clusterPairs); }

// main() looks up its baseline under the suffix "/1000", so that size has to stay.
BENCHMARK(BM_Top)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopAllPairs)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

struct Reporter : benchmark::ConsoleReporter {
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      // Aggregates such as means are skipped; a repeated run overwrites the earlier time.
      if (r.run_type == Run::RT_Iteration) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Reporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\n%-24s %10s %10s %8s %6s\n", "", "ms", "1k items", "ratio", "goal");
  for (const char* name : {"BM_Top", "BM_TopAllPairs"}) {
    std::string base = std::string(name) + "/1000";
    for (const char* n : {"/4000", "/16000"}) {
      std::string big = std::string(name) + n;
      // A filtered-out run leaves no entry, and indexing the map would insert 0 as divisor.
      if (!rep.ms.count(base) || !rep.ms.count(big)) continue;
      double m = rep.ms[big], y = rep.ms[base], ratio = m / y;
      // With 5 ms at 1000 items, 160 ms at 16000 gives 32.0x and still passes.
      bool goal = std::string(name) == "BM_Top" && std::string(n) == "/16000";
      std::printf("%-24s %10.2f %10.2f %7.1fx %6s %s\n", big.c_str(), m, y, ratio,
                  goal ? "32x" : "", goal ? (ratio <= 32 ? "ok" : "MISSED") : "");
    }
  }
  benchmark::Shutdown();
  return 0;
}
