// Drawing whole screens, warm, against the cost of converting one frame to the panel's RGB565.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/doc.h"
#include "ui/home.h"

namespace {

const std::string kSummary =
    "The studio behind the adaptation shared a first visual and the main cast, with the broadcast "
    "planned for next spring on a national network and streaming worldwide soon after.";
const std::string kBody =
    "Publishers announced the new volumes on Monday, and the first printing sold out within hours "
    "in most shops across the country, according to the distributor, who expects a second "
    "printing before the end of the month.";

// The channels stay within a byte: at 270 by 180, red runs from 60 to 60 + 150 * 269 / 270 = 209
// and green from 90 to 90 + 100 * 179 / 180 = 189.
ui::Picture madePicture(int w, int h) {
  auto p = std::make_shared<img::RGBA>(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      p->Set(x, y, {uint8_t(60 + 150 * x / w), uint8_t(90 + 100 * y / h), 170, 255});
    }
  }
  return p;
}

// Built on the first call and never freed, so the benchmarks that draw share one renderer and
// whatever it has cached by then. Load ignores the address and the size asked for and hands back
// the same picture, which keeps network and disk out of the timings.
ui::Renderer& renderer() {
  static ui::Renderer* r = [] {
    auto* r = new ui::Renderer(ui::NewRenderer());
    r->Load = [pic = madePicture(270, 180)](const std::string&, int64_t, int64_t) { return pic; };
    return r;
  }();
  return *r;
}

ui::ListArgs newsArgs() {
  ui::ListArgs a;
  // A fixed clock, two hours ahead of UTC, keeps ages and dates the same from run to run, so every
  // run draws the same frame.
  a.now = base::FromCivil({2024, 7, 3, 10, 30, 0, 0, 0}, 7200);
  a.updated = a.now.Add(-std::chrono::minutes(42));
  a.sources = 8;
  a.status = "8 of 8 sites updated";
  for (int i = 0; i < 25; i++) {
    rank::Story s;
    s.Title = "Volume " + std::to_string(i + 1) +
              " of the long-running series gets an anime adaptation announced at the festival";
    s.Summary = kSummary;
    s.Refs = {{"Anime News Network", "https://a.example/" + std::to_string(i)},
              {"Crunchyroll News", "https://c.example/" + std::to_string(i)}};
    s.Published = a.now.Add(-std::chrono::hours(i + 1));
    s.Thumb = "https://img.example/" + std::to_string(i) + ".jpg";
    // Even indices get a body, 0 to 24, so 13 of the 25 stories have saved text and 12 do not.
    if (i % 2 == 0) s.Body = {{false, "", kBody}};
    a.stories.push_back(std::move(s));
  }
  return a;
}

void BM_NewsFrame(benchmark::State& state) {
  ui::Setup(1620, 2160);
  ui::Renderer& r = renderer();
  const ui::ListArgs a = newsArgs();
  List(r, a);  // warm: thumbnails made, glyphs rasterised
  for (auto _ : state) {
    auto frame = List(r, a);
    // Handing the pixels to DoNotOptimize keeps the compiler from treating the drawn frame as
    // unused.
    benchmark::DoNotOptimize(frame.first.Pix());
  }
}
BENCHMARK(BM_NewsFrame)->Unit(benchmark::kMillisecond);

// The parts of a news frame: measuring every story of the brief, and the blank frame itself.
void BM_NewsMeasure(benchmark::State& state) {
  ui::Setup(1620, 2160);
  ui::Renderer& r = renderer();
  const ui::ListArgs a = newsArgs();
  // One untimed draw warms the shared renderer, so the result does not depend on BM_NewsFrame
  // having run first, as when a filter picks this benchmark alone.
  List(r, a);
  const auto [x0, x1] = ui::column(0);
  for (auto _ : state) {
    for (const rank::Story& s : a.stories) benchmark::DoNotOptimize(ui::geom(r, x0, x1, s));
  }
}
BENCHMARK(BM_NewsMeasure)->Unit(benchmark::kMillisecond);

void BM_BlankFrame(benchmark::State& state) {
  for (auto _ : state) {
    // The pixels start unset, so an iteration pays for the allocation and a single fill, not for
    // clearing the memory twice.
    img::RGBA frame = img::RGBA::Uninit(1620, 2160);
    ui::fill(frame, 0, 0, 1620, 2160, ui::white);
    benchmark::DoNotOptimize(frame.Pix());
    // Makes the compiler assume the pixels are read here; otherwise it could drop the stores of
    // the fill.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BlankFrame)->Unit(benchmark::kMillisecond);

void BM_DocumentPage(benchmark::State& state) {
  ui::Setup(1620, 2160);
  ui::Renderer& r = renderer();
  std::vector<article::Block> blocks(40, article::Block{false, "", kBody});
  const ui::Doc d = ui::NewDoc(r, "New volumes sell out on their first day", "Anime News Network",
                               "By A. Writer", blocks, "");
  // An untimed draw of the same page, so that the loop measures repeat draws and not first-time
  // glyph work.
  ui::Article(r, d, 1);
  for (auto _ : state) {
    img::RGBA frame = ui::Article(r, d, 1);
    benchmark::DoNotOptimize(frame.Pix());
  }
}
BENCHMARK(BM_DocumentPage)->Unit(benchmark::kMillisecond);

// The yardstick: one plain pass over a whole frame turning RGBA into RGB565, once as the compiler
// vectorises it and once kept scalar.
void convertScalar(const img::RGBA& frame, uint16_t* o)
    __attribute__((optimize("no-tree-vectorize")));
// Keeps the top 5, 6 and 5 bits of red, green and blue and skips alpha: {255, 128, 64} becomes 31
// << 11 | 32 << 5 | 8 = 0xFC08. Rows are fetched one by one through Row, while the output is
// packed without gaps, so o must have room for W * H values.
void convertScalar(const img::RGBA& frame, uint16_t* o) {
  for (int y = 0; y < frame.H(); y++) {
    const uint8_t* p = frame.Row(y);
    for (int x = 0; x < frame.W(); x++, p += 4) {
      *o++ = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
    }
  }
}

void BM_RGB565FrameScalar(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const img::RGBA frame = List(renderer(), newsArgs()).first;
  // Allocated once outside the loop, so that only the conversion is timed.
  std::vector<uint16_t> out(size_t(frame.W()) * size_t(frame.H()));
  for (auto _ : state) {
    convertScalar(frame, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RGB565FrameScalar)->Unit(benchmark::kMillisecond);

void BM_RGB565Frame(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const img::RGBA frame = List(renderer(), newsArgs()).first;
  std::vector<uint16_t> out(size_t(frame.W()) * size_t(frame.H()));
  for (auto _ : state) {
    // Reset on each iteration: the inner loops advance o by W * H, and a second pass without this
    // would write past the end of out.
    uint16_t* o = out.data();
    for (int y = 0; y < frame.H(); y++) {
      const uint8_t* p = frame.Row(y);
      for (int x = 0; x < frame.W(); x++, p += 4) {
        *o++ = uint16_t((p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3);
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RGB565Frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
