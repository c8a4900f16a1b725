// What the last refresh got from each site and from the release service: the status line's texts
// and the SITES page behind it.
#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "base/files.h"

namespace app {
namespace {

constexpr const char* kDot = " \u00b7 ";

}  // namespace

std::string refreshStatus(const lastRefresh& r, bool news, bool haveStories) {
  bool relOK = !r.relErr;
  bool heard = relOK || net::Answered(*r.relErr);
  size_t failed = 0;
  for (const auto& s : r.sources) {
    if (!s.Err) {
      heard = true;
    } else {
      failed++;
      if (net::Answered(*s.Err)) heard = true;
    }
  }
  // Only when no server answered at all can the network be what failed.
  if (!news && !heard)
    return haveStories ? "Offline — showing saved brief" : "No connection — check Wi-Fi";
  std::string s;
  if (failed > 0) s = fmt::format("{} of {} sites unreachable", failed, r.sources.size());
  if (!relOK)
    s += s.empty() ? "Release list unreachable" : std::string(kDot) + "release list unreachable";
  return s;
}

bool lastRefresh::answered() const {
  if (!relErr || net::Answered(*relErr)) return true;
  for (const auto& s : sources)
    if (!s.Err || net::Answered(*s.Err)) return true;
  return false;
}

void App::openSites() {
  inArt = true;
  cur = kSitesKey;
  sites.msg.clear();
  sites.msgAt = -1;
  sitesDoc();
  draw();
}

void App::redrawDoc(const std::function<void()>& build) {
  int64_t p = docPage;
  build();
  docPage = std::max<int64_t>(0, std::min(p, doc->Pages() - 1));
  draw();
}

void App::sitesDoc() {
  std::string meta = last.at.IsZero() ? (loading ? "A refresh is running" : "No refresh yet")
                                      : "Last refresh " + ui::Ago(last.at, now());
  // The sites in file order, so that a site switched stays where it was tapped; but when the
  // file no longer holds what the next refresh reads, those sites, then the ones switched off.
  std::optional<std::string> text;
  if (auto got = base::ReadFile(cfg.DataDir + "/sources.txt")) text = std::move(*got);
  sites.list = feeds::Sites(text);
  size_t k = 0;
  bool same = true;
  for (const auto& s : sites.list) {
    if (!s.On) continue;
    same = same && k < cfg.Sources.size() && cfg.Sources[k].Name == s.Src.Name &&
           cfg.Sources[k].URL == s.Src.URL;
    k++;
  }
  if (!same || k != cfg.Sources.size()) {
    std::vector<feeds::Site> off;
    for (auto& s : sites.list)
      if (!s.On) off.push_back(std::move(s));
    sites.list.clear();
    for (const auto& s : cfg.Sources) sites.list.push_back({s, true, false});
    for (auto& s : off) sites.list.push_back(std::move(s));
  }
  std::vector<article::Block> blocks;
  std::vector<int64_t> siteOf;
  auto add = [&](article::Block b, int64_t site = -1) {
    blocks.push_back(std::move(b));
    siteOf.push_back(site);
  };
  if (!sites.msg.empty() && sites.msgAt < 0) add({false, "", sites.msg});
  for (size_t i = 0; i < sites.list.size(); i++) {
    const feeds::Site& site = sites.list[i];
    const feeds::Source& s = site.Src;
    add({true, "", s.Name.empty() ? s.URL : s.Name});
    add({false, "", s.URL});
    auto rep = std::find_if(last.sources.begin(), last.sources.end(), [&](const feeds::Report& r) {
      return r.Name == s.Name && r.URL == s.URL;
    });
    if (rep != last.sources.end()) {
      std::string got;
      if (rep->Err) {
        got = net::Outcome(*rep->Err);
      } else {
        got = fmt::format("{} {} kept", rep->Kept, rep->Kept == 1 ? "item" : "items");
        if (!rep->Feed.empty()) got += std::string(kDot) + "feed found at " + rep->Feed;
        if (rep->Headlines) got += std::string(kDot) + "read from headlines";
      }
      add({false, "", got});
    }
    add({false, "", site.On ? "ON \u2014 tap to switch off" : "OFF \u2014 tap to switch on"},
        int64_t(i));
    if (!sites.msg.empty() && sites.msgAt == int64_t(i)) add({false, "", sites.msg});
  }
  if (!last.at.IsZero()) {
    add({true, "", "Release list (MangaUpdates)"});
    add({false, "", cfg.Rel.Base.empty() ? std::string(releases::DefaultBase) : cfg.Rel.Base});
    add({false, "",
         last.relErr ? net::Outcome(*last.relErr)
                     : fmt::format("{} {}", last.rels, last.rels == 1 ? "release" : "releases")});
  }
  std::string note = last.at.IsZero()
                         ? "Each site's result shows here after the first refresh. A site "
                           "switched off is not read from the next refresh on. Tap BACK to "
                           "return."
                         : "What the last refresh got from each site since the app started. A "
                           "site switched off is not read from the next refresh on. Tap BACK "
                           "to return.";
  doc = newDoc("SITES", "", meta, blocks, note);
  docPage = 0;
  sites.siteOf = std::move(siteOf);
}

void App::switchSite(size_t i) {
  const std::string path = cfg.DataDir + "/sources.txt";
  auto again = [&](std::string msg, int64_t at) {
    sites.msg = std::move(msg);
    sites.msgAt = at;
    if (at < 0) docPage = 0;  // a note at the top is seen there
    redrawDoc([&] { sitesDoc(); });
  };
  std::optional<std::string> text;
  if (auto got = base::ReadFile(path)) {
    text = std::move(*got);
  } else if (base::Exists(path)) {
    return again("sources.txt could not be read (" + got.error().msg + "); nothing was changed.",
                 int64_t(i));
  }
  if (i >= sites.list.size()) return;
  const feeds::Site& want = sites.list[i];
  std::vector<feeds::Site> inFile = feeds::Sites(text);
  auto same = [&](const feeds::Site& s) {
    return s.On == want.On && s.Src.Name == want.Src.Name && s.Src.URL == want.Src.URL;
  };
  // The page lists the file's sites in its order, so a site listed twice is told apart by its
  // place; a page that lists them otherwise finds the first like it.
  auto at = i < inFile.size() && same(inFile[i]) ? inFile.begin() + int64_t(i)
                                                 : std::find_if(inFile.begin(), inFile.end(), same);
  // The file was edited by hand since it was read: its list now is what the page shows.
  if (at == inFile.end()) {
    cfg.Sources = feeds::LoadSources(path);
    return again("sources.txt was changed meanwhile; this is its list now.", -1);
  }
  auto next = feeds::SwitchSite(text, size_t(at - inFile.begin()));
  if (!next) {
    return again(want.On ? "This is the last site that is on, so it stays on: switch another "
                           "site on first."
                         : next.error().msg,
                 int64_t(i));
  }
  if (auto st = base::WriteFileAtomic(path, *next); !st) {
    return again("sources.txt could not be written (" + st.error().msg + "); nothing was changed.",
                 int64_t(i));
  }
  cfg.Sources = feeds::LoadSources(path);
  again("", -1);
}

}  // namespace app
