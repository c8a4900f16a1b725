// The XKCD shelf: one strip record per request, volumes of 20 strips counted from the newest.
#include "catalog/xkcd.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/rawjson.h"
#include "base/text.h"
#include "base/utf8.h"
#include "catalog/internal.h"

namespace catalog {
namespace {

constexpr size_t kInfoLimit = 1 << 20;
constexpr int kWorkers = 4;

// A missing key and a value that is not a string both give "", so callers need only test for
// empty.
std::string str(const base::RawJson& doc, std::string_view key) {
  const base::RawJson* v = doc.Get(key);
  return v && v->kind == base::JsonKind::String ? v->text : std::string();
}

// The format must hold exactly two %lld conversions, matching the casts below; output past 63
// characters is cut.
std::string sprintf2(const char* f, int64_t a, int64_t b) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, static_cast<long long>(a), static_cast<long long>(b));
  return buf;
}

// ceilDiv is ceil(a / b) for a ≥ 0 and b > 0, without overflow.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0); }

}  // namespace

// A record whose num is missing or not a number still succeeds with Num left at 0, which List
// rejects when it asks for the newest strip.
base::Result<xkcdInfo> XKCD::info(const base::Context& ctx, const Client& c, int64_t n) const {
  std::string url = n < 1 ? Base + "/info.0.json" : Base + "/" + std::to_string(n) + "/info.0.json";
  auto body = c.get(ctx, url, kInfoLimit);
  if (!body) return body.error();
  auto doc = base::ReadRawJson(*body, {"num", "safe_title", "alt", "img", "year"});
  std::string where = "comic " + std::to_string(n);
  if (!doc) return base::Wrap(doc.error(), where);
  if (doc->kind != base::JsonKind::Object) return base::Errorf(where + ": json: not an object");
  xkcdInfo in;
  if (const base::RawJson* num = doc->Get("num"); num && num->kind == base::JsonKind::Number) {
    in.Num = detail::Atoi(num->text);
  }
  in.SafeTitle = base::CutChars(str(*doc, "safe_title"), base::kTitleChars);
  in.Alt = base::CutChars(str(*doc, "alt"), base::kNoteChars);
  in.Img = str(*doc, "img");
  in.Year = str(*doc, "year");
  return in;
}

// Volumes are cut from the newest strip down, so their bounds and IDs shift as strips appear: with
// 45 strips they are 26–45, 6–25 and 1–5, with 46 the first is 27–46.
base::Result<Listing> XKCD::List(const base::Context& ctx, const Client& c, int64_t page) const {
  auto newest = info(ctx, c, 0);
  if (!newest) return newest.error();
  int64_t n = newest->Num;
  if (n < 1) return base::Errorf("no comics listed");
  int64_t size = std::max<int64_t>(PageSize.load(), 1);
  int64_t volumes = ceilDiv(n, kVolume);
  int64_t pages = ceilDiv(volumes, size);
  // n is at least 1 here, so pages is too and the clamp's bounds stay in order; a page out of
  // range becomes the nearest real one.
  page = std::clamp<int64_t>(page, 0, pages - 1);

  Listing out;
  out.Pages = pages;
  for (int64_t i = page * size; i < std::min(volumes, (page + 1) * size); i++) {
    int64_t last = n - kVolume * i;
    // Only the oldest volume can be cut short here: for last = 5, first would be -14 and becomes
    // 1.
    int64_t first = std::max<int64_t>(last - (kVolume - 1), 1);
    Item it;
    it.ID = sprintf2("xkcd-%04lld-%04lld", first, last);
    it.Title = sprintf2("xkcd %lld to %lld", first, last);
    it.Sub = Author;
    it.Credit = "xkcd · " + Author + " · CC BY-NC 2.5";
    it.Source = Base;
    it.LTR = true;
    it.Count = last - first + 1;
    it.First = first;
    it.Last = last;
    out.Items.push_back(std::move(it));
  }
  // Each task writes only its own item.
  detail::Parallel(static_cast<int64_t>(out.Items.size()), kWorkers, [&](int64_t k) {
    Item& it = out.Items[size_t(k)];
    auto got = info(ctx, c, it.Last);
    // A failed lookup costs the volume its thumbnail and year but not the listing.
    if (!got || got->Img.empty()) return;
    it.Thumb = got->Img;
    if (!got->Year.empty()) it.Sub += " · " + got->Year;
  });
  return out;
}

base::Status XKCD::Resolve(const base::Context& ctx, const Client& c, Item& item) const {
  if (item.First < 1 || item.Last < item.First) return base::Errorf("not an xkcd volume");
  int64_t n = item.Last - item.First + 1;
  // Slots are indexed by offset from First, so strips stay in order whichever task ends first. No
  // stop function is passed, so each slot is filled before the loop below dereferences it.
  std::vector<std::optional<base::Result<xkcdInfo>>> got(static_cast<size_t>(n));
  detail::Parallel(n, kWorkers, [&](int64_t k) { got[size_t(k)] = info(ctx, c, item.First + k); });

  item.Pages.clear();
  item.Heads.clear();
  item.Notes.clear();
  for (int64_t k = 0; k < n; k++) {
    const auto& r = *got[size_t(k)];
    // Some strips are interactive pages with no picture of their own.
    if (!r || r->Img.empty() || r->Img.back() == '/') {
      // A cancelled request also makes lookups fail; this check returns its error instead of
      // passing those strips off as missing.
      if (auto e = ctx.Err()) return *e;
      continue;
    }
    std::vector<std::string> cands;
    if (base::HasSuffix(r->Img, ".png")) {
      // The 4 drops ".png": "a.png" yields "a_2x.png", then "a.png" itself as the last candidate.
      cands.push_back(r->Img.substr(0, r->Img.size() - 4) + "_2x.png");
    }
    cands.push_back(r->Img);
    // The three lists grow together, so one index means the same strip in each, and a skipped
    // strip leaves no gap.
    item.Pages.push_back(std::move(cands));
    item.Heads.push_back(std::to_string(item.First + k) + ". " + r->SafeTitle);
    item.Notes.push_back(r->Alt);
  }
  if (item.Pages.empty()) return base::Errorf("none of these comics could be found");
  // Skipped strips lower the count: a volume of 20 with one missing ends at 19.
  item.Count = static_cast<int64_t>(item.Pages.size());
  return base::Ok();
}

}  // namespace catalog
