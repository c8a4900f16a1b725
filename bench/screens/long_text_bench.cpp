// Redraws of the screens that show outside titles, with words of 64 KiB and 256 KiB and no
// space in them: in one item of the page (range 1 = 1) or in every item (range 1 = 0).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/geometry.h"
#include "ui/home.h"
#include "ui/library.h"

namespace {

// longWord is n bytes of letters whose neighbours kern ("AV", "To", "Wa").
std::string longWord(int64_t n) {
  const std::string unit = "AVAToWaYeLTavPy";
  std::string s;
  s.reserve(size_t(n));
  while (int64_t(s.size()) < n) s += unit;
  s.resize(size_t(n));
  return s;
}

ui::Renderer& renderer() {
  static ui::Renderer* r = new ui::Renderer(ui::NewRenderer());
  return *r;
}

bool hostile(const benchmark::State& state, int64_t i) { return state.range(1) == 0 || i == 0; }

void BM_LibraryLongTitle(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const std::string word = longWord(state.range(0));
  ui::ListArgs a;
  a.tab = 2;
  for (int64_t i = 0; i < ui::gridPerPage; i++) {
    a.cells.push_back(
        {hostile(state, i) ? word : "Volume " + std::to_string(i + 1) + " of the series",
         "page 3 of 40", nullptr});
  }
  for (auto _ : state) {
    auto frame = ui::List(renderer(), a);
    benchmark::DoNotOptimize(frame.first.Pix());
  }
}

void BM_ReleasesLongTitle(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const std::string word = longWord(state.range(0));
  ui::ListArgs a;
  a.tab = 1;
  a.now = base::FromCivil({2024, 7, 3, 10, 30, 0, 0, 0}, 7200);
  for (int64_t i = 0; i < ui::relPerPage; i++) {
    releases::Release rel;
    rel.Title = hostile(state, i) ? word : "A long-running series " + std::to_string(i + 1);
    rel.Chapter = "12";
    rel.Groups = {hostile(state, i) ? word : "Scanlation group"};
    a.releases.push_back(std::move(rel));
  }
  for (auto _ : state) {
    auto frame = ui::List(renderer(), a);
    benchmark::DoNotOptimize(frame.first.Pix());
  }
}

void BM_CatalogLongTitle(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const std::string word = longWord(state.range(0));
  const std::vector<std::string> shelves = {"XKCD", "COMIC BOOKS"};
  std::vector<ui::CatRow> rows;
  for (int64_t i = 0; i < ui::catPerPage; i++) {
    const bool h = hostile(state, i);
    rows.push_back({h ? word : "Public-domain comic " + std::to_string(i + 1),
                    h ? word : "An author · 1950", "TAP TO DOWNLOAD", false, nullptr});
  }
  for (auto _ : state) {
    auto frame = ui::Catalog(renderer(), shelves, 0, rows, 0, 3, "");
    benchmark::DoNotOptimize(frame.first.Pix());
  }
}

// kanjiWord is n bytes of ideographs, each page's cells with others: Japanese titles have no
// spaces, and every distinct glyph of the fallback font is one more to rasterise.
std::string kanjiWord(int64_t n, int64_t from) {
  std::string s;
  for (char32_t c = char32_t(0x4E00 + from); int64_t(s.size()) + 3 <= n; c++) {
    if (c > 0x9FA0) c = 0x4E00;
    base::AppendRune(s, c);
  }
  return s;
}

void BM_LibraryKanjiTitles(benchmark::State& state) {
  ui::Setup(1620, 2160);
  ui::ListArgs a;
  a.tab = 2;
  for (int64_t i = 0; i < ui::gridPerPage; i++) {
    a.cells.push_back({kanjiWord(state.range(0), 3000 * i), "page 3 of 40", nullptr});
  }
  for (auto _ : state) {
    auto frame = ui::List(renderer(), a);
    benchmark::DoNotOptimize(frame.first.Pix());
  }
}

// A strip page whose heading and hover text are one long word each.
void BM_CaptionLongNote(benchmark::State& state) {
  const std::string word = longWord(state.range(0));
  const img::RGBA strip(600, 400);
  for (auto _ : state) {
    img::RGBA page = ui::Captioned(renderer(), strip, word, word);
    benchmark::DoNotOptimize(page.Pix());
  }
}

const std::vector<int64_t> kSizes = {64 << 10, 256 << 10};

BENCHMARK(BM_LibraryLongTitle)->ArgsProduct({kSizes, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReleasesLongTitle)->ArgsProduct({kSizes, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogLongTitle)->ArgsProduct({kSizes, {1, 0}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryKanjiTitles)->Arg(64 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptionLongNote)->ArgsProduct({kSizes, {1}})->Unit(benchmark::kMillisecond);

}  // namespace
