#include <fmt/format.h>

#include <future>
#include <semaphore>
#include <thread>

#include "app/app.h"
#include "img/picture.h"
#include "rank/top.h"
#include "ui/geometry.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Full-text fetches a refresh runs at once.
constexpr int kBodyFetches = 3;
// Watched series whose cover one refresh looks up.
constexpr size_t kCoverLookups = 12;
// First-seen times of undated items are forgotten after this long.
constexpr base::Duration kSeenFor = 30 * 24h;

// relResult carries the release fetch from its task to the refresh task.
struct relResult {
  std::vector<releases::Release> rels;
  // Unset means the fetch succeeded, even when rels is empty.
  std::optional<base::Error> err;
};

}  // namespace

void App::Refresh(const base::Context& ctx) {
  {
    std::lock_guard lk(mu);
    if (loading) return;
    loading = true;
    refreshes++;
    status = fmt::format("Reading sites\u2026 0 of {}", cfg.Sources.size());
    if (onList()) draw();
    wg.Add();
  }
  std::thread([this, ctx] {
    refreshTask(ctx);
    wg.Done();
  }).detach();
}

void App::refreshTask(const base::Context& ctx) {
  // Everything the network work needs is read under the mutex once, before it starts: the
  // geometry may change with a rotation meanwhile.
  int64_t relLimit;
  std::vector<std::string> watch;
  std::vector<feeds::Source> sources;
  uint64_t gen;
  {
    std::lock_guard lk(mu);
    relLimit = 6 * ui::relPerPage;
    watch = cfg.Watch;
    sources = cfg.Sources;
    gen = refreshes;
  }

  // A one-slot hand-over: the release task never waits for the refresh task.
  std::promise<relResult> relSlot;
  std::future<relResult> relFuture = relSlot.get_future();
  std::thread relTask([this, ctx, watch, relLimit, slot = std::move(relSlot)]() mutable {
    relResult r;
    auto got = cfg.Rel.Fetch(ctx, watch, size_t(relLimit));
    if (got) {
      r.rels = std::move(*got);
    } else {
      r.err = got.error();
    }
    slot.set_value(std::move(r));
  });

  feeds::Fetched fetched =
      feeds::FetchAll(ctx, cfg.Client, sources, [this, gen](size_t done, size_t total) {
        progress(gen, fmt::format("Reading sites\u2026 {} of {}", done, total));
      });
  relResult rel = relFuture.get();
  relTask.join();
  bool relOK = !rel.err;
  bool news = !fetched.Items.empty();

  std::vector<std::string> missing;
  std::string result;
  {
    std::lock_guard lk(mu);
    loading = false;
    last.at = now();
    last.sources = std::move(fetched.Reports);
    last.relErr = rel.err;
    last.rels = rel.rels.size();
    stamp(fetched.Items);
    if (relOK) {
      std::map<std::string, std::string> coverOf;
      for (const auto& r : releases)
        if (!r.Cover.empty()) coverOf[r.SeriesID] = r.Cover;
      releases = std::move(rel.rels);
      // The list was followed or unfollowed in while this refresh ran.
      if (watch != cfg.Watch) remark();
      relPage = 0;
      for (auto& r : releases) {
        if (!r.Watched) continue;
        auto it = coverOf.find(r.SeriesID);
        r.Cover = it == coverOf.end() ? std::string() : it->second;
      }
    }
    if (news) {
      std::map<std::string, const rank::Story*> known;
      std::vector<rank::Story> old = std::move(stories);
      for (const auto& s : old)
        if (!s.Refs.empty()) known.emplace(s.Refs[0].Link, &s);
      std::vector<std::string> names;
      for (const auto& s : cfg.Sources) names.push_back(s.Name);
      stories = rank::Top(fetched.Items, names, now(), cfg.MaxAge, int(cfg.Stories));
      for (auto& s : stories) {
        if (s.Refs.empty()) continue;
        auto it = known.find(s.Refs[0].Link);
        if (it == known.end()) continue;
        s.Body = it->second->Body;
        s.BodySource = it->second->BodySource;
        s.Thumb = it->second->Thumb;
      }
      updated = now();
      listPage = 0;
      save();
    } else if (relOK) {
      updated = now();
      save();
    }
    if (gen == refreshes) status = result = refreshStatus(last, news, !stories.empty());
    // The page shows what this refresh got as soon as it has.
    if (inArt && cur == kSitesKey) {
      int64_t p = docPage;
      sitesDoc();
      docPage = std::min(p, doc->Pages() - 1);
      draw();
    }
    if (onList()) draw();
    if (news) {
      for (const auto& s : stories)
        if (s.Body.empty() && !s.Refs.empty()) missing.push_back(s.Refs[0].Link);
    }
  }

  // Full texts, three at a time; fetchBody takes the mutex itself to read and publish.
  if (!missing.empty()) {
    std::counting_semaphore<kBodyFetches> slots(kBodyFetches);
    std::vector<std::thread> tasks;
    tasks.reserve(missing.size());
    // The counts are told in order: the count and its line change under one lock.
    std::mutex dmu;
    size_t done = 0;
    auto saving = [&](bool one) {
      std::lock_guard lk(dmu);
      if (one) done++;
      progress(gen, fmt::format("Saving full texts\u2026 {} of {}", done, missing.size()));
    };
    saving(false);
    // A text's pictures are stored after its slot is free again, so no text waits for another's
    // pictures; all of them are in before the cache is pruned.
    std::mutex pmu;
    std::vector<std::thread> pictures;
    for (const auto& link : missing) {
      slots.acquire();
      tasks.emplace_back([this, &ctx, &slots, &saving, &pmu, &pictures, link] {
        auto job = fetchText(ctx, link);
        saving(true);
        slots.release();
        if (!job) return;
        std::lock_guard lk(pmu);
        pictures.emplace_back([this, &ctx, job = std::move(*job)] { fetchPictures(ctx, job); });
      });
    }
    for (auto& t : tasks) t.join();
    for (auto& t : pictures) t.join();
  }
  if (relOK) covers(ctx);

  // Feeds, texts and pictures were many and are gone: their memory goes back to the system.
  img::ReturnMemory();
  std::lock_guard lk(mu);
  if (news) prune();
  bool shown = !missing.empty() && gen == refreshes && status != result;
  if (shown) status = result;
  if (!missing.empty() || relOK) save();
  if ((!missing.empty() || relOK || shown) && onList()) draw();
}

