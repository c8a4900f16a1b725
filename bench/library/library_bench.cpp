// Opening books: a 300-page archive of scanned-size pages shown at page 1 against decoding one
// such page alone, and the shelf's covers made at reduced size against full-size decoding.
// The books are written at start into a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "img/codec.h"
#include "img/scale.h"
#include "library/library.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPageW = 1800, kPageH = 2700;
constexpr int kPages = 300, kBooks = 200;
constexpr int kCoverW = 290, kCoverH = 390;

// comicPage draws a page of bordered panels with shaded shapes and balloons of lettering-like
// blocks; seed varies the layout.
img::RGBA comicPage(unsigned seed) {
  img::RGBA p = img::RGBA::Uninit(kPageW, kPageH);
  p.Fill(p.Rect(), {255, 255, 255, 255});
  std::mt19937 rng(seed);
  auto uni = [&](int a, int b) { return std::uniform_int_distribution<>(a, b)(rng); };
  const int m = 90, gap = 40, pw = (kPageW - 2 * m - gap) / 2, ph = (kPageH - 2 * m - 2 * gap) / 3;
  for (int row = 0; row < 3; row++) {
    for (int col = 0; col < 2; col++) {
      int x0 = m + col * (pw + gap), y0 = m + row * (ph + gap), x1 = x0 + pw, y1 = y0 + ph;
      p.Fill({x0, y0, x1, y1}, {0, 0, 0, 255});
      p.Fill({x0 + 6, y0 + 6, x1 - 6, y1 - 6}, {255, 255, 255, 255});
      for (int i = 0; i < 12; i++) {
        int sx = uni(x0 + 10, x1 - 120), sy = uni(y0 + 10, y1 - 120);
        auto g = uint8_t(uni(60, 200));
        p.Fill({sx, sy, sx + uni(20, 110), sy + uni(20, 110)}, {g, g, g, 255});
      }
      for (int y = y0 + 20; y < y1 - 20; y += 9)
        p.Fill({x1 - 90, y, x1 - 20, y + 2}, {0, 0, 0, 255});
      int bx = uni(x0 + 20, x1 - 320), by = uni(y0 + 20, y1 - 120);
      p.Fill({bx, by, bx + 300, by + 100}, {250, 250, 250, 255});
      for (int l = 0; l < 3; l++)
        for (int k = 0; k < 13; k++)
          p.Fill({bx + 12 + k * 21, by + 12 + l * 28, bx + 26 + k * 21, by + 30 + l * 28},
                 {20, 20, 20, 255});
    }
  }
  return p;
}

// fitCover shrinks p into the cover box keeping its proportions, as the shelf's covers are made.
img::RGBA fitCover(const img::RGBA& p) {
  int64_t w = kCoverW, h = int64_t(p.H()) * kCoverW / p.W();
  if (h > kCoverH) w = int64_t(p.W()) * kCoverH / p.H(), h = kCoverH;
  img::RGBA out = img::RGBA::Uninit(int(std::max<int64_t>(w, 1)), int(std::max<int64_t>(h, 1)));
  img::ScaleCatmullRom(out, out.Rect(), p, p.Rect());
  return out;
}

// comicInfo is a ComicInfo.xml as comic tools write it, with its list of pages.
std::string comicInfo(int pages) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ComicInfo "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
      "  <Title>The Long Way Round</Title>\n  <Series>Sky Couriers</Series>\n"
      "  <Number>2</Number>\n  <Volume>2</Volume>\n  <Writer>A. Writer</Writer>\n"
      "  <Penciller>B. Artist</Penciller>\n  <Manga>No</Manga>\n"
      "  <Summary>Two couriers cross the sky with a parcel nobody should open.</Summary>\n"
      "  <PageCount>" +
      std::to_string(pages) + "</PageCount>\n  <Pages>\n";
  for (int i = 0; i < pages; i++) {
    x += "    <Page Image=\"" + std::to_string(i) +
         "\" ImageSize=\"812345\" ImageWidth=\"1800\" ImageHeight=\"2700\" />\n";
  }
  return x + "  </Pages>\n</ComicInfo>\n";
}

void writeZip(const std::string& path, const std::vector<const std::string*>& pages,
              const std::string* info = nullptr) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) std::abort();
  char name[32];
  for (size_t i = 0; i < pages.size(); i++) {
    std::snprintf(name, sizeof name, "pages/%04zu.jpg", i + 1);
    zip_source_t* s = zip_source_buffer(z, pages[i]->data(), pages[i]->size(), 0);
    zip_int64_t k = zip_file_add(z, name, s, 0);
    // Comic archives usually store their JPEGs, which deflate cannot shrink.
    zip_set_file_compression(z, zip_uint64_t(k), ZIP_CM_STORE, 0);
  }
  if (info) {
    zip_source_t* s = zip_source_buffer(z, info->data(), info->size(), 0);
    if (zip_file_add(z, "ComicInfo.xml", s, 0) < 0) std::abort();
  }
  if (zip_close(z) != 0) std::abort();
}

