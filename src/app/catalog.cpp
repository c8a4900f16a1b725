// The catalog screen's logic: the built-in shelves, listing a shelf page and its thumbnails in
// the background, the rows, one download at a time with live progress, and the screen's taps.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "catalog/archive.h"
#include "catalog/xkcd.h"
#include "feeds/parse.h"
#include "img/codec.h"
#include "ui/frame.h"
#include "ui/geometry.h"
#include "ui/library.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kThumbBytes = 12 << 20;
constexpr int64_t kThumbW = 110, kThumbH = 150;
// Past this many thumbnails in memory, the table starts afresh when a listing arrives.
constexpr size_t kMaxThumbs = 60;
// A download redraws its row every this many steps, and at its last.
constexpr int64_t kRedrawEvery = 8;
constexpr size_t kFailLength = 70;

// The Internet Archive's scans of one early newspaper strip: its 1905–1914 and 1924–1927 runs.
constexpr const char* kStripRuns[] = {"littlenemo1905-1914", "littlenemo1924-1927"};
constexpr const char* kBlackJackAuthor = "Shuho Sato";

// captioner is one client's private renderer for captions, made when the first page needs one:
// a listing never composes and should not pay for the faces.
struct captioner {
  std::mutex mu;
  std::optional<ui::Renderer> r;
};

}  // namespace

std::vector<std::shared_ptr<const catalog::Shelf>> builtinShelves(const std::string& xkcdBase,
                                                                  const std::string& archiveBase) {
  auto xkcd = std::make_shared<catalog::XKCD>();
  if (!xkcdBase.empty()) xkcd->Base = xkcdBase;
  auto archive = [&](std::string label, std::string query, std::string credit, bool ltr) {
    auto a = std::make_shared<catalog::Archive>();
    a->Label = std::move(label);
    if (!archiveBase.empty()) a->Base = archiveBase;
    a->Query = std::move(query);
    a->Credit = std::move(credit);
    a->LTR = ltr;
    return a;
  };
  std::string strips = std::string("identifier:(") + kStripRuns[0] + " OR " + kStripRuns[1] +
                       ") OR (date:[1880-01-01 TO 1928-12-31] AND subject:(\"comic strips\" OR "
                       "\"comic books, strips, etc\" OR \"comic strips -- united states\") AND "
                       "NOT collection:inlibrary)";
  return {
      xkcd,
      archive("CLASSIC STRIPS", strips,
              "Published before 1929 · public domain · via the Internet Archive", true),
      archive("GOLDEN-AGE COMICS",
              "collection:(fawcett-comics OR ace-comics) AND NOT title:(\"dennis the menace\")",
              "Public domain · via the Internet Archive", true),
      archive("BLACK JACK NI YOROSHIKU",
              "title:(\"give my regards to black jack\" OR \"say hello to black jack\" OR "
              "\"black jack ni yoroshiku\" OR \"ブラックジャックによろしく\")",
              std::string("Give My Regards to Black Jack · ") + kBlackJackAuthor +
                  " · Manga on Web · free to reuse with credit",
              false),
  };
}

catalog::Client App::catClient() const {
  catalog::Client c;
  c.HTTP = cfg.Client;
  c.UserAgent = kUserAgent;
  auto cap = std::make_shared<captioner>();
  c.Compose = [cap](const img::RGBA& pic, std::string_view heading, std::string_view note) {
    std::lock_guard lk(cap->mu);
    if (!cap->r) cap->r = ui::NewRenderer();
    return ui::Captioned(*cap->r, pic, heading, note);
  };
  c.ComposeSize = [](int w, int h) { return ui::CaptionedStrip(w, h); };
  return c;
}

bool App::inLibrary(const catalog::Item& item) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(fs::path(libDir()) / catalog::Dir(item), ec));
}