void App::progress(uint64_t gen, const std::string& text) {
  std::lock_guard lk(mu);
  if (gen != refreshes) return;
  status = text;
  if (onList()) draw();
}

// Gives undated items the time they were first seen, so an item first met on Monday still counts
// as Monday's on Wednesday instead of looking new at each refresh. The caller holds mu.
void App::stamp(std::vector<feeds::Item>& items) {
  base::Time t = now();
  for (auto& it : items) {
    if (!it.Published.IsZero()) continue;
    auto s = seen.find(it.Link);
    if (s != seen.end()) {
      it.Published = s->second;
    } else {
      seen[it.Link] = t;
      it.Published = t;
    }
  }
  std::erase_if(seen, [&](const auto& e) { return t.Sub(e.second) > kSeenFor; });
}

void App::covers(const base::Context& ctx) {
  std::vector<std::string> picked;
  {
    std::lock_guard lk(mu);
    std::set<std::string> looked;
    for (const auto& r : releases) {
      // A series counts once, by its first watched release, however many it has in the list.
      if (!r.Watched || r.SeriesID.empty() || !looked.insert(r.SeriesID).second) continue;
      if (r.Cover.empty() && picked.size() < kCoverLookups) picked.push_back(r.SeriesID);
    }
  }
  std::map<std::string, std::string> found;
  for (const auto& id : picked) {
    std::string url = cfg.Rel.Cover(ctx, id);
    if (!url.empty() && store(ctx, url)) found[id] = url;
  }
  if (found.empty()) return;
  std::lock_guard lk(mu);
  // Matched by series ID rather than by position, because the list may have been replaced while mu
  // was free.
  for (auto& r : releases) {
    if (!r.Watched) continue;
    if (auto it = found.find(r.SeriesID); it != found.end()) r.Cover = it->second;
  }
}

}  // namespace app
