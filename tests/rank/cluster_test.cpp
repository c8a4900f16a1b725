// The word-index clustering against comparing every pair: the same clusters and the same brief, on
// generated item sets dense with shared words and on items of real feeds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "feeds/parse.h"
#include "rank/top.h"

namespace rank {
namespace {

namespace fs = std::filesystem;

const base::Time kNow = base::FromUnix(1715000000);
const base::Duration kMaxAge = std::chrono::hours(120);
const std::vector<std::string> kOrder = {"s0", "s1", "s2", "s3", "s4", "s5"};

struct Generated {
  const char* name;
  unsigned seed;
  int items;
  int vocab;       // distinct words to draw from: fewer means more chance overlaps
  int titleMax;    // words per title, 0 to titleMax
  int summaryMax;  // words per summary, 0 to summaryMax
};

std::vector<feeds::Item> generate(const Generated& g) {
  std::mt19937 rng(g.seed);
  auto words = [&](int n) {
    std::string s;
    // Some words repeat, some are stop words or fold to the same word, so that the token sets
    // come out smaller than the words drawn.
    for (int i = 0; i < n; i++) {
      int w = int(rng() % unsigned(g.vocab));
      s += (w % 17 == 0 ? "the" : "w" + std::to_string(w) + (w % 5 == 0 ? "xs" : "x")) + " ";
    }
    return s;
  };
  std::vector<feeds::Item> out;
  for (int i = 0; i < g.items; i++) {
    feeds::Item it;
    it.Source = "s" + std::to_string(rng() % 7);  // s6 is not in the order
    if (!out.empty() && rng() % 3 == 0) {
      // A retelling: part of an earlier title, and maybe its title in the summary only.
      const feeds::Item& from = out[rng() % out.size()];
      std::string t = from.Title;
      it.Title = t.substr(0, t.size() * (rng() % 4 + 1) / 4) + words(int(rng() % 3));
      it.Summary = rng() % 2 ? from.Title + words(int(rng() % 5)) : words(g.summaryMax);
    } else {
      it.Title = words(int(rng() % unsigned(g.titleMax + 1)));
      it.Summary = words(int(rng() % unsigned(g.summaryMax + 1)));
    }
    it.Link = "http://x/" + std::to_string(rng() % unsigned(g.items * 4));
    it.Published = kNow.Add(-std::chrono::minutes(rng() % (130 * 60)));
    out.push_back(std::move(it));
  }
  return out;
}

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// realItems reads every feed of the corpus, each file a source of its own, and adds for every
// item a retelling by another source with the title's last word dropped.
std::vector<feeds::Item> realItems(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<feeds::Item> out;
  for (size_t f = 0; f < files.size(); f++) {
    auto got = feeds::Parse(readAll(files[f]), "s" + std::to_string(f % 7));
    if (!got) continue;
    for (feeds::Item& it : *got) {
      feeds::Item retold = it;
      retold.Source = "s" + std::to_string((f + 1) % 7);
      retold.Link += "#retold";
      retold.Title = retold.Title.substr(0, retold.Title.rfind(' '));
      out.push_back(std::move(it));
      out.push_back(std::move(retold));
    }
  }
  return out;
}

void expectSame(const std::vector<feeds::Item>& items) {
  Vocab vocab;
  std::vector<doc> docs;
  for (const feeds::Item& it : items) docs.push_back(makeDoc(it, vocab));
  std::vector<size_t> pairs = clusterPairs(docs);
  std::vector<size_t> words = clusterWords(docs);
  ASSERT_EQ(pairs, words);
  size_t merged = 0;
  for (size_t i = 0; i < pairs.size(); i++) merged += pairs[i] != i;
  EXPECT_GT(merged, 0u) << "no item joined another: the comparison tests little";
  int all = int(items.size());
  EXPECT_EQ(topOf(items, kOrder, kNow, kMaxAge, all, clusterPairs),
            topOf(items, kOrder, kNow, kMaxAge, all, clusterWords));
}

TEST(Cluster, WordIndexMatchesAllPairsOnGeneratedItems) {
  const Generated cases[] = {
      {"dense", 1, 600, 40, 8, 10},         {"short titles", 2, 600, 60, 4, 6},
      {"long titles", 3, 400, 200, 14, 30}, {"summary matches only", 4, 500, 30, 3, 25},
      {"sparse", 5, 1500, 3000, 9, 40},
  };
  for (const Generated& g : cases) {
    SCOPED_TRACE(g.name);
    expectSame(generate(g));
  }
}

TEST(Cluster, WordIndexMatchesAllPairsOnRealFeeds) {
  fs::path dir = PV_SOURCE_DIR "/../shared/realdata/feeds";
  if (!fs::is_directory(dir)) GTEST_SKIP() << "no real-world feeds at " << dir;
  std::vector<feeds::Item> items = realItems(dir);
  ASSERT_FALSE(items.empty());
  // Real items are undated or old as often as not; every one counts as fresh here.
  for (feeds::Item& it : items) it.Published = kNow;
  expectSame(items);
}

}  // namespace
}  // namespace rank
