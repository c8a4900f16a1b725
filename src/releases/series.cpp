// Series records for series pages, and series covers for watched releases.
#include <re2/re2.h>

#include <algorithm>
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

namespace {

// At most 2 MiB of a series record is read, for the page and for the cover alike.
constexpr size_t kSeriesLimit = 2 << 20;

// Both patterns are plain ASCII; reading bytes as Latin-1 lets markup around broken UTF-8
// match as well.
RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

// A line-break tag, a paragraph end tag or a line end.
const RE2& breakPattern() {
  static const RE2 re("(?i)<br\\s*/?>|</p>|\\r?\\n", latin1());
  return re;
}

const RE2& tagPattern() {
  static const RE2 re("(?s)<[^>]*>", latin1());
  return re;
}

// seriesID tells whether id can be a series id: it goes into the request path as it is.
bool seriesID(std::string_view id) {
  return !id.empty() &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keep in step with the members ParseSeries reads.
const std::vector<std::string_view> kSeriesPaths = {
    "title",
    "description",
    "type",
    "year",
    "status",
    "licensed",
    "image.url.original",
    "image.url.thumb",
    "genres.*.genre",
    "authors.*.name",
    "publishers.*.publisher_name",
    "publishers.*.type",
    "publishers.*.notes",
};

const std::vector<std::string_view> kCoverPaths = {"image.url.original", "image.url.thumb"};

// Prefers the full-size picture and falls back to the thumbnail. Missing objects on the way give
// an empty string, while a wrong kind is recorded in t for the caller to check.
std::string image(Typed& t, const RawJson* root) {
  const RawJson* url = t.get(t.get(root, "image", JsonKind::Object), "url", JsonKind::Object);
  std::string original = t.text(url, "original");
  return original.empty() ? t.text(url, "thumb") : original;
}

// Compares ASCII letters without case. Equal sizes are checked first, so std::equal stays within
// kEnglish.
bool english(std::string_view type) {
  constexpr std::string_view kEnglish = "english";
  return type.size() == kEnglish.size() &&
         std::equal(type.begin(), type.end(), kEnglish.begin(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

}  // namespace

// References are decoded twice, since markup may itself be escaped. "A&lt;br&gt;B &amp;amp; C"
// first becomes "A<br>B &amp; C", then loses the tag and ends as "A B & C". Tags turn into spaces
// so that the words around them do not run together.
std::string plain(std::string_view text) {
  std::string s = feeds::unescapeHTML(text);
  RE2::GlobalReplace(&s, tagPattern(), " ");
  s = feeds::unescapeHTML(s);
  std::string out;
  for (const std::string& w : base::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

base::Result<Series> ParseSeries(std::string_view input) {
  auto doc = base::ReadRawJson(input, kSeriesPaths);
  if (!doc) return doc.error();
  // Errors collect in t while all members are read, and are checked once at the end.
  Typed t;
  const RawJson* root = t.as(&*doc, JsonKind::Object, "document");
  Series s;
  s.Title = plain(t.text(root, "title"));
  s.Year = t.any(root, "year");
  s.Status = plain(t.text(root, "status"));
  s.Type = t.text(root, "type");
  s.Licensed = t.flag(root, "licensed");
  s.Image = image(t, root);

  std::string desc = t.text(root, "description");
  // text and the match m point into desc, so desc must stay unchanged until the last piece is cut.
  re2::StringPiece text(desc), m;
  size_t from = 0;
  // Cleans the stretch between from and end and drops it if nothing is left, so two breaks in a
  // row make no empty paragraph.
  auto piece = [&](size_t end) {
    std::string p = plain(std::string_view(desc).substr(from, end - from));
    if (!p.empty()) s.Description.push_back(std::move(p));
  };
  // Splitting comes before plain, which would turn the break tags into spaces. For
  // "One<br><br>Two" the breaks at 3 and 7 give "One" and an empty piece, and from ends at 11.
  // Every alternative of the pattern matches at least one character, so from always advances.
  while (from <= desc.size() &&
         breakPattern().Match(text, from, desc.size(), RE2::UNANCHORED, &m, 1)) {
    size_t at = size_t(m.data() - desc.data());
    piece(at);
    from = at + m.size();
  }
  // The text after the last break, or the whole description when there is none.
  piece(desc.size());

  if (const RawJson* genres = t.get(root, "genres", JsonKind::Array)) {
    for (const RawJson& g : genres->items) {
      std::string name = t.text(t.as(&g, JsonKind::Object, "genres"), "genre");
      if (!name.empty()) s.Genres.push_back(std::move(name));
    }
  }
  if (const RawJson* authors = t.get(root, "authors", JsonKind::Array)) {
    for (const RawJson& a : authors->items) {
      std::string name = plain(t.text(t.as(&a, JsonKind::Object, "authors"), "name"));
      // Names are compared after cleaning, so a person listed as both author and artist appears
      // once, at the first position.
      if (name.empty() || std::find(s.Authors.begin(), s.Authors.end(), name) != s.Authors.end())
        continue;
      s.Authors.push_back(std::move(name));
    }
  }
  if (const RawJson* pubs = t.get(root, "publishers", JsonKind::Array)) {
    for (const RawJson& p : pubs->items) {
      const RawJson* pub = t.as(&p, JsonKind::Object, "publishers");
      std::string name = plain(t.text(pub, "publisher_name"));
      std::string notes = plain(t.text(pub, "notes"));
      std::string type = t.text(pub, "type");
      // Tested before the notes are added, since notes alone would otherwise pass for a name.
      if (name.empty()) continue;
      if (!notes.empty()) name += " (" + notes + ")";
      (english(type) ? s.English : s.Original).push_back(std::move(name));
    }
  }
  // A value of the wrong kind is reported ahead of a missing title, which may be its consequence.
  if (t.err) return *t.err;
  if (s.Title.empty()) return base::Fail("no such series");
  return s;
}

base::Result<Series> Client::Series(const base::Context& ctx, std::string_view id) const {
  // The id came from the network: only digits go into the path.
  if (!seriesID(id)) return base::Fail("no such series");
  auto resp = do_(ctx, "GET", "/series/" + std::string(id), std::nullopt, kSeriesLimit);
  if (!resp) return resp.error();
  return ParseSeries(resp->Body);
}

// Reads the same record as Series but checks just the image members, so a wrong kind elsewhere,
// which would fail ParseSeries, does not cost the cover.
std::string Client::Cover(const base::Context& ctx, std::string_view id) const {
  if (!seriesID(id)) return "";
  auto resp = do_(ctx, "GET", "/series/" + std::string(id), std::nullopt, kSeriesLimit);
  if (!resp) return "";
  auto doc = base::ReadRawJson(resp->Body, kCoverPaths);
  if (!doc) return "";
  Typed t;
  std::string url = image(t, t.as(&*doc, JsonKind::Object, "document"));
  return t.err ? "" : url;
}

}  // namespace releases