std::vector<ui::CatRow> App::catRows() const {
  std::vector<ui::CatRow> rows;
  rows.reserve(l.items.size());
  for (const auto& item : l.items) {
    ui::CatRow row;
    row.Title = item.Title;
    row.Sub = item.Sub;
    if (item.Count > 0) {
      if (!row.Sub.empty()) row.Sub += "  ·  ";
      row.Sub += fmt::format("{} pages", item.Count);
    }
    if (auto it = l.dl.find(item.ID); it != l.dl.end() && !it->second.empty()) {
      row.State = it->second;
      row.Busy = l.busy.contains(item.ID);
    } else {
      row.State = inLibrary(item) ? "IN YOUR LIBRARY" : "TAP TO DOWNLOAD";
    }
    if (auto it = l.thumbs.find(item.Thumb); it != l.thumbs.end()) row.Thumb = it->second;
    rows.push_back(std::move(row));
  }
  return rows;
}

void App::drawCatalog() {
  std::vector<std::string> names;
  for (const auto& s : shelves()) names.push_back(s->Name());
  std::vector<ui::CatRow> rows = catRows();
  auto [frame, lay] = ui::Catalog(r, names, l.shelf, rows, l.catPage, l.catPages, l.catMsg);
  l.catLay = std::move(lay);
  d->Present(frame);
}

void App::loadCatalog() {
  if (l.catCtx) loadCatalog(*l.catCtx);
}

void App::loadCatalog(const base::Context& ctx) {
  l.catCtx = ctx;
  const auto& all = shelves();
  if (all.empty()) return;
  l.shelf = std::clamp<int64_t>(l.shelf, 0, int64_t(all.size()) - 1);
  int64_t shelfIdx = l.shelf, page = l.catPage;
  // The page size is that of the layout showing now; a rotation before the listing arrives
  // changes it, and the listing is then dropped.
  int64_t size = catalog::PageSize.load();
  uint64_t gen = ++l.catGen;
  l.items.clear();
  l.catMsg = "Loading the list...";
  if (mode == "catalog") drawCatalog();
  auto shelf = all[size_t(shelfIdx)];
  catalog::Client c = catClient();
  wg.Add();
  std::thread([this, ctx, shelf, shelfIdx, page, size, gen, c] {
    listTask(ctx, shelf, shelfIdx, page, size, gen, c);
    wg.Done();
  }).detach();
}

void App::listTask(const base::Context& ctx, std::shared_ptr<const catalog::Shelf> shelf,
                   int64_t shelfIdx, int64_t page, int64_t size, uint64_t gen, catalog::Client c) {
  auto got = shelf->List(ctx, c, page);
  // current tells whether the screen still wants what this task lists.
  auto current = [&] {
    return gen == l.catGen && shelfIdx == l.shelf && page == l.catPage &&
           size == catalog::PageSize.load();
  };
  std::vector<std::string> urls;
  {
    std::lock_guard lk(mu);
    if (!current()) return;
    if (got) {
      l.items = std::move(got->Items);
      l.catPages = got->Pages;
      l.catMsg.clear();
    } else {
      l.items.clear();
      l.catPages = 0;
      // The network is to blame only when the service did not answer.
      const base::Error& e = got.error();
      l.catMsg = net::Answered(e) ? "This shelf could not be loaded (" + net::Outcome(e) +
                                        "). Tap its name to try again."
                                  : "This shelf could not be loaded (" + e.msg +
                                        "). Check Wi-Fi and tap its name to try again.";
    }
    if (mode == "catalog") drawCatalog();
    if (l.thumbs.size() > kMaxThumbs) l.thumbs.clear();
    for (const auto& item : l.items)
      if (!item.Thumb.empty()) urls.push_back(item.Thumb);
  }
  // One after another, after the rows are on screen.
  bool stored = false;
  for (const auto& url : urls) {
    {
      std::lock_guard lk(mu);
      if (!current()) break;
      if (l.thumbs.contains(url)) continue;
    }
    if (ctx.Done()) break;
    ui::Picture p = thumb(ctx, url);
    if (!p) continue;
    std::lock_guard lk(mu);
    l.thumbs[url] = std::move(p);
    stored = true;
  }
  if (!stored) return;
  std::lock_guard lk(mu);
  if (mode == "catalog" && current()) drawCatalog();
}

