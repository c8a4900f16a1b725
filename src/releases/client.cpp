// Requests to the release service and one refresh of the release list.
#include "releases/client.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "releases/internal.h"

namespace releases {

namespace {

constexpr size_t kListLimit = 4 << 20;
constexpr int kDayPages = 3;
constexpr int kWatchDays = 21;
constexpr int kReaders = 4;

// cutoff is now less days calendar days, at the same wall-clock time.
base::Time cutoff(const base::Time& now, int days) {
  base::Civil c = base::ToCivil(now);
  // The day can drop to zero or below, as the 10th less 21 days gives -11; FromCivil has to carry
  // that into the previous month.
  c.day -= days;
  base::Time t = base::FromCivil(c, now.offset);
  // Across a change of the local clock, count in local days as a reader would.
  if (base::Local().At(now.unix).offset == now.offset) {
    // If now is at +02:00 and the earlier day fell under +01:00, the time is rebuilt with +01:00,
    // so the clock reading stays the same. A now whose offset is not the local one keeps its own
    // offset.
    int32_t off = base::Local().At(t.unix).offset;
    if (off != now.offset) t = base::FromCivil(c, off);
  }
  return t;
}

// Best keeps, of one answer, only the releases that can still be among the first `limit` of the
// refresh: an answer of a hundred thousand records must not hold a hundred thousand releases
// while 27 others are read beside it. What it keeps, in document order as the merge expects, is
// what the merge would have listed of the whole answer.
struct Best {
  size_t limit;
  const std::vector<std::string>& titles;  // watched
  base::Time old;                          // watched releases before this are dropped
  const std::vector<std::string>* only;    // when set, only releases of this series are taken
  std::vector<std::pair<size_t, Release>> kept = {};  // with the place of each in its answer
  // The ids met so far, as hashes: only the first release of an id is listed, even when it was
  // itself dropped for its place.
  std::unordered_set<uint64_t> ids = {};
  size_t seen = 0;

  void add(Release&& r) {
    if (only && !Watching(r.Title, *only)) return;
    if (!ids.insert(std::hash<std::string>{}(r.ID)).second) return;
    r.Watched = Watching(r.Title, titles);
    if (r.Watched && !r.Date.IsZero() && r.Date.Before(old)) return;
    kept.emplace_back(seen++, std::move(r));
    // Trimmed at twice the limit, so that each record costs a share of one sort.
    if (kept.size() >= std::min(limit, size_t(1) << 20) * 2 + 16) trim();
  }

  // trim drops all but the first `limit` in the refresh's order.
  void trim() {
    std::stable_sort(kept.begin(), kept.end(),
                     [](const auto& a, const auto& b) { return Before(a.second, b.second); });
    if (kept.size() > limit) kept.resize(limit);
  }

  std::vector<Release> take() {
    trim();
    std::sort(kept.begin(), kept.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Release> out;
    out.reserve(kept.size());
    for (auto& k : kept) out.push_back(std::move(k.second));
    return out;
  }
};

}  // namespace

bool Before(const Release& a, const Release& b) {
  if (a.Watched != b.Watched) return a.Watched;
  if (!a.Date.Equal(b.Date)) return a.Date.After(b.Date);
  return a.Title < b.Title;
}

std::vector<Release> collapse(std::vector<Release> rels) {
  std::vector<Release> out;
  out.reserve(rels.size());
  std::map<std::tuple<std::string, std::string, std::string>, size_t> row;
  // The group names of each row, so that a release with many groups costs no square.
  std::vector<std::unordered_set<std::string>> names;
  for (Release& r : rels) {
    if (r.SeriesID.empty() || r.Chapter.empty()) {
      out.push_back(std::move(r));
      names.emplace_back();
      continue;
    }
    auto [it, fresh] = row.try_emplace({r.SeriesID, r.Volume, r.Chapter}, out.size());
    if (fresh) {
      names.emplace_back(r.Groups.begin(), r.Groups.end());
      out.push_back(std::move(r));
      continue;
    }
    Release& first = out[it->second];
    for (std::string& g : r.Groups)
      if (names[it->second].insert(g).second) first.Groups.push_back(std::move(g));
    if (r.Date.After(first.Date)) first.Date = r.Date;
    first.Watched = first.Watched || r.Watched;
    if (first.Cover.empty()) first.Cover = std::move(r.Cover);
  }
  return out;
}

base::Result<net::Response> Client::do_(const base::Context& ctx, std::string_view method,
                                        std::string_view path,
                                        const std::optional<base::Json>& body, size_t limit) const {
  net::Request req;
  req.Method = std::string(method);
  req.URL = std::string(Base.empty() ? DefaultBase : std::string_view(Base));
  req.URL += path;
  if (body) {
    // Text that is not UTF-8 (a watch title from a hand-edited file) is sent with U+FFFD.
    req.Body = body->dump(-1, ' ', false, base::Json::error_handler_t::replace);
    req.Header.emplace_back("Content-Type", "application/json");
  }
  if (!UserAgent.empty()) req.Header.emplace_back("User-Agent", UserAgent);
  req.Header.emplace_back("Accept", "application/json");
  return net::Do(ctx, HTTP, req, limit);
}

base::Result<std::vector<Release>> Client::list(const base::Context& ctx, std::string_view method,
                                                std::string_view path,
                                                const std::optional<base::Json>& body) const {
  auto resp = do_(ctx, method, path, body, kListLimit);
  if (!resp) return resp.error();
  return Parse(resp->Body);
}

namespace {

// Gate lets only a few answers be read at once: reading holds up to twice an answer beside it
// (the tokenizer keeps the text of a run of brackets), and 28 may arrive together.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  int free = kReaders;

