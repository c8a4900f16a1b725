/*
 * Turns a configuration into a running App, restores the last brief from disk, and composes the
 * frame for whichever screen is showing. New fills in defaults and wires the renderer's picture
 * loader to the App; Start then cleans up leftovers, loads brief.json, draws, and asks for a
 * refresh when the brief is stale. The state is shared under mu: draw, save and stale expect it
 * held, while Start takes it itself. encodeBrief and decodeBrief are the two ends of the saved
 * form, so a change to one needs the matching change in the other.
 */
#include "app/app.h"

#include <cstdlib>

#include "base/files.h"
#include "base/json.h"

namespace app {

using namespace std::chrono_literals;

void LoadSettings(Config& cfg) {
  cfg.Sources = feeds::LoadSources(cfg.DataDir + "/sources.txt");
  cfg.Watch = releases::LoadWatch(cfg.DataDir + "/series.txt");
  // A variable that is set but empty counts as unset, so the address already in cfg stays.
  if (const char* base = std::getenv("PANELVANE_RELEASES_URL"); base && *base) cfg.Rel.Base = base;
  if (const char* base = std::getenv("PANELVANE_XKCD_URL"); base && *base) cfg.XKCDBase = base;
  if (const char* base = std::getenv("PANELVANE_ARCHIVE_URL"); base && *base) {
    cfg.ArchiveBase = base;
  }
}

// Zero and empty mean "not given" here, so a caller cannot ask for zero stories or a zero age. The
// order matters: cfg.Client gets its default before Rel.HTTP copies it.
std::unique_ptr<App> New(Display* d, Config cfg) {
  if (cfg.Stories == 0) cfg.Stories = 25;
  if (cfg.MaxAge == base::Duration(0)) cfg.MaxAge = 120h;
  if (cfg.Stale == base::Duration(0)) cfg.Stale = 1h;
  if (!cfg.Loc) cfg.Loc = base::Local();
  if (cfg.LibDir.empty()) cfg.LibDir = cfg.DataDir + "/library";
  if (cfg.Client.Timeout == std::chrono::milliseconds(0)) cfg.Client = net::NewClient();
  if (cfg.Rel.HTTP.Timeout == std::chrono::milliseconds(0)) cfg.Rel.HTTP = cfg.Client;
  if (cfg.Rel.UserAgent.empty()) cfg.Rel.UserAgent = kUserAgent;
  if (cfg.Shelves.empty()) cfg.Shelves = builtinShelves(cfg.XKCDBase, cfg.ArchiveBase);
  auto a = std::make_unique<App>();
  // cfg is moved from here on; later lines must read a->cfg.
  a->cfg = std::move(cfg);
  a->d = d;
  a->orient = a->cfg.Orient;
  a->r = ui::NewRenderer();
  a->r.thumbs.budget = ui::thumbBudget(a->cfg.Stories);
  // The loader keeps a plain pointer. It stays good because the App lives on the heap: moving the
  // unique_ptr does not move the App, and r is its member.
  App* self = a.get();
  a->r.Load = [self](const std::string& url, int64_t w, int64_t h) {
    return self->picture(url, w, h);
  };
  return a;
}

std::string App::cachePath() const { return cfg.DataDir + "/brief.json"; }

// The zone offset is looked up for this very instant, so a change to or from summer time shows
// without a restart.
base::Time App::now() const {
  base::Time t = base::Now();
  return t.In(cfg.Loc->At(t.unix).offset);
}

// Gives a reference so that draw can write the clamped page back to the tab it came from.
int64_t& App::curPage() {
  if (tab == 2) return l.page;
  if (tab == 1) return relPage;
  return listPage;
}

void App::Start(const base::Context& ctx) {
  bool refresh;
  // Downloads cut short by the end of the last run left their hidden folders behind.
  catalog::CleanStaging(libDir());
  // So did saves cut short between writing and renaming.
  for (const char* sub : {"", "/covers", "/img"}) base::RemoveStaleTemps(cfg.DataDir + sub);
  {
    std::lock_guard lk(mu);
    scan();
    if (auto text = base::ReadFile(cachePath())) {
      if (auto s = decodeBrief(*text)) {
        stories = std::move(s->Stories);
        updated = s->Updated;
        releases = std::move(s->Releases);
        // Without a "Seen" value in the file the map is left as it was, rather than replaced by an
        // empty one.
        if (s->hasSeen) seen = std::move(s->Seen);
      }
    }
    // Decided under mu, but acted on after the block: Refresh locks mu itself, and a std::mutex
    // cannot be locked twice by one thread.
    refresh = stale();
    draw();
  }
  if (refresh) Refresh(ctx);
}

// With the default of one hour, a brief 61 minutes old is stale and one exactly 60 minutes old is
// not.
bool App::stale() const { return stories.empty() || base::Now().Sub(updated) > cfg.Stale; }

void App::draw() {
  if (mode == "reader") return drawReader();
  if (mode == "catalog") return drawCatalog();
  if (inArt && doc) {
    d->Present(ui::Article(r, *doc, docPage));
    return;
  }
  // The brief's lists are lent to the screen and taken back, not copied on every draw: stories
  // carry their article bodies.
  ui::ListArgs a;
  a.tab = tab;
  if (tab == 2) {
    a.cells = cells();
    a.edit = l.edit;
    if (l.edit) {
      // One flag per book, in the order of l.books.
      for (const auto& b : l.books) a.selected.push_back(l.sel.contains(b.ID));
    }
    a.confirm = l.confirm;
    if (!l.edit) a.resume = resumeLabel();
  }
  a.releases = std::move(releases);
  a.sources = int64_t(cfg.Sources.size());
  a.watching = !cfg.Watch.empty();
  a.stories = std::move(stories);
  a.page = curPage();
  a.updated = updated;
  a.now = now();
  a.status = status;
  a.loading = loading;
  a.heard = !last.at.IsZero() && last.answered();
  if (last.relErr && net::Answered(*last.relErr)) a.relFailed = net::Outcome(*last.relErr);
  a.rotate = cfg.Rotate && !follow;
  // From here the local l hides the member l; curPage still reads the member.
  auto [frame, l] = ui::List(r, a);
  stories = std::move(a.stories);
  releases = std::move(a.releases);
  lay = std::move(l);
  int64_t& p = curPage();
  // The page count is known only after the layout. With 3 pages, page 5 becomes 2; with 0 pages
  // the inner min gives -1 and the max lifts it to 0.
  p = std::max<int64_t>(0, std::min(p, lay.Pages - 1));
  d->Present(frame);
}

void App::save() {
  Saved s{updated, stories, releases, seen, !seen.empty()};
  // A failed write keeps the previous brief.json; the next save tries again.
  (void)base::WriteFileAtomic(cachePath(), encodeBrief(s));
}

std::string encodeBrief(const Saved& s) {
  base::OrderedJson j = base::OrderedJson::object();
  j["Updated"] = base::FormatRFC3339(s.Updated);
  // No stories are written as null, which decodeBrief accepts as an empty list.
  j["Stories"] = s.Stories.empty() ? base::OrderedJson(nullptr) : base::OrderedJson(s.Stories);
  if (!s.Releases.empty()) j["Releases"] = s.Releases;
  if (!s.Seen.empty()) {
    base::OrderedJson seen = base::OrderedJson::object();
    for (const auto& [link, t] : s.Seen) seen[link] = base::FormatRFC3339(t);
    j["Seen"] = std::move(seen);
  }
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8; the default one would
  // throw and the brief would not be saved.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Saved> decodeBrief(std::string_view text) {
  // With exceptions off, a syntax error gives a discarded value instead of throwing.
  base::Json j = base::Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  Saved s;
  // A value of the wrong shape makes the whole file unusable, as a decoder of the typed record
  // would find it.
  auto listOrNull = [&](const char* key) {
    auto it = j.find(key);
    return it == j.end() || it->is_null() || it->is_array();
  };
  if (!listOrNull("Stories") || !listOrNull("Releases")) return std::nullopt;
  if (auto it = j.find("Updated"); it != j.end()) {
    auto t = it->is_string() ? base::ParseRFC3339(it->get_ref<const std::string&>()) : std::nullopt;
    if (!t) return std::nullopt;
    s.Updated = *t;
  }
  if (auto it = j.find("Stories"); it != j.end() && it->is_array()) {
    // A story without references has no key to be found by; a damaged file may hold one.
    for (const auto& e : *it) {
      auto st = e.get<rank::Story>();
      if (!st.Refs.empty()) s.Stories.push_back(std::move(st));
    }
  }
  if (auto it = j.find("Releases"); it != j.end() && it->is_array()) {
    for (const auto& e : *it) s.Releases.push_back(e.get<releases::Release>());
  }
  if (auto it = j.find("Seen"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return std::nullopt;
    for (const auto& [link, v] : it->items()) {
      auto t = v.is_string() ? base::ParseRFC3339(v.get_ref<const std::string&>()) : std::nullopt;
      // One unreadable time rejects the whole file, and Start then keeps its empty brief and
      // refreshes.
      if (!t) return std::nullopt;
      s.Seen[link] = *t;
    }
    s.hasSeen = true;
  }
  return s;
}

}  // namespace app
