// The home screen's header band and its footer.
#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "ui/home.h"

namespace ui {
namespace {

// Draws the band above the lists and the page controls below them, recording the rectangle of
// every button it draws in ListLayout for the next tap. The header is laid out from the right edge
// inwards: the fixed buttons come first, then the tabs and masthead take what is left, then on the
// library tab its own actions and the continue button. Each step narrows the space the next may
// use, so their order matters. The date and status share the remainder, with the date shortened
// first. The footer is separate and needs only a page number and a page count.
const char* const kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};

// libraryButtons draws the library tab's row of actions into the band top..bot and fills More,
// Edit and Delete. cells is the number of books in the grid.
void libraryButtons(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a,
                    int64_t cells, int64_t top, int64_t bot, int64_t leftLimit) {
  const int64_t rightEdge = screenW - margin;
  if (a.edit) {
    const int64_t n = std::count(a.selected.begin(), a.selected.end(), true);
    const std::string label =
        a.confirm ? "SURE? DELETE " + std::to_string(n) : "DELETE (" + std::to_string(n) + ")";
    // Delete is placed before Edit because Edit is measured leftwards from it. The 74 taken off is
    // 60 of padding around CANCEL plus a gap of 14. The minimum of 220 applies to short labels.
    lay.Delete = {rightEdge - std::max<int64_t>(width(r.btn, label) + 60, 220), top, rightEdge,
                  bot};
    lay.Edit = {lay.Delete.X0 - width(r.btn, "CANCEL") - 74, top, lay.Delete.X0 - 14, bot};
    r.button(frame, lay.Edit, "CANCEL", false);
    // With nothing selected the button is drawn plain instead of filled, but its rectangle is
    // recorded either way.
    if (n < 1) {
      r.button(frame, lay.Delete, label, false);
    } else {
      const Rect& d = lay.Delete;
      fill(frame, d.X0, d.Y0, d.X1, d.Y1, accent);
      text(frame, r.btn, white, (d.X0 + d.X1 - width(r.btn, label)) / 2, (d.Y0 + d.Y1) / 2 + 11,
           label);
    }
    // More stays unset while editing; header then takes its right limit from Edit.
    return;
  }
  const std::string full = "GET FREE COMICS +";
  // The long label needs 200 pixels to spare beyond its own width and padding. If it measures 300,
  // the band from leftLimit to rightEdge must be at least 570 wide.
  const std::string label =
      narrow() || rightEdge - leftLimit - 200 < width(r.btn, full) + 70 ? "+ MORE" : full;
  lay.More = {rightEdge - std::max<int64_t>(width(r.btn, label) + 70, 160), top, rightEdge, bot};
  r.button(frame, lay.More, label, false);
  if (cells > 0) {
    lay.Edit = {lay.More.X0 - width(r.btn, "SELECT") - 74, top, lay.More.X0 - 14, bot};
    if (leftLimit < lay.Edit.X0) {
      r.button(frame, lay.Edit, "SELECT", false);
    } else {
      // Clearing the rectangle keeps an undrawn button from being hit, and tells header that More
      // is now the leftmost button.
      lay.Edit = {};
    }
  }
}

// continueButton offers the last book read in the band top..bot, ending at right and leaving at
// least the date's short form ("Tue, Dec 15") on the left; the title gives way first.
void continueButton(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a, int64_t top,
                    int64_t bot, int64_t right) {
  if (a.resume.empty() || a.edit) return;
  const std::string word = "CONTINUE";
  const int64_t pad = 50, wordW = width(r.btn, word);
  const std::vector<std::string> dates = dateLines(a);
  const std::string& shortDate = dates[1].size() < dates[0].size() ? dates[1] : dates[0];
  // The space kept for the date is capped at a third of the width between the margins, so a long
  // "updated" part cannot crowd out the button.
  const int64_t left = margin + std::min(width(r.date, shortDate), (screenW - 2 * margin) / 3) + 40;
  std::string label = word;
  const int64_t room = right - left - pad - wordW - width(r.btn, " ");
  const std::string title = r.clean(a.resume, base::kTitleChars);
  // A title cut to a few letters says nothing; then the word alone.
  if (room >= width(r.btn, "Mmmmmm\u2026")) label += " " + fitLine(r.btn, title, room);
  const int64_t w = width(r.btn, label) + pad;
  // Not even the bare word fits, so Continue stays unset and header leaves the date alone.
  if (right - w < margin) return;
  lay.Continue = {right - w, top, right, bot};
  r.button(frame, lay.Continue, label, false);
}

}  // namespace

