// What the last refresh got from each site and from the release service: the status line's texts
// and the SITES page behind it.
#include <fmt/format.h>

#include "app/app.h"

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
  sitesDoc();
  draw();
}

void App::sitesDoc() {
  std::string meta = last.at.IsZero() ? (loading ? "A refresh is running" : "No refresh yet")
                                      : "Last refresh " + ui::Ago(last.at, now());
  std::vector<article::Block> blocks;
  for (const auto& s : last.sources) {
    blocks.push_back({true, "", s.Name.empty() ? s.URL : s.Name});
    blocks.push_back({false, "", s.URL});
    std::string got;
    if (s.Err) {
      got = net::Outcome(*s.Err);
    } else {
      got = fmt::format("{} {} kept", s.Kept, s.Kept == 1 ? "item" : "items");
      if (!s.Feed.empty()) got += std::string(kDot) + "feed found at " + s.Feed;
      if (s.Headlines) got += std::string(kDot) + "read from headlines";
    }
    blocks.push_back({false, "", got});
  }
  if (!last.at.IsZero()) {
    blocks.push_back({true, "", "Release list (MangaUpdates)"});
    blocks.push_back(
        {false, "", cfg.Rel.Base.empty() ? std::string(releases::DefaultBase) : cfg.Rel.Base});
    blocks.push_back(
        {false, "",
         last.relErr ? net::Outcome(*last.relErr)
                     : fmt::format("{} {}", last.rels, last.rels == 1 ? "release" : "releases")});
  }
  std::string note = last.at.IsZero()
                         ? "Each site's result shows here after the first refresh. Tap BACK to "
                           "return."
                         : "What the last refresh got from each site since the app started. Tap "
                           "BACK to return.";
  doc = newDoc("SITES", "", meta, blocks, note);
  docPage = 0;
}

}  // namespace app