  // Pass holds one of the places while it lives.
  struct Pass {
    Gate& g;
    explicit Pass(Gate& gate) : g(gate) {
      std::unique_lock lock(g.mu);
      g.cv.wait(lock, [&] { return g.free > 0; });
      g.free--;
    }
    ~Pass() {
      {
        std::lock_guard lock(g.mu);
        g.free++;
      }
      g.cv.notify_one();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
  };
};

// best is Client::list for a refresh: the answer is read record by record into b and dropped as
// soon as it has been read, for 27 others may still be arriving.
base::Result<std::vector<Release>> best(const base::Context& ctx, const Client& c, Gate& gate,
                                        std::string_view method, std::string_view path,
                                        const std::optional<base::Json>& body, Best b) {
  auto resp = c.do_(ctx, method, path, body, kListLimit);
  if (!resp) return resp.error();
  std::string text = std::move(resp->Body);
  base::Status st = base::Ok();
  {
    Gate::Pass pass(gate);
    st = parseRecords(text, [&](Release&& r) { b.add(std::move(r)); });
  }
  std::string().swap(text);
  if (!st) return st.error();
  return b.take();
}

}  // namespace

base::Result<std::vector<Release>> Client::Fetch(const base::Context& ctx,
                                                 const std::vector<std::string>& watch,
                                                 size_t limit) const {
  std::vector<std::string> titles(watch.begin(), watch.begin() + std::min(watch.size(), MaxWatch));
  base::Time old = cutoff(Now ? Now() : base::Now(), kWatchDays);
  Gate gate;

  std::mutex mu;
  bool succeeded = false;
  std::optional<base::Error> firstErr;
  std::vector<Release> all;
  auto finish = [&](base::Result<std::vector<Release>> got) {
    std::lock_guard lock(mu);
    if (!got) {
      if (!firstErr) firstErr = got.error();
      return;
    }
    succeeded = true;
    for (Release& r : *got) all.push_back(std::move(r));
  };

  std::vector<std::thread> tasks;
  tasks.reserve(kDayPages + titles.size());
  auto start = [&](std::function<void()> task) {
    try {
      tasks.emplace_back(task);
    } catch (const std::system_error&) {
      task();  // no thread to be had: do it here
    }
  };
  for (int page = 1; page <= kDayPages; page++) {
    start([&, page] {
      finish(best(ctx, *this, gate, "GET",
                  "/releases/days?page=" + std::to_string(page) + "&include_metadata=true",
                  std::nullopt, Best{limit, titles, old, nullptr}));
    });
  }
  for (const std::string& title : titles) {
    start([&, &title = title] {
      base::Json body = {
          {"include_metadata", true}, {"orderby", "date"},      {"page", 1}, {"perpage", 5},
          {"search", title},          {"search_type", "series"}};
      // The search also finds other series with similar names.
      std::vector<std::string> one{title};
      finish(
          best(ctx, *this, gate, "POST", "/releases/search", body, Best{limit, titles, old, &one}));
    });
  }
  for (std::thread& t : tasks) t.join();

  if (!succeeded) return firstErr ? *firstErr : base::Errorf("no releases");

  std::unordered_set<std::string> seen;
  std::vector<Release> out;
  for (Release& r : all) {
    if (!seen.insert(r.ID).second) continue;
    r.Watched = Watching(r.Title, titles);
    if (r.Watched && !r.Date.IsZero() && r.Date.Before(old)) continue;
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), Before);
  if (out.size() > limit) out.resize(limit);
  // The list is in order, so a chapter's row stands where its best release stood.
  return collapse(std::move(out));
}

}  // namespace releases