struct Fixture {
  std::string dir;
  std::vector<std::string> jpegs;  // a few distinct pages, reused
  library::Book big;
  std::vector<library::Book> shelf;
  std::string info = comicInfo(kPages);
  std::string plainDir, infoDir;  // a library of the 300-page book without, and with, ComicInfo

  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "pvbench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    for (unsigned s = 0; s < 4; s++) jpegs.push_back(*img::EncodeJPEG(comicPage(s), 85));
    std::vector<const std::string*> pages;
    for (int i = 0; i < kPages; i++) pages.push_back(&jpegs[size_t(i) % jpegs.size()]);
    big = {"big.cbz", dir + "/big.cbz", true, "big", {}};
    writeZip(big.Path, pages);
    plainDir = dir + "/plain";
    infoDir = dir + "/info";
    fs::create_directories(plainDir);
    fs::create_directories(infoDir);
    fs::copy_file(big.Path, plainDir + "/Vol 2.cbz");
    writeZip(infoDir + "/Vol 2.cbz", pages, &info);
    static const std::string tiny = *img::EncodeJPEG(img::RGBA(60, 90), 85);
    for (int b = 0; b < kBooks; b++) {
      std::string id = "shelf/book " + std::to_string(b) + ".cbz";
      fs::create_directories(dir + "/shelf");
      writeZip(dir + "/" + id, {&jpegs[size_t(b) % jpegs.size()], &tiny, &tiny});
      shelf.push_back({id, dir + "/" + id, true, id, {}});
    }
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DecodeOnePage(benchmark::State& state) {
  const std::string& jpeg = fixture().jpegs[0];
  for (auto _ : state) {
    auto p = img::Decode(jpeg);
    if (!p) state.SkipWithError(p.error().msg.c_str());
    benchmark::DoNotOptimize(p);
  }
  state.counters["page_kB"] = double(jpeg.size()) / 1024;
}
BENCHMARK(BM_DecodeOnePage)->Unit(benchmark::kMillisecond);

// Open only: the archive's directory and the sorted page list, no page read.
void BM_Open300(benchmark::State& state) {
  for (auto _ : state) {
    auto r = library::Open(fixture().big);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    benchmark::DoNotOptimize(r->Pages());
    r->Close();
  }
}
BENCHMARK(BM_Open300)->Unit(benchmark::kMillisecond);

// The shelf's scan of a library holding only the 300-page book, without and with a
// ComicInfo.xml of 300 page entries: what reading the metadata adds to each archive.
void scanOne(benchmark::State& state, const std::string& dir) {
  for (auto _ : state) {
    auto books = library::Scan(dir);
    if (books.size() != 1) state.SkipWithError("no book");
    benchmark::DoNotOptimize(books);
  }
}
void BM_Scan300Plain(benchmark::State& state) { scanOne(state, fixture().plainDir); }
void BM_Scan300ComicInfo(benchmark::State& state) { scanOne(state, fixture().infoDir); }
BENCHMARK(BM_Scan300Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan300ComicInfo)->Unit(benchmark::kMillisecond);

// The shelf of 200 small archives without ComicInfo.xml: the whole scan.
void BM_ScanShelf200(benchmark::State& state) {
  for (auto _ : state) {
    auto books = library::Scan(fixture().dir + "/shelf");
    if (books.size() != size_t(kBooks)) state.SkipWithError("books missing");
    benchmark::DoNotOptimize(books);
  }
}
BENCHMARK(BM_ScanShelf200)->Unit(benchmark::kMillisecond);

// The parse alone.
void BM_ParseComicInfo300(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(library::ParseComicInfo(fixture().info));
  state.counters["xml_kB"] = double(fixture().info.size()) / 1024;
}
BENCHMARK(BM_ParseComicInfo300)->Unit(benchmark::kMillisecond);

void BM_Open300ShowPage1(benchmark::State& state) {
  for (auto _ : state) {
    auto r = library::Open(fixture().big);
    if (!r) state.SkipWithError(r.error().msg.c_str());
    auto p = r->Page(0);
    if (!p) state.SkipWithError(p.error().msg.c_str());
    benchmark::DoNotOptimize(p);
    r->Close();
  }
}
BENCHMARK(BM_Open300ShowPage1)->Unit(benchmark::kMillisecond);

// The shelf's cover task: open each book, decode page 1, fit it to the cover box, close.
void covers(benchmark::State& state, bool reduced) {
  for (auto _ : state) {
    for (const auto& b : fixture().shelf) {
      auto r = library::Open(b);
      if (!r) state.SkipWithError(r.error().msg.c_str());
      auto p = reduced ? r->PageAtLeast(0, kCoverW, kCoverH) : r->Page(0);
      if (!p) state.SkipWithError(p.error().msg.c_str());
      img::RGBA cover = fitCover(*p);
      benchmark::DoNotOptimize(cover);
      r->Close();
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBooks);
}
void BM_CoversReduced(benchmark::State& state) { covers(state, true); }
void BM_CoversFullSize(benchmark::State& state) { covers(state, false); }
BENCHMARK(BM_CoversReduced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoversFullSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
