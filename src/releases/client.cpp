// Requests to the release service and one refresh of the release list.
#include "releases/client.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

namespace releases {

namespace {

constexpr size_t kListLimit = 4 << 20;
constexpr int kDayPages = 3;
constexpr int kWatchDays = 21;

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

}  // namespace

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

base::Result<std::vector<Release>> Client::Fetch(const base::Context& ctx,
                                                 const std::vector<std::string>& watch,
                                                 size_t limit) const {
  // This shortened copy also decides below which releases are marked as watched, so titles past
  // the limit have no effect at all.
  std::vector<std::string> titles(watch.begin(), watch.begin() + std::min(watch.size(), MaxWatch));

  std::mutex mu;
  bool succeeded = false;
  std::optional<base::Error> firstErr;
  std::vector<Release> all;
  // Runs on several threads at once; the lock guards succeeded, firstErr and all. The error kept
  // is the first to arrive, which need not belong to the first request started.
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
  // Room for at most 3 + 25 = 28 threads, so adding one does not reallocate the vector.
  tasks.reserve(kDayPages + titles.size());
  auto start = [&](std::function<void()> task) {
    try {
      // The task is copied, not moved, so it can still be called if the thread fails to start.
      tasks.emplace_back(task);
    } catch (const std::system_error&) {
      task();  // no thread to be had: do it here
    }
  };
  for (int page = 1; page <= kDayPages; page++) {
    // page is captured by value because the loop changes it while the task runs. The other
    // captures are references, valid because the threads are joined before Fetch returns.
    start([&, page] {
      finish(list(ctx, "GET",
                  "/releases/days?page=" + std::to_string(page) + "&include_metadata=true",
                  std::nullopt));
    });
  }
  for (const std::string& title : titles) {
    start([&, &title = title] {
      base::Json body = {
          {"include_metadata", true}, {"orderby", "date"},      {"page", 1}, {"perpage", 5},
          {"search", title},          {"search_type", "series"}};
      auto got = list(ctx, "POST", "/releases/search", body);
      if (got) {
        // The search also finds other series with similar names.
        std::vector<std::string> one{title};
        // Checked against this title alone, so a search result cannot stay because it matches
        // another followed series.
        std::erase_if(*got, [&](const Release& r) { return !Watching(r.Title, one); });
      }
      finish(std::move(got));
    });
  }
  // After the joins no task is left, so the results are read without the lock.
  for (std::thread& t : tasks) t.join();

  // One successful request is enough, even if its list is empty.
  if (!succeeded) return firstErr ? *firstErr : base::Errorf("no releases");

  base::Time old = cutoff(Now ? Now() : base::Now(), kWatchDays);
  std::unordered_set<std::string> seen;
  std::vector<Release> out;
  for (Release& r : all) {
    // A release can come from both a day page and a search. The first copy to arrive is kept.
    if (!seen.insert(r.ID).second) continue;
    r.Watched = Watching(r.Title, titles);
    // The age limit applies to watched releases with a known date; undated and unwatched ones
    // pass.
    if (r.Watched && !r.Date.IsZero() && r.Date.Before(old)) continue;
    out.push_back(std::move(r));
  }
  std::stable_sort(out.begin(), out.end(), [](const Release& a, const Release& b) {
    if (a.Watched != b.Watched) return a.Watched;
    if (!a.Date.Equal(b.Date)) return a.Date.After(b.Date);
    return a.Title < b.Title;
  });
  // Cut after sorting, so unwatched and older releases go first.
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace releases