// The order matters, since callers take the first form that fits: the full line, then "Wed, Jul 3"
// with the age, then the age alone, then an empty string. Without a refresh time the third is
// already empty.
std::vector<std::string> dateLines(const ListArgs& a) {
  const base::Civil c = base::ToCivil(a.now);
  const std::string ago = a.updated.IsZero() ? std::string() : "updated " + Ago(a.updated, a.now);
  const std::string dot = "  \u00b7  ";
  std::string brief = std::string(kWeekdays[c.weekday % 7]).substr(0, 3) + ", " +
                      std::string(kMonths[(c.month - 1) % 12]).substr(0, 3) + " " +
                      std::to_string(c.day);
  return {dateLine(a), ago.empty() ? brief : brief + dot + ago, ago, ""};
}

std::string dateLine(const ListArgs& a) {
  const base::Civil c = base::ToCivil(a.now);
  std::string s = std::string(kWeekdays[c.weekday % 7]) + ", " + kMonths[(c.month - 1) % 12] + " " +
                  std::to_string(c.day) + ", " + std::to_string(c.year);
  if (!a.updated.IsZero()) s += "  \u00b7  updated " + Ago(a.updated, a.now);
  return s;
}

// Expects a fresh lay: rectangles of buttons that are not drawn are left as they came in.
void header(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a) {
  const bool w = wide();
  // A wide frame puts the tabs in the same band as the buttons; otherwise they get a row of their
  // own beneath the rule.
  const int64_t rowTop = w ? 84 : 282, rowBot = w ? 170 : 356;

  const bool moveLandscape = w && screenH < 1300;
  const int64_t refreshW = moveLandscape ? 230 : 270, exitW = moveLandscape ? 150 : 180;
  lay.Refresh = {screenW - margin - refreshW, 84, screenW - margin, 170};
  r.button(frame, lay.Refresh, a.loading ? "LOADING..." : "REFRESH", a.loading);
  lay.Exit = {lay.Refresh.X0 - exitW - 24, 84, lay.Refresh.X0 - 24, 170};
  r.button(frame, lay.Exit, "EXIT", false);

  static const char* const labels[3] = {"NEWS", "RELEASES", "LIBRARY"};
  int64_t tabW[3] = {210, 270, 250};
  if (small() || w) {
    for (int i = 0; i < 3; i++) tabW[i] = width(r.btn, labels[i]) + 50;
  }
  // The 28 is the two gaps of 14 between three tabs.
  const int64_t run = tabW[0] + tabW[1] + tabW[2] + 28;

  int64_t right = lay.Exit.X0 - 24, runStart = margin;
  if (w) {
    if (a.rotate) {
      lay.Rotate = {lay.Exit.X0 - width(r.btn, "ROTATE") - 74, 84, lay.Exit.X0 - 24, 170};
      r.button(frame, lay.Rotate, "ROTATE", false);
      right = lay.Rotate.X0 - 24;
    }
    // Starting here makes the last tab end exactly at right, 24 pixels short of the nearest
    // button.
    runStart = right - run;
  }

  // The masthead shrinks rather than running into the tabs or buttons beside it.
  const int64_t limit = w ? runStart : right;
  // The first face that fits with 30 pixels to spare is used; if none does, the masthead is left
  // out.
  for (const Face* f : {&r.mast, &r.artTitle, &r.head}) {
    if (limit >= margin + width(*f, "PANELVANE") + 30) {
      text(frame, *f, black, margin - 4, 160, "PANELVANE");
      break;
    }
  }

  std::string date = dateLine(a);
  int64_t dateW = width(r.date, date);

  int64_t statusRight = screenW - margin;
  if (!w && a.rotate) {
    lay.Rotate = {screenW - width(r.btn, "ROTATE") - margin - 50, 186, screenW - margin, 246};
    r.button(frame, lay.Rotate, "ROTATE", false);
    statusRight = lay.Rotate.X0 - 24;
  }

  if (narrow() && a.tab == 2 && a.edit) {
    // Selecting on the narrow frame needs the row for its own buttons.
    lay.Tabs[2] = {runStart, rowTop, runStart + width(r.btn, "LIBRARY") + 50, rowBot};
    r.button(frame, lay.Tabs[2], "LIBRARY", true);
  } else {
    int64_t x = runStart;
    // LIBRARY is drawn first, but each rectangle keeps its tab number, so Tabs[0] is still NEWS.
    for (int i : {2, 0, 1}) {
      lay.Tabs[i] = {x, rowTop, x + tabW[i], rowBot};
      r.button(frame, lay.Tabs[i], labels[i], i == a.tab);
      x += tabW[i] + 14;
    }
  }
  const int64_t tabsEnd = std::max({lay.Tabs[0].X1, lay.Tabs[1].X1, lay.Tabs[2].X1});

  if (a.tab == 2) {
    const int64_t cells = int64_t(a.cells.size());
    if (w) {
      libraryButtons(r, frame, lay, a, cells, 190, 258, margin + dateW + 30);
      // Edit lies left of More or Delete, so when present it sets the limit.
      statusRight = std::min(statusRight, lay.Edit.Empty() ? lay.More.X0 - 24 : lay.Edit.X0 - 24);
      // The limit is 24 pixels short of the neighbouring button; adding 10 back leaves the usual
      // gap of 14.
      continueButton(r, frame, lay, a, 190, 258, statusRight + 10);
    } else {
      libraryButtons(r, frame, lay, a, cells, rowTop, rowBot, tabsEnd + 10);
      continueButton(r, frame, lay, a, 186, 246, statusRight);
    }
    if (!lay.Continue.Empty()) {
      statusRight = lay.Continue.X0 - 24;
      // The date gives way to the button, down to nothing.
      for (const std::string& d : dateLines(a)) {
        date = d;
        dateW = d.empty() ? 0 : width(r.date, d);
        if (margin + dateW + 30 <= lay.Continue.X0) break;
      }
    }
  }

  // The status is news the date is not: where both do not fit, the date line gives way, down to
  // nothing, before the status is cut.
  bool statusShown = false;
  const std::string status = a.status.empty() ? "" : r.clean(a.status);
  if (!status.empty()) {
    const int64_t statusW = width(r.date, status);
    // This restarts from the longest date even if the continue button shortened it. That is sound
    // because statusRight already stops before that button, and the test here asks for more room
    // than the earlier one.
    for (const std::string& d : dateLines(a)) {
      date = d;
      // The -60 cancels the gap kept between date and status, which is not needed without a date.
      // With 900 pixels between margin and statusRight, a 400-pixel date leaves 440 for the status
      // and an empty one leaves all 900.
      dateW = d.empty() ? -60 : width(r.date, d);
      if (statusW <= statusRight - margin - dateW - 60) break;
    }
    const int64_t avail = statusRight - margin - dateW - 60;
    if (avail > 100) {
      const std::string line = fitLine(r.date, status, avail);
      text(frame, r.date, accent, statusRight - width(r.date, line), 228, line);
      statusShown = true;
    }
  }
  text(frame, r.date, grey, margin, 228, date);
  // Recorded whether or not there is a status, and ends at statusRight so that it does not cover
  // the buttons to its right.
  lay.Status = {margin, 186, statusRight, 254};

  // The wide rule sits lower to clear the library buttons, which end at 258; the other one must
  // stay above the tab row at 282.
  const int64_t ruleY = w ? 272 : 254;
  fill(frame, margin, ruleY, screenW - margin, ruleY + 6, black);

  if (a.tab == 2) return;

  std::string sub;
  if (a.tab == 1) {
    sub = a.watching ? "your series first  \u00b7  tap for details"
                     : "tap a title for details  \u00b7  via MangaUpdates";
  } else {
    sub = "the week in manga, from " + std::to_string(a.sources) + " sites";
  }
  const int64_t subW = width(r.meta, sub);
  if (w) {
    // Both would end at statusRight on the date line; the status matters more.
    const int64_t x = statusRight - subW;
    if (!statusShown && margin + dateW + 40 < x) text(frame, r.meta, grey, x, 228, sub);
  } else {
    const int64_t x = screenW - margin - subW;
    if (tabsEnd + 30 < x) text(frame, r.meta, grey, x, 330, sub);
  }
}

// page counts from 0: page 0 of 3 reads "Page 1 of 3" and gets only NEXT, page 2 only PREV. A
// single page gets neither, and their rectangles stay untouched.
void footer(Renderer& r, img::RGBA& frame, ListLayout& lay, int64_t page, int64_t pages) {
  const std::string s = "Page " + std::to_string(page + 1) + " of " + std::to_string(pages);
  text(frame, r.date, grey, (screenW - width(r.date, s)) / 2, screenH - 78, s);
  if (page > 0) {
    lay.Prev = {margin, screenH - 136, margin + 250, screenH - 50};
    r.button(frame, lay.Prev, "< PREV", false);
  }
  if (page < pages - 1) {
    lay.Next = {screenW - margin - 250, screenH - 136, screenW - margin, screenH - 50};
    r.button(frame, lay.Next, "NEXT >", false);
  }
}

}  // namespace ui
