// Top over synthetic items: eight sources, stories told by several of them in different words.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "rank/top.h"

namespace {

// A fixed present keeps the items' ages independent of the clock.
const base::Time kNow = base::FromUnix(1715000000);
const std::vector<std::string> kSources = {"ANN",        "Crunchyroll", "MAL",        "Otaku USA",
                                           "Comic Book", "Polygon",     "Siliconera", "Gematsu"};

std::vector<feeds::Item> items(int n) {
  std::mt19937 rng(42);
  std::vector<std::string> vocab;
  for (int i = 0; i < 3000; i++) vocab.push_back("word" + std::to_string(i));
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
    // Only original titles are stored, so a retelling is always an original's seven words plus two
    // new ones, never a retelling of a retelling. The first item finds the list empty and is an
    // original.
    if (!titles.empty() && rng() % 3 == 0) {
      it.Title = titles[rng() % titles.size()] + pick(2);
    } else {
      it.Title = pick(7);
      titles.push_back(it.Title);
    }
    it.Summary = pick(40) + "The series returns with new episodes this spring.";
    it.Link = "https://" + it.Source + ".example/" + std::to_string(i);
    // Ages run from 0 to 7799 minutes, just under 130 hours, so about one item in thirteen is
    // older than the 120 hours BM_Top passes.
    it.Published = kNow.Add(-std::chrono::minutes(rng() % (130 * 60)));
    if (rng() % 2) it.Image = it.Link + ".jpg";
    out.push_back(std::move(it));
  }
  return out;
}

void BM_Top(benchmark::State& state) {
  // The items are built before the loop and reused, so generating them is not timed.
  auto in = items(int(state.range(0)));
  size_t stories = 0;
  for (auto _ : state) {
    auto got = rank::Top(in, kSources, kNow, std::chrono::hours(120), 25);
    stories = got.size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["stories"] = double(stories);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The second size is five times the first, which shows how the cost grows with the number of
// items.
BENCHMARK(BM_Top)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
