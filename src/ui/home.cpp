// The home screen's frame and its NEWS and RELEASES lists.
#include "ui/home.h"

#include <algorithm>
#include <string>

#include "base/text.h"
#include "ui/paste.h"

namespace ui {
namespace {

constexpr const char* kSep = " \u00b7 ";
constexpr const char* kDash = "  \u2014  ";

// emptyList is the centred message of a list with nothing in it.
void emptyList(Renderer& r, img::RGBA& frame, const std::string& s) {
  // A failure's own words can be long: a few centred lines.
  const auto lines = wrap(r.sum, r.clean(s), screenW - 2 * margin, 3);
  // Moves the first baseline up 28 pixels for each line after the first, half the 56-pixel step,
  // so the block stays centred: three lines in the initial geometry sit at 1129, 1185 and 1241.
  int64_t y = (listTop + listBottom) / 2 - int64_t(lines.size() - 1) * 28;
  for (const auto& l : lines) {
    text(frame, r.sum, grey, (screenW - width(r.sum, l)) / 2, y, l);
    y += 56;
  }
}

// Joins only the first n names, which lets storyMeta drop sources from the end by lowering n; n
// must not exceed names.size().
std::string joined(const std::vector<std::string>& names, size_t n, const char* sep) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i > 0) s += sep;
    s += names[i];
  }
  return s;
}

// Draws the story from the lines geom has already wrapped, so the offsets here and the widths and
// line counts there must change together. j is the index in the whole list, which makes the
// printed numbers run on from page to page.
void newsRow(Renderer& r, img::RGBA& frame, const ListArgs& a, const storyGeom& g, int64_t x0,
             int64_t x1, int64_t y, int64_t j) {
  const rank::Story& s = a.stories[size_t(j)];
  int64_t metaRight = x1;
  if (g.thumb) {
    paste(frame, *g.thumb, x1 - 270, y + 36);
    // The thumbnail starts 270 pixels from the right edge, and 36 more keep the meta line clear of
    // it.
    metaRight = x1 - 306;
  }
  const std::string num = std::to_string(j + 1);
  text(frame, r.num, accent, x0 + 70 - width(r.num, num), y + 82, num);

  const int64_t F = x0 + 110;
  for (size_t i = 0; i < g.head.size(); i++) {
    text(frame, r.head, black, F, y + 76 + 60 * int64_t(i), g.head[i]);
  }
  // Each block starts where the one above ends, so a short title pulls the rest up: two title
  // lines put y2 at y + 158, one puts it at y + 98.
  const int64_t y2 = y + 30 + 60 * int64_t(g.head.size()) + 8;
  for (size_t i = 0; i < g.sum.size(); i++) {
    text(frame, r.sum, grey, F, y2 + 35 + 48 * int64_t(i), g.sum[i]);
  }
  const int64_t y3 = y2 + 48 * int64_t(g.sum.size());

  int64_t metaX = F;
  if (s.Refs.size() > 1) {
    const std::string badge = std::to_string(s.Refs.size()) + " SOURCES";
    const int64_t bw = width(r.metaB, badge);
    fill(frame, F, y3 + 10, F + bw + 24, y3 + 46, accent);
    text(frame, r.metaB, white, F + 12, y3 + 37, badge);
    // The box is bw + 24 wide, and another 18 pixels separate it from the meta text.
    metaX = F + bw + 42;
  }
  text(frame, r.meta, grey, metaX, y3 + 37, storyMeta(r, s, a.now, metaRight - metaX));
  fill(frame, F, y + g.h - 1, x1, y + g.h, paleGrey);
}

void newsList(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a) {
  if (a.stories.empty()) {
    emptyList(r, frame, emptyText(a));
    lay.Pages = 1;
    return;
  }
  const auto ranges = pages(int64_t(a.stories.size()), perPage);
  lay.Pages = int64_t(ranges.size());
  // The requested page may lie past the end, for instance after the list has shrunk, so it is held
  // to the last page; ranges is not empty here, which makes indexing it valid.
  const int64_t p = std::max<int64_t>(std::min(a.page, lay.Pages - 1), 0);
  // Only the stories shown are measured: the paging does not depend on the others, and making
  // their thumbnails would cost every draw a decode per story once the brief outgrows the
  // thumbnail cache.
  const auto [c0, c1] = column(0);
  // Rows in one column. Stories fill a column downwards before the next begins: with t = 3, the
  // fifth story (k = 4) lands in column 1, row 1. perPage must be at least cols, or t is zero and
  // the division below fails.
  const int64_t t = perPage / cols;
  for (int64_t j = ranges[size_t(p)].first; j < ranges[size_t(p)].second; j++) {
    const int64_t k = j - ranges[size_t(p)].first;
    const int64_t c = k / t, row = k - c * t;
    const auto [x0, x1] = column(c);
    const int64_t y = listTop + row * rowH;
    // Measured at the width of column 0 but drawn in column c, which relies on the columns being
    // equally wide.
    const storyGeom g = geom(r, c0, c1, a.stories[size_t(j)]);
    // Rows and Index grow in step: an entry of Index names the story drawn in the rectangle at the
    // same position in Rows.
    lay.Rows.push_back({x0, y, x1, y + g.h});
    lay.Index.push_back(j);
    newsRow(r, frame, a, g, x0, x1, y, j);
  }
  footer(r, frame, lay, p, lay.Pages);
}

