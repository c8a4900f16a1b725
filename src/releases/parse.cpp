// Reading release list documents into releases.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rawjson.h"
#include "base/utf8.h"
#include "feeds/raw.h"
#include "releases/client.h"
#include "releases/internal.h"

namespace releases {

using base::JsonKind;
using base::RawJson;

// The fall-through returns number and boolean text unconverted, so 12.50 stays "12.50". Arrays and
// objects should not get here: any refuses them first, and scalar calls this for strings alone.
std::string scalarOf(const RawJson& v) {
  switch (v.kind) {
    case JsonKind::Null:
      return "";
    case JsonKind::String:
      return std::string(base::TrimSpace(v.text));
    default:
      return v.text;
  }
}

std::string scalar(std::string_view raw) {
  raw = base::TrimSpace(raw);
  if (raw.empty() || raw == "null") return "";
  // Text that does not open with a quote is returned unparsed, so 7 gives "7" and true gives
  // "true". Text that does open with one must read as a complete JSON string, or the result is
  // empty.
  if (raw.front() != '"') return std::string(raw);
  auto v = base::ReadRawJson(raw);
  if (!v || v->kind != JsonKind::String) return "";
  return scalarOf(*v);
}

void Typed::fail(std::string_view name, std::string_view want, const RawJson& got) {
  if (err) return;
  err = base::Errorf("json: \"" + std::string(name) + "\": want " + std::string(want) + ", got " +
                     base::KindName(got.kind));
}

// Absent and null give a null pointer without recording an error, and get accepts a null object.
// Nested reads can therefore be chained: a record without "metadata" ends up with an empty
// SeriesID and is still good.
const RawJson* Typed::as(const RawJson* v, JsonKind k, std::string_view name) {
  if (!v || v->IsNull()) return nullptr;
  if (v->kind == k) return v;
  fail(name, base::KindName(k), *v);
  return nullptr;
}

std::string Typed::text(const RawJson* obj, std::string_view name) {
  const RawJson* v = get(obj, name, JsonKind::String);
  return v ? v->text : std::string();
}

bool Typed::flag(const RawJson* obj, std::string_view name) {
  const RawJson* v = get(obj, name, JsonKind::Bool);
  return v && v->text == "true";
}

// Does not go through as, because several kinds are acceptable here: an id of 123 and one of "123"
// both come out as "123". An array or object counts as the wrong kind.
std::string Typed::any(const RawJson* obj, std::string_view name) {
  const RawJson* v = obj ? obj->Get(name) : nullptr;
  if (!v) return "";
  if (!v->IsScalar()) {
    fail(name, "scalar", *v);
    return "";
  }
  return scalarOf(*v);
}

namespace {

// decoded is a title or name with character references decoded, trimmed.
std::string decoded(std::string_view s) {
  return std::string(base::TrimSpace(feeds::unescapeHTML(s)));
}

// Gives -1 on any character that is not a digit, a sign included, and 0 for empty text. There is
// no overflow check, so callers must pass short pieces; releaseDay passes at most four characters.
int digits(std::string_view s) {
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// releaseDay reads "YYYY-MM-DD" at the start of s as that day at 00:00 UTC; the zero time when
// it is not a real date.
base::Time releaseDay(std::string_view s) {
  // The length is tested first so that the indexing and substr calls stay in range. Text after the
  // tenth character is ignored: "2024-03-05T10:00" reads as 2024-03-05.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return base::Time{};
  int y = digits(s.substr(0, 4)), m = digits(s.substr(5, 2)), d = digits(s.substr(8, 2));
  // The lower bounds also catch the -1 that digits returns for a part that is not a number.
  if (y < 0 || m < 1 || m > 12 || d < 1) return base::Time{};
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  // The table allows 29 days in February, so other years are refused here: 2024-02-29 passes,
  // 2023-02-29 gives the zero time.
  if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return base::Time{};
  base::Civil c;
  c.year = y;
  c.month = m;
  c.day = d;
  return base::FromCivil(c, 0);
}

// Each member that release reads has its path here, with "*" standing for an array's elements. A
// member newly read there needs its path added.
const std::vector<std::string_view> kListPaths = {
    "results.*.record.id",
    "results.*.record.title",
    "results.*.record.volume",
    "results.*.record.chapter",
    "results.*.record.release_date",
    "results.*.record.groups.*.name",
    "results.*.metadata.series.series_id",
};

// release reads one entry of "results"; false when the entry has a value of the wrong kind.
bool release(const RawJson& e, Typed& t, Release& r) {
  const RawJson* entry = t.as(&e, JsonKind::Object, "results");
  const RawJson* rec = t.get(entry, "record", JsonKind::Object);
  const RawJson* series =
      t.get(t.get(entry, "metadata", JsonKind::Object), "series", JsonKind::Object);
  r.ID = t.any(rec, "id");
  r.Title = decoded(t.text(rec, "title"));
  r.Chapter = t.any(rec, "chapter");
  r.Volume = t.any(rec, "volume");
  r.SeriesID = t.any(series, "series_id");
  r.Date = releaseDay(t.text(rec, "release_date"));
  // A group that is not an object, or whose name is not a string, fails the whole record. A null
  // group or an empty name is just left out.
  if (const RawJson* groups = t.get(rec, "groups", JsonKind::Array)) {
    for (const RawJson& g : groups->items) {
      std::string name = decoded(t.text(t.as(&g, JsonKind::Object, "groups"), "name"));
      if (!name.empty()) r.Groups.push_back(std::move(name));
    }
  }
  // One check covers all the reads above, since a failed read yields an empty value and leaves its
  // error in t.
  if (t.err) return false;
  if (r.ID.empty()) {
    // Without an id, one is built from the other fields: title "A", volume 1, chapter 2 and groups
    // X and Y give "A|1|2|X,Y". An unknown volume leaves its place empty, as in "A||2|X,Y".
    r.ID = r.Title + "|" + r.Volume + "|" + r.Chapter + "|";
    for (size_t i = 0; i < r.Groups.size(); i++) r.ID += (i ? "," : "") + r.Groups[i];
  }
  return true;
}

}  // namespace

base::Status parseRecords(std::string_view input, const std::function<void(Release&&)>& keep) {
  std::optional<base::Error> bad;  // the first record of the wrong kind
  bool any = false;
  base::RawJsonList results{"results", [&](const RawJson& e) {
                              Typed t;
                              Release r;
                              if (!release(e, t, r)) {
                                if (!bad) bad = t.err;
                                return;
                              }
                              // Set before the title is looked at, so a well-formed record without
                              // a title is enough to keep the document from failing over its odd
                              // ones.
                              any = true;
                              if (!r.Title.empty()) keep(std::move(r));
                            }};
  auto doc = base::ReadRawJson(input, kListPaths, {results});
  if (!doc) return doc.error();
  Typed t;
  // Checks the outer shape only. A missing or null "results" is not an error and means no
  // releases, while a "results" of another kind fails the document.
  t.get(t.as(&*doc, JsonKind::Object, "document"), "results", JsonKind::Array);
  if (t.err) return *t.err;
  // One odd record is skipped; an answer whose every record is odd is the service changing its
  // form, which should not read as "no releases".
  if (bad && !any) return *bad;
  return base::Ok();
}

base::Result<std::vector<Release>> Parse(std::string_view input) {
  std::vector<Release> out;
  // Releases are gathered as records are read, before the document is known to be good; on failure
  // those gathered so far are dropped.
  auto st = parseRecords(input, [&](Release&& r) { out.push_back(std::move(r)); });
  if (!st) return st.error();
  return out;
}

}  // namespace releases