ui::Picture App::thumb(const base::Context& ctx, const std::string& url) const {
  auto res = net::Get(ctx, cfg.Client, url, kThumbBytes, {{"User-Agent", kUserAgent}});
  if (!res) return nullptr;
  auto hdr = img::Sniff(res->Body);
  if (!hdr || int64_t(hdr->w) * hdr->h > catalog::kMaxPixels) return nullptr;
  auto p = img::DecodeAtLeast(res->Body, int(kThumbW), int(kThumbH));
  if (!p) return nullptr;
  return toRGBA(ui::Fit(*p, p->Rect(), kThumbW, kThumbH));
}

void App::download(const base::Context& ctx, const catalog::Item& item) {
  if (l.active) return;
  const auto& all = shelves();
  if (l.shelf < 0 || l.shelf >= int64_t(all.size())) return;
  auto shelf = all[size_t(l.shelf)];
  l.active = true;
  l.dl[item.ID] = "STARTING...";
  l.busy.insert(item.ID);
  drawCatalog();
  catalog::Client c = catClient();
  wg.Add();
  std::thread([this, ctx, shelf, c, lib = libDir(), item] {
    const std::string& id = item.ID;
    // Called by the downloader with its own mutex held, which comes before mu.
    auto progress = [this, &id](int64_t done, int64_t total, std::string_view unit) {
      std::lock_guard lk(mu);
      l.dl[id] = total > 0 ? fmt::format("DOWNLOADING {} / {} {}", done, total, unit)
                           : fmt::format("DOWNLOADING {} {}", done, unit);
      if (mode == "catalog" && (done % kRedrawEvery == 0 || done == total)) drawCatalog();
    };
    auto got = c.Download(ctx, *shelf, lib, progress, item);
    {
      std::lock_guard lk(mu);
      l.active = false;
      l.busy.erase(id);
      l.dl.erase(id);
      if (!got) l.dl[id] = "FAILED: " + feeds::Shorten(got.error().msg, kFailLength);
      scan();
      if (mode == "catalog") {
        drawCatalog();
      } else if (onList() && tab == 2) {
        draw();
      }
    }
    wg.Done();
  }).detach();
}

void App::resetCatalog() {
  l.items.clear();
  l.catPage = 0;
  l.catPages = 0;
  l.catGen++;
  // Showing, the catalog lists its shelf again at once rather than sit empty.
  if (mode == "catalog") loadCatalog();
}

void App::tapCatalog(const base::Context& ctx, int64_t x, int64_t y) {
  l.catCtx = ctx;
  if (l.catLay.Back.In(x, y)) {
    mode.clear();
    scan();
    draw();
    turned();
    return;
  }
  if (l.catLay.Prev.In(x, y) && l.catPage >= 1) {
    l.catPage--;
    return loadCatalog(ctx);
  }
  if (l.catLay.Next.In(x, y) && l.catPage < l.catPages - 1) {
    l.catPage++;
    return loadCatalog(ctx);
  }
  for (size_t i = 0; i < l.catLay.Shelves.size(); i++) {
    if (!l.catLay.Shelves[i].In(x, y)) continue;
    // The current shelf's tab too: that is how a failed listing is tried again.
    l.shelf = int64_t(i);
    l.catPage = 0;
    l.catPages = 0;
    return loadCatalog(ctx);
  }
  for (size_t i = 0; i < l.catLay.Rows.size(); i++) {
    if (!l.catLay.Rows[i].In(x, y)) continue;
    if (i >= l.items.size()) return;
    catalog::Item item = l.items[i];
    if (inLibrary(item)) return;
    return download(ctx, item);
  }
}

}  // namespace app
