// A full document page of body text, drawn with the glyph cache warm and cold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/renderer.h"

namespace {

const char* const kParagraphs[] = {
    "The publisher announced on Tuesday that the long-running fantasy series will return from its "
    "hiatus next spring, with a double-length chapter that picks up directly after the cliffhanger "
    "of the previous volume. The author thanked readers for their patience and said that the "
    "break had given the team time to plan the final arc in detail.",
    "According to the press release, the new volume will also include a short story about the "
    "childhood of the two rival swordsmen, first printed in a limited fan book that sold out "
    "within "
    "days. Retailers expect strong demand, and several have already opened pre-orders online.",
    "Meanwhile, the anime adaptation's second season has wrapped production. Its director, who "
    "joined the project halfway through the first season, described the new episodes as \"quieter, "
    "stranger and more personal\" and promised that the soundtrack would keep its distinctive jazz "
    "influences. A trailer is scheduled for the convention in July.",
    "Critics have praised the series for its careful pacing, its restrained colour palette in the "
    "special editions, and a cast of characters whose motives are rarely simple. Sales figures "
    "published last month put the total circulation above twelve million copies worldwide.",
    "Translators working on the English edition noted that many puns in the original dialogue "
    "required creative solutions; a glossary at the back of each volume explains the wordplay, "
    "the historical references and the regional dialects spoken by the villagers of the valley.",
};

std::vector<std::string> pageLines(const ui::Face& f) {
  std::vector<std::string> lines;
  for (int round = 0; lines.size() < 40; round++) {
    for (const char* p : kParagraphs) {
      for (auto& l : ui::wrap(f, p, ui::textW, 0)) lines.push_back(std::move(l));
    }
  }
  return lines;
}

// drawPage draws the wrapped lines down to pageBottom. The frame is painted white once, outside
// the measured loop: clearing 14 MB costs the same with or without cached glyphs.
int64_t drawPage(img::RGBA& frame, const ui::Face& f, const std::vector<std::string>& lines) {
  int64_t y = 260, glyphs = 0;
  for (const std::string& l : lines) {
    if (y + 62 > ui::pageBottom) break;
    ui::text(frame, f, ui::black, ui::textX, y + 62 * 3 / 4, l);
    glyphs += int64_t(l.size());
    y += 62;
  }
  benchmark::DoNotOptimize(frame.Pix());
  return glyphs;
}

img::RGBA whitePage() {
  img::RGBA frame(int(ui::screenW), int(ui::screenH));
  ui::fill(frame, 0, 0, ui::screenW, ui::screenH, ui::white);
  return frame;
}

// Warm: every glyph comes from the face's cache.
void BM_PageWarm(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const ui::Renderer r = ui::NewRenderer();
  const auto lines = pageLines(r.body);
  img::RGBA frame = whitePage();
  int64_t glyphs = drawPage(frame, r.body, lines);
  for (auto _ : state) glyphs = drawPage(frame, r.body, lines);
  state.counters["chars"] = double(glyphs);
}
BENCHMARK(BM_PageWarm)->Unit(benchmark::kMillisecond);

// Cold: every glyph drawn is rasterised anew by FreeType, as without a glyph cache.
void BM_PageCold(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const ui::Renderer r = ui::NewRenderer();
  const auto lines = pageLines(r.body);
  r.body.KeepGlyphs(false);
  img::RGBA frame = whitePage();
  int64_t glyphs = 0;
  for (auto _ : state) glyphs = drawPage(frame, r.body, lines);
  state.counters["chars"] = double(glyphs);
}
BENCHMARK(BM_PageCold)->Unit(benchmark::kMillisecond);

// A freshly made face: each distinct glyph is rasterised once, the repeats come from the cache,
// as on the first frame after start.
void BM_PageFreshFace(benchmark::State& state) {
  ui::Setup(1620, 2160);
  const ui::Library lib = ui::newLibrary();
  const ui::Renderer r = ui::NewRenderer();
  const auto lines = pageLines(r.body);
  img::RGBA frame = whitePage();
  int64_t glyphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const ui::Face f = ui::face(lib, ui::regularFont(), 41);
    state.ResumeTiming();
    glyphs = drawPage(frame, f, lines);
  }
  state.counters["chars"] = double(glyphs);
}
BENCHMARK(BM_PageFreshFace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