const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMons[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

// Loading is tested first, so a failure still recorded is not shown while a new attempt is under
// way.
std::string emptyText(const ListArgs& a) {
  if (a.tab == 1) {
    if (a.loading) return "Checking for new chapters...";
    // The service answered with a failure: the network is not what to check.
    if (!a.relFailed.empty())
      return "The release list could not be loaded (" + a.relFailed +
             "). Tap REFRESH to try again.";
    return a.heard ? "No releases yet. Tap REFRESH to try again."
                   : "No releases yet. Tap REFRESH while on Wi-Fi.";
  }
  if (a.loading) return "Fetching the latest manga news...";
  return a.heard ? "No stories yet. Tap REFRESH to try again."
                 : "No stories yet. Tap REFRESH while on Wi-Fi.";
}

// storyMeta is the story's sources, age and offline mark, giving up first the mark, then source
// names from the end, then letters of the first name, and the age last, until it fits within max.
std::string storyMeta(Renderer& r, const rank::Story& s, const base::Time& now, int64_t max) {
  std::vector<std::string> names;
  names.reserve(s.Refs.size());
  for (const rank::Ref& ref : s.Refs) names.push_back(r.clean(ref.Source, base::kTitleChars));
  const std::string age = Ago(s.Published, now);
  std::string m = joined(names, names.size(), kSep) + kDash + age;
  // The offline mark is tried only beside the full list of names; once it does not fit, it is not
  // tried again with fewer.
  if (!s.Body.empty()) {
    const std::string saved = m + kDash + "saved for offline";
    if (width(r.meta, saved) <= max) return saved;
  }
  size_t n = names.size();
  // Three sources A, B, C shrink to "A · B …" and then "A …", each with the age behind it; the
  // first name is left for the cut below.
  while (width(r.meta, m) > max && n > 1) {
    n--;
    m = joined(names, n, kSep) + " \u2026" + kDash + age;
  }
  if (width(r.meta, m) <= max) return m;
  // The age is what the line is read for: the first source's name is cut before it is.
  const std::string tail = kDash + age;
  const int64_t room = max - width(r.meta, tail);
  const std::string first = joined(names, n, kSep) + (n < names.size() ? " \u2026" : "");
  // A name is kept only if there is room for about three letters and the ellipsis; otherwise the
  // age stands alone, itself cut if even that is too wide.
  if (room >= width(r.meta, "Abc\u2026")) return fitLine(r.meta, first, room) + tail;
  return fitLine(r.meta, age, max);
}

// releaseMeta is the groups and the release day, "Wed, Jul 3", in the zone the date carries.
std::string releaseMeta(const releases::Release& rel) {
  std::string s;
  for (size_t i = 0; i < rel.Groups.size(); i++) {
    if (i > 0) s += ", ";
    s += rel.Groups[i];
  }
  if (!rel.Date.IsZero()) {
    const base::Civil c = base::ToCivil(rel.Date);
    if (!s.empty()) s += kDash;
    // The weekday counts from 0 at Sunday but the month from 1, so month 7 reads kMons[6], "Jul".
    s += std::string(kDays[c.weekday % 7]) + ", " + kMons[(c.month - 1) % 12] + " " +
         std::to_string(c.day);
  }
  return s;
}

// The layout is filled in while the frame is drawn, so the two returned belong together. A tab
// other than 1 or 2 shows the news.
std::pair<img::RGBA, ListLayout> List(Renderer& r, const ListArgs& a) {
  img::RGBA frame = blankFrame(screenW, screenH);
  ListLayout lay;
  header(r, frame, lay, a);
  if (a.tab == 1) {
    releaseList(r, frame, lay, a);
  } else if (a.tab == 2) {
    libraryGrid(r, frame, lay, a);
  } else {
    newsList(r, frame, lay, a);
  }
  return {std::move(frame), std::move(lay)};
}

storyGeom geom(Renderer& r, int64_t x0, int64_t x1, const rank::Story& s) {
  storyGeom g;
  g.thumb = r.thumb(s.Thumb);
  // 110 is the text inset newsRow uses, and 416 adds the 306 pixels it sets aside for a thumbnail.
  const int64_t max = (x1 - x0) - (g.thumb ? 416 : 110);
  g.head = wrap(r.head, r.clean(s.Title, base::kTitleChars), max, 2);
  if (!s.Summary.empty()) {
    // Of the 104 pixels held back, 38 are the spacing above the summary and 66 hold the meta line
    // and separator. At rowH 322, two title lines leave 98 / 48 = 2 summary lines and one leaves
    // 3; a row too low for any goes without.
    const int64_t n = (rowH - 60 * int64_t(g.head.size()) - 104) / 48;
    if (n > 0) g.sum = wrap(r.sum, r.clean(s.Summary), max, n);
  }
  g.h = rowH;
  return g;
}

void releaseList(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a) {
  const int64_t count = int64_t(a.releases.size());
  if (count == 0) {
    emptyList(r, frame, emptyText(a));
    lay.Pages = 1;
    return;
  }
  // Rounds up, so 21 releases at 10 per page make 3 pages.
  lay.Pages = (count + relPerPage - 1) / relPerPage;
  const int64_t p = std::max<int64_t>(std::min(a.page, lay.Pages - 1), 0);
  const int64_t first = p * relPerPage, end = std::min(count, (p + 1) * relPerPage);

  // Covers are gathered before any row is drawn because a single one indents every row of the
  // page, which keeps the titles aligned. They are indexed from the start of the page, not of the
  // list.
  std::vector<Picture> covers;
  int64_t indent = 0;
  for (int64_t i = first; i < end; i++) {
    const std::string& url = a.releases[size_t(i)].Cover;
    covers.push_back(url.empty() ? nullptr : r.cover(url));
    if (covers.back()) indent = 118;
  }

  const int64_t t = relPerPage / cols;
  for (int64_t i = 0; i < end - first; i++) {
    const releases::Release& rel = a.releases[size_t(first + i)];
    const int64_t c = i / t, row = i - c * t;
    const auto [x0, x1] = column(c);
    const int64_t y = listTop + row * relRowH, yb = y + relRowH;
    lay.Rows.push_back({x0, y, x1, yb});
    lay.Index.push_back(first + i);
    const int64_t D = x0 + indent;

    if (const Picture& cv = covers[size_t(i)]) paste(frame, *cv, x0, y + 16);

    const std::string label = r.clean(rel.Label(), base::kTitleChars);
    const int64_t L = width(r.head, label);
    text(frame, r.head, accent, x1 - L, y + 70, label);
    // The label is measured first and keeps its full width; the title gets what remains, less a
    // 50-pixel gap.
    const auto title = wrap(r.head, r.clean(rel.Title, base::kTitleChars), x1 - D - L - 50, 1);
    if (!title.empty()) text(frame, r.head, black, D, y + 70, title[0]);

    int64_t metaX = D;
    if (rel.Watched) {
      const int64_t bw = width(r.metaB, "FOLLOWING");
      fill(frame, D, y + 92, D + bw + 24, y + 128, accent);
      text(frame, r.metaB, white, D + 12, y + 119, "FOLLOWING");
      metaX = D + bw + 42;
    }
    const auto meta = wrap(r.meta, r.clean(releaseMeta(rel), base::kTitleChars), x1 - metaX, 1);
    if (!meta.empty()) text(frame, r.meta, grey, metaX, y + 119, meta[0]);

    fill(frame, D, yb - 1, x1, yb, paleGrey);
  }
  footer(r, frame, lay, p, lay.Pages);
}

std::vector<std::pair<int64_t, int64_t>> pages(int64_t count, int64_t per) {
  // A page size below 1 would keep start from advancing and the loop from ending.
  per = std::max<int64_t>(per, 1);
  std::vector<std::pair<int64_t, int64_t>> out;
  // Ranges are half-open and the last may be short: 12 items at 5 per page give [0, 5), [5, 10)
  // and [10, 12). A count of zero gives no ranges, so newsList handles the empty list before it
  // calls this.
  for (int64_t start = 0; start < count; start += per) {
    out.emplace_back(start, std::min(count, start + per));
  }
  return out;
}

}  // namespace ui
