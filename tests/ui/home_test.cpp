/*
 * Lays out and draws the home screen at four frame sizes and checks both results of List: the
 * picture, and the layout with the rectangles that answer taps. A test first builds a Frame,
 * because margin, screenW, wide() and the rest follow the frame in force, then fills ListArgs and
 * calls List. Rectangles are compared with exact numbers, while text is found by searching a strip
 * of the picture for ink of its colour. Controls that are not shown must come back as empty
 * rectangles. Date line, meta lines, row geometry and page ranges are also checked directly,
 * without drawing.
 */
#include "ui/home.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/screens.h"

namespace ui {
namespace {

using testing::accentInk;
using testing::Frame;
using testing::greyInk;
using testing::kPicture;
using testing::renderer;
using testing::rightmostInk;
using testing::snapshot;

// Wednesday, July 3, 2024, 10:30 in a zone two hours east of UTC.
const base::Time kNow = base::FromCivil({2024, 7, 3, 10, 30, 0, 0, 0}, 7200);

// The index varies what a row has to show: every third story has a second source, even ones have a
// body and a tall picture, odd ones a wide picture. Ages are 3i + 1 hours, so story 0 is one hour
// old and story 2 is seven.
rank::Story story(int i, bool thumb = true) {
  rank::Story s;
  s.Title = "Volume " + std::to_string(i + 1) +
            " of the long-running series gets an anime adaptation announced at the festival";
  s.Summary =
      "The studio behind the adaptation shared a first visual and the main cast, with the "
      "broadcast planned for next spring on a national network and streaming worldwide soon "
      "after the first episode airs.";
  s.Refs = {{"Anime News Network", "https://a.example/" + std::to_string(i)}};
  if (i % 3 == 0) s.Refs.push_back({"Crunchyroll News", "https://c.example/"});
  s.Published = kNow.Add(-std::chrono::hours(3 * i + 1));
  if (thumb) s.Thumb = i % 2 ? "grad:600x400" : "grad:400x500";
  if (i % 2 == 0) s.Body = {{false, "", "text"}};
  return s;
}

std::vector<rank::Story> stories(int n) {
  std::vector<rank::Story> out;
  for (int i = 0; i < n; i++) out.push_back(story(i));
  return out;
}

// Without a cover argument the release has no picture. Every fourth one, from the first, is marked
// as watched.
releases::Release release(int i, std::string cover = "") {
  releases::Release r;
  r.ID = std::to_string(i);
  r.Title = "A Series With a Fairly Long Title Number " + std::to_string(i + 1);
  r.Chapter = std::to_string(10 + i);
  r.Groups = {"Group One", "Scans"};
  r.Date = base::FromCivil({2024, 7, 2, 0, 0, 0, 0, 0}, 0);
  r.Watched = i % 4 == 0;
  r.Cover = std::move(cover);
  return r;
}

// The tab is 0 for news, 1 for releases and 2 for the library. Everything not set here keeps its
// default, so a test sets just the fields it is about.
ListArgs args(int64_t tab) {
  ListArgs a;
  a.tab = tab;
  a.now = kNow;
  a.sources = 8;
  return a;
}

TEST(HomeHeader, ButtonsAndTabsOnEveryFrame) {
  struct Case {
    int64_t w, h;
    Rect refresh, exit;
    int64_t tabTop, tabBottom;
  };
  // Landscape frames put the tabs in the row of the buttons, rows 84 to 170; portrait frames give
  // them a row of their own at 282 to 356.
  const Case cases[] = {
      {1620, 2160, {1250, 84, 1520, 170}, {1046, 84, 1226, 170}, 282, 356},
      {2160, 1620, {1790, 84, 2060, 170}, {1586, 84, 1766, 170}, 84, 170},
      {1080, 1920, {754, 84, 1024, 170}, {550, 84, 730, 170}, 282, 356},
      {1920, 1080, {1634, 84, 1864, 170}, {1460, 84, 1610, 170}, 84, 170},
  };
  Renderer& r = renderer();
  const int64_t rotateW = width(r.btn, "ROTATE");
  for (const Case& c : cases) {
    for (bool rotate : {false, true}) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (rotate ? " rotate" : ""));
      Frame frame(c.w, c.h);
      ListArgs a = args(0);
      a.rotate = rotate;
      const auto [f, lay] = List(r, a);
      EXPECT_EQ(lay.Refresh, c.refresh);
      EXPECT_EQ(lay.Exit, c.exit);

      Rect rot;
      // A button is its label plus 50 pixels, and 24 more separate it from EXIT, hence the 74. In
      // portrait ROTATE moves to the line below and ends at the right margin.
      if (rotate && wide()) rot = {c.exit.X0 - rotateW - 74, 84, c.exit.X0 - 24, 170};
      if (rotate && !wide()) rot = {c.w - rotateW - margin - 50, 186, c.w - margin, 246};
      EXPECT_EQ(lay.Rotate, rot);

      // LIBRARY, NEWS, RELEASES, 14 pixels apart.
      const char* labels[3] = {"NEWS", "RELEASES", "LIBRARY"};
      // Only the 1620 frame has fixed tab widths; the others measure the label and add 50. Both
      // arrays follow the tab numbers, not the order on the screen, where LIBRARY, number 2, comes
      // first.
      const int64_t fixed[3] = {210, 270, 250};
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(lay.Tabs[i].Y0, c.tabTop);
        EXPECT_EQ(lay.Tabs[i].Y1, c.tabBottom);
        const int64_t tw = c.w == 1620 ? fixed[i] : width(r.btn, labels[i]) + 50;
        EXPECT_EQ(lay.Tabs[i].X1 - lay.Tabs[i].X0, tw) << labels[i];
      }
      EXPECT_EQ(lay.Tabs[0].X0, lay.Tabs[2].X1 + 14);
      EXPECT_EQ(lay.Tabs[1].X0, lay.Tabs[0].X1 + 14);
      if (wide()) {
        // In landscape the tabs are set from the right, ending 24 pixels before the leftmost
        // button, so they shift left when ROTATE appears. In portrait they start at the left
        // margin.
        EXPECT_EQ(lay.Tabs[1].X1, (rotate ? rot.X0 : c.exit.X0) - 24);
      } else {
        EXPECT_EQ(lay.Tabs[2].X0, margin);
      }
      // The news tab has none of the library's controls, so their rectangles must be empty.
      EXPECT_EQ(lay.More, Rect{});
      EXPECT_EQ(lay.Edit, Rect{});
      EXPECT_EQ(lay.Delete, Rect{});
    }
  }
}

TEST(HomeHeader, DateLine) {
  struct Case {
    base::Time now, updated;
    std::string want;
  };
  // A default updated time leaves out the second part. In the zone case 23:30 UTC on July 3 is
  // 01:30 on July 4 two hours further east, so the weekday changes with the date.
  const Case cases[] = {
      {kNow, {}, "Wednesday, July 3, 2024"},
      {kNow, kNow.Add(-std::chrono::hours(3)), "Wednesday, July 3, 2024  \u00b7  updated 3h ago"},
      {kNow, kNow.Add(-std::chrono::seconds(30)),
       "Wednesday, July 3, 2024  \u00b7  updated just now"},
      // The day is the one of the zone the time carries.
      {base::FromCivil({2024, 7, 3, 23, 30, 0, 0, 0}, 0).In(7200), {}, "Thursday, July 4, 2024"},
      {base::FromCivil({2023, 1, 1, 0, 0, 0, 0, 0}, 0), {}, "Sunday, January 1, 2023"},
  };
  for (const Case& c : cases) {
    ListArgs a = args(0);
    a.now = c.now;
    a.updated = c.updated;
    EXPECT_EQ(dateLine(a), c.want);
  }
}

TEST(HomeHeader, StatusEndsWhereItsRoomEnds) {
  struct Case {
    int64_t w, h, tab;
    bool rotate, edit;
    // Which control the status must stop 24 pixels short of; none for the right margin.
    Rect ListLayout::*before;
  };
  // ROTATE limits the status only in portrait, where it shares the status line; in landscape it
  // sits in the button row above. In landscape it is the library's buttons that share the line:
  // More normally, Edit while selecting.
  const Case cases[] = {
      {1620, 2160, 0, false, false, nullptr},
      {1620, 2160, 0, true, false, &ListLayout::Rotate},
      {1620, 2160, 2, false, false, nullptr},
      {1080, 1920, 1, true, false, &ListLayout::Rotate},
      {2160, 1620, 0, true, false, nullptr},
      {2160, 1620, 2, false, false, &ListLayout::More},
      {1920, 1080, 2, false, false, &ListLayout::More},
      {1920, 1080, 2, false, true, &ListLayout::Edit},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " tab " + std::to_string(c.tab));
    Frame frame(c.w, c.h);
    ListArgs a = args(c.tab);
    a.rotate = c.rotate;
    a.edit = c.edit;
    a.status = "8 of 8 sites updated";
    const auto [f, lay] = List(r, a);
    // The pointer to member picks the limiting control out of the layout just returned, so the
    // table can name it before any layout exists.
    const int64_t end = c.before ? (lay.*c.before).X0 - 24 : screenW - margin;
    const int64_t ink = rightmostInk(f, margin, 196, screenW, 236, accentInk);
    // The end is exclusive, so the last possible ink column is end − 1. The other seven columns
    // allow for the blank edge of the last letter: with an end of 1520, ink must stop between 1512
    // and 1519.
    EXPECT_LE(ink, end - 1);
    EXPECT_GE(ink, end - 8);
  }
}

TEST(HomeHeader, SubtitleGivesWayToTheStatusInLandscape) {
  Renderer& r = renderer();
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{2160, 1620}, {1920, 1080}}) {
    Frame frame(w, h);
    ListArgs a = args(0);
    // The search starts 40 pixels after the date line, so the date's own ink cannot be taken for
    // the subtitle.
    const int64_t from = margin + width(r.date, dateLine(a)) + 40;
    auto subtitleInk = [&](const img::RGBA& f) {
      return rightmostInk(f, from, 196, screenW, 236, greyInk);
    };
    const auto [plain, l1] = List(r, a);
    EXPECT_GE(subtitleInk(plain), screenW - margin - 8);
    a.status = "refresh failed: no network";
    const auto [busy, l2] = List(r, a);
    // A result of -1 means no ink was found: the subtitle is dropped altogether, not shortened.
    EXPECT_EQ(subtitleInk(busy), -1);
    EXPECT_GT(rightmostInk(busy, from, 196, screenW, 236, accentInk), 0);
  }
}

TEST(HomeHeader, LibraryButtons) {
  struct Case {
    int64_t w, h;
    bool edit, confirm;
    std::vector<bool> selected;
    std::string label;  // of Delete while selecting, of More otherwise
    bool accent;        // the delete button is an accent box
    int64_t top, bottom;
  };
  // The number in the label counts the true flags, not the length of the vector: {true, false,
  // true} gives 2. With none selected the button stays white, even while confirming. The short "+
  // MORE" belongs to the narrow frame. In portrait these buttons share the tab row; in landscape
  // they sit on the second line.
  const Case cases[] = {
      {1620, 2160, true, false, {}, "DELETE (0)", false, 282, 356},
      {1620, 2160, true, true, {true, false, true}, "SURE? DELETE 2", true, 282, 356},
      {1080, 1920, true, false, {false, true}, "DELETE (1)", true, 282, 356},
      {1920, 1080, true, false, {true, true}, "DELETE (2)", true, 190, 258},
      {2160, 1620, true, true, {false}, "SURE? DELETE 0", false, 190, 258},
      {1620, 2160, false, false, {}, "GET FREE COMICS +", false, 282, 356},
      {1080, 1920, false, false, {}, "+ MORE", false, 282, 356},
      {2160, 1620, false, false, {}, "GET FREE COMICS +", false, 190, 258},
      {1920, 1080, false, false, {}, "GET FREE COMICS +", false, 190, 258},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.label);
    Frame frame(c.w, c.h);
    ListArgs a = args(2);
    a.edit = c.edit;
    a.confirm = c.confirm;
    a.selected = c.selected;
    const auto [f, lay] = List(r, a);
    const int64_t right = screenW - margin;
    if (c.edit) {
      // The button is its label plus 60 pixels, but at least 220 wide, and it grows leftwards from
      // the right margin.
      const int64_t dw = std::max<int64_t>(width(r.btn, c.label) + 60, 220);
      EXPECT_EQ(lay.Delete, (Rect{right - dw, c.top, right, c.bottom}));
      // CANCEL ends 14 pixels before the delete button and is its own label plus 60 wide, so its
      // left edge lies 14 + 60 = 74 plus the label's width before that button.
      EXPECT_EQ(lay.Edit, (Rect{right - dw - width(r.btn, "CANCEL") - 74, c.top, lay.Delete.X0 - 14,
                                c.bottom}));
      EXPECT_EQ(lay.More, Rect{});
      // Eight pixels in from the corner is past the outline and before the label, so this pixel
      // shows the fill.
      const img::Color inside = f.At(int(lay.Delete.X0 + 8), int(lay.Delete.Y0 + 8));
      EXPECT_EQ(inside, c.accent ? accent : white);
    } else {
      const int64_t mw = std::max<int64_t>(width(r.btn, c.label) + 70, 160);
      EXPECT_EQ(lay.More, (Rect{right - mw, c.top, right, c.bottom}));
      EXPECT_EQ(lay.Delete, Rect{});
      EXPECT_EQ(lay.Edit, Rect{});  // no books to select
    }
    // Selecting on the narrow frame leaves only the LIBRARY tab, filled.
    if (c.edit && narrow()) {
      EXPECT_EQ(lay.Tabs[0], Rect{});
      EXPECT_EQ(lay.Tabs[1], Rect{});
      EXPECT_EQ(lay.Tabs[2], (Rect{margin, 282, margin + width(r.btn, "LIBRARY") + 50, 356}));
      EXPECT_EQ(f.At(int(lay.Tabs[2].X0 + 8), int(lay.Tabs[2].Y0 + 8)), black);
    } else {
      for (const Rect& t : lay.Tabs) EXPECT_FALSE(t.Empty());
    }
    // A library without books still counts as one page, with no rows and no paging buttons.
    EXPECT_EQ(lay.Pages, 1);
    EXPECT_TRUE(lay.Rows.empty());
    EXPECT_EQ(lay.Prev, Rect{});
    EXPECT_EQ(lay.Next, Rect{});
  }
}

// CONTINUE sits on the header's second line of every frame, beside whatever else is there,
// without running into it.
TEST(HomeHeader, ContinueFitsEveryFrame) {
  const std::string longTitle =
      "The Extraordinarily Long and Winding Chronicle of the Sky Couriers, Volume the Second";
  struct Size {
    int64_t w, h;
  } sizes[] = {{1620, 2160}, {2160, 1620}, {1080, 1920}, {1920, 1080}};
  Renderer& r = renderer();
  for (const Size& z : sizes) {
    for (bool rotate : {false, true}) {
      for (const char* status : {"", "3 of 20 sites unreachable: check the network"}) {
        for (const std::string& title : {std::string("Moon"), longTitle}) {
          SCOPED_TRACE(std::to_string(z.w) + "x" + std::to_string(z.h) + (rotate ? " rotate" : "") +
                       " [" + status + "] " + title);
          Frame frame(z.w, z.h);
          ListArgs a = args(2);
          // The cells stand for three books without covers. With books present the library also
          // offers its Edit control, which joins the rectangles CONTINUE must keep clear of.
          a.cells.resize(3, BookCell{"Title", "new", nullptr});
          a.rotate = rotate;
          a.status = status;
          // A recent update lengthens the date line, which leaves less room beside the button.
          a.updated = kNow.Add(-std::chrono::minutes(5));
          a.resume = title + "  \u00b7  p. 14";
          const auto [f, lay] = List(r, a);
          const Rect& c = lay.Continue;
          // An empty rectangle would pass the overlap check below without proving anything, so the
          // test stops here if there is no button.
          ASSERT_FALSE(c.Empty());
          EXPECT_GE(c.X0, margin);
          EXPECT_LE(c.X1, screenW - margin);
          EXPECT_EQ(c.Y0, wide() ? 190 : 186);
          EXPECT_EQ(c.Y1, wide() ? 258 : 246);
          // Two boxes are apart when one lies wholly beside or above the other; shared edges are
          // allowed since the far edges are exclusive. An empty box stands for a control that is
          // not shown and cannot collide.
          auto apart = [&](const Rect& o) {
            return o.Empty() || o.X1 <= c.X0 || c.X1 <= o.X0 || o.Y1 <= c.Y0 || c.Y1 <= o.Y0;
          };
          for (const Rect& o : {lay.Tabs[0], lay.Tabs[1], lay.Tabs[2], lay.More, lay.Edit,
                                lay.Rotate, lay.Exit, lay.Refresh}) {
            EXPECT_TRUE(apart(o)) << o.X0 << "," << o.Y0 << " " << o.X1 << "," << o.Y1;
          }
          EXPECT_LE(lay.Status.X1, c.X0);
          // Neither the date nor the status runs up to the button.
          EXPECT_LT(rightmostInk(f, margin, 190, int(c.X0), 250,
                                 [](img::Color k) { return greyInk(k) || accentInk(k); }),
                    c.X0 - 20);
          // A short title is shown whole; a long one is cut, never the button's word.
          if (title == "Moon") {
            // The resume text goes through clean before it is measured, as the drawn label does,
            // and 50 pixels of padding are added.
            EXPECT_EQ(c.X1 - c.X0, width(r.btn, "CONTINUE " + r.clean(a.resume)) + 50);
          }
          EXPECT_GE(c.X1 - c.X0, width(r.btn, "CONTINUE") + 50);
        }
      }
    }
  }
  // Not while selecting, nor without a book to continue.
  for (bool edit : {true, false}) {
    // Each pass leaves out one condition: the first has a book to continue but is selecting, the
    // second is not selecting but has an empty resume text.
    ListArgs a = args(2);
    a.cells.resize(3, BookCell{"Title", "new", nullptr});
    a.edit = edit;
    if (edit) a.resume = "Moon  \u00b7  p. 2";
    EXPECT_TRUE(List(r, a).second.Continue.Empty());
  }
}

TEST(NewsList, RowsAndPaging) {
  struct Case {
    int64_t w, h, count, page, pages;
    std::vector<Rect> rows;
    int64_t firstIndex;
    bool prev, next;
  };
  // Rows fill the first column downwards before the second. The 1620 frame holds five rows of 322
  // pixels, so 11 stories make three pages and the last starts at index 10. The 2160 frame holds
  // two columns of three, so 7 stories make two pages. Page numbers out of range are moved to the
  // nearest page: 7 shows the last one and -3 the first.
  const Case cases[] = {
      {1620, 2160, 11, 2, 3, {{100, 380, 1520, 702}}, 10, true, false},
      {1620, 2160, 11, 7, 3, {{100, 380, 1520, 702}}, 10, true, false},
      {1620,
       2160,
       11,
       -3,
       3,
       {{100, 380, 1520, 702},
        {100, 702, 1520, 1024},
        {100, 1024, 1520, 1346},
        {100, 1346, 1520, 1668},
        {100, 1668, 1520, 1990}},
       0,
       false,
       true},
      {2160,
       1620,
       7,
       0,
       2,
       {{100, 300, 1050, 683},
        {100, 683, 1050, 1066},
        {100, 1066, 1050, 1449},
        {1110, 300, 2060, 683},
        {1110, 683, 2060, 1066},
        {1110, 1066, 2060, 1449}},
       0,
       false,
       true},
      {1080, 1920, 5, 1, 2, {{56, 380, 1024, 722}}, 4, true, false},
      {1920,
       1080,
       4,
       0,
       1,
       {{56, 300, 930, 605}, {56, 605, 930, 910}, {990, 300, 1864, 605}, {990, 605, 1864, 910}},
       0,
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " page " +
                 std::to_string(c.page));
    Frame frame(c.w, c.h);
    ListArgs a = args(0);
    a.stories = stories(int(c.count));
    a.page = c.page;
    const auto [f, lay] = List(renderer(), a);
    EXPECT_EQ(lay.Pages, c.pages);
    EXPECT_EQ(lay.Rows, c.rows);
    std::vector<int64_t> index;
    // Index leads from a row on the screen back to the story's place in the whole list, so it
    // continues from page to page.
    for (size_t i = 0; i < c.rows.size(); i++) index.push_back(c.firstIndex + int64_t(i));
    EXPECT_EQ(lay.Index, index);
    // Prev and Next are 250 × 86 boxes at the lower corners, and each is empty when there is no
    // page in its direction.
    EXPECT_EQ(lay.Prev, c.prev ? (Rect{margin, c.h - 136, margin + 250, c.h - 50}) : Rect{});
    EXPECT_EQ(lay.Next,
              c.next ? (Rect{c.w - margin - 250, c.h - 136, c.w - margin, c.h - 50}) : Rect{});
  }
}

TEST(NewsList, EmptyHasOnePageAndNoControls) {
  for (bool loading : {false, true}) {
    ListArgs a = args(0);
    a.loading = loading;
    // Page 4 does not exist in an empty list; it must not bring up paging buttons.
    a.page = 4;
    const auto [f, lay] = List(renderer(), a);
    EXPECT_EQ(lay.Pages, 1);
    EXPECT_TRUE(lay.Rows.empty());
    EXPECT_EQ(lay.Prev, Rect{});
    EXPECT_EQ(lay.Next, Rect{});
    // LOADING... is a filled button.
    EXPECT_EQ(f.At(int(lay.Refresh.X0 + 8), int(lay.Refresh.Y0 + 8)), loading ? black : white);
  }
}

// Empty lists send the reader to the Wi-Fi settings only when no server answered.
TEST(HomeLists, EmptyTexts) {
  // Loading comes first: it hides the release error in the fourth case. A release error in turn
  // comes before the general hint, even though a server has answered.
  struct {
    int64_t tab;
    bool loading, heard;
    const char* relFailed;
    const char* want;
  } cases[] = {
      {0, true, false, "", "Fetching the latest manga news..."},
      {0, false, false, "", "No stories yet. Tap REFRESH while on Wi-Fi."},
      {0, false, true, "", "No stories yet. Tap REFRESH to try again."},
      {1, true, true, "HTTP 500", "Checking for new chapters..."},
      {1, false, false, "", "No releases yet. Tap REFRESH while on Wi-Fi."},
      {1, false, true, "", "No releases yet. Tap REFRESH to try again."},
      {1, false, true, "HTTP 500",
       "The release list could not be loaded (HTTP 500). Tap REFRESH to try again."},
  };
  for (const auto& c : cases) {
    ListArgs a = args(c.tab);
    a.loading = c.loading;
    a.heard = c.heard;
    a.relFailed = c.relFailed;
    EXPECT_EQ(emptyText(a), c.want) << c.tab << c.loading << c.heard << c.relFailed;
  }
}

TEST(NewsList, ThumbnailSitsAtTheRightOfTheRow) {
  Renderer& r = renderer();
  for (const auto& [w, h] : {std::pair<int64_t, int64_t>{1620, 2160}, {1920, 1080}}) {
    Frame frame(w, h);
    ListArgs a = args(0);
    a.stories = {story(0, false), story(1, false)};
    a.stories[0].Thumb = "pic:540x360";
    a.stories[1].Title = "Short";
    // Without a summary and with a short title, the second row has nothing that could reach the
    // place of a picture.
    a.stories[1].Summary.clear();
    const auto [f, lay] = List(r, a);
    const Rect row = lay.Rows[0], bare = lay.Rows[1];
    // The 540 × 360 picture is shown 270 wide against the row's right edge, so 135 from the edge
    // is its middle column and 271 is the first column outside it. The colour may differ by 2
    // after scaling.
    const img::Color c = f.At(int(row.X1 - 135), int(row.Y0 + 126));
    EXPECT_NEAR(c.r, kPicture.r, 2);
    EXPECT_NEAR(c.b, kPicture.b, 2);
    EXPECT_EQ(f.At(int(row.X1 - 271), int(row.Y0 + 126)), white);
    EXPECT_EQ(f.At(int(bare.X1 - 135), int(bare.Y0 + 126)), white);
  }
}

TEST(NewsList, GeomWrapsForTheRowHeight) {
  struct Case {
    int64_t w, h;
    bool longTitle;
    size_t head, sum;
  };
  // Summary lines: (rowH − 60 × headline lines − 104) / 48.
  const Case cases[] = {
      {1620, 2160, true, 2, 2},
      {1620, 2160, false, 1, 3},
      {1920, 1080, true, 2, 1},
      {1920, 1080, false, 1, 2},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    Frame frame(c.w, c.h);
    rank::Story s = story(0, false);
    if (!c.longTitle) s.Title = "Short news";
    // On the 1620 frame a row is 322 high: two headline lines leave (322 − 120 − 104) / 48 = 2
    // summary lines, one leaves 158 / 48 = 3. At 1920 × 1080 the height is 305 and the counts drop
    // to 1 and 2.
    const auto [x0, x1] = column(0);
    const storyGeom g = geom(r, x0, x1, s);
    EXPECT_EQ(g.head.size(), c.head);
    EXPECT_EQ(g.sum.size(), c.sum);
    EXPECT_EQ(g.h, rowH);
    EXPECT_EQ(g.thumb, nullptr);
    for (const auto& l : g.head) EXPECT_LE(width(r.head, l), x1 - x0 - 110);
  }
  rank::Story s = story(0);
  const storyGeom g = geom(r, 100, 1520, s);
  ASSERT_NE(g.thumb, nullptr);
  EXPECT_EQ(g.thumb->W(), 270);
  // A picture takes 306 pixels more from the text than the 110 kept free without one: 270 for the
  // picture itself and 36 to hold the text off it.
  for (const auto& l : g.head) EXPECT_LE(width(r.head, l), 1420 - 416);
}

// As room shrinks, the line first loses the offline mark, then sources from the end, with an
// ellipsis in their place, and then part of the first name. The age is kept throughout.
TEST(NewsList, MetaLineGivesWayInOrder) {
  Renderer& r = renderer();
  rank::Story s;
  s.Refs = {{"Anime News Network", "a"}, {"Crunchyroll News", "b"}, {"Otaku USA Magazine", "c"}};
  s.Published = kNow.Add(-std::chrono::hours(3));
  s.Body = {{false, "", "text"}};
  const std::string all = "Anime News Network \u00b7 Crunchyroll News \u00b7 Otaku USA Magazine";
  const std::string full = all + "  \u2014  3h ago  \u2014  saved for offline";
  const std::string unsaved = all + "  \u2014  3h ago";
  const std::string two = "Anime News Network \u00b7 Crunchyroll News \u2026  \u2014  3h ago";
  const std::string one = "Anime News Network \u2026  \u2014  3h ago";
  const auto w = [&](const std::string& t) { return width(r.meta, t); };
  EXPECT_EQ(storyMeta(r, s, kNow, 5000), full);
  // A text that fits exactly is kept; one pixel less moves to the next shorter form. The same edge
  // is tried for each form below.
  EXPECT_EQ(storyMeta(r, s, kNow, w(full)), full);
  EXPECT_EQ(storyMeta(r, s, kNow, w(full) - 1), unsaved);
  EXPECT_EQ(storyMeta(r, s, kNow, w(unsaved) - 1), two);
  EXPECT_EQ(storyMeta(r, s, kNow, w(two) - 1), one);
  // The first name is never dropped but cut, and the age stays whole after it.
  for (int64_t max : {w(one) - 1, w(one) / 2, w("Anime\u2026  \u2014  3h ago")}) {
    const std::string cut = storyMeta(r, s, kNow, max);
    // A backward search from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(cut.rfind("Ani", 0), 0u) << max << " " << cut;
    EXPECT_LE(w(cut), max) << cut;
    EXPECT_TRUE(cut.ends_with("\u2026  \u2014  3h ago")) << cut;
  }
  // With no room for a name, the age alone.
  EXPECT_EQ(storyMeta(r, s, kNow, w("3h ago") + 2), "3h ago");

  // The offline mark depends on the story having a body, so with 5000 pixels of room it is still
  // missing here.
  s.Body.clear();
  EXPECT_EQ(storyMeta(r, s, kNow, 5000), unsaved);
}

TEST(ReleaseList, RowsAndPaging) {
  struct Case {
    int64_t w, h, count, page, pages;
    std::vector<Rect> rows;
    int64_t firstIndex;
  };
  // The 1620 frame holds ten rows of 161 pixels, half a news row, so 23 releases make three pages
  // and the last starts at index 20. The 2160 frame has seven rows to a column: the eighth release
  // opens the second. The narrow frame holds eight, which leaves the ninth alone on page 1.
  const Case cases[] = {
      {1620,
       2160,
       23,
       2,
       3,
       {{100, 380, 1520, 541}, {100, 541, 1520, 702}, {100, 702, 1520, 863}},
       20},
      {1620,
       2160,
       23,
       9,
       3,
       {{100, 380, 1520, 541}, {100, 541, 1520, 702}, {100, 702, 1520, 863}},
       20},
      {2160,
       1620,
       9,
       0,
       1,
       {{100, 300, 1050, 464},
        {100, 464, 1050, 628},
        {100, 628, 1050, 792},
        {100, 792, 1050, 956},
        {100, 956, 1050, 1120},
        {100, 1120, 1050, 1284},
        {100, 1284, 1050, 1448},
        {1110, 300, 2060, 464},
        {1110, 464, 2060, 628}},
       0},
      {1080, 1920, 9, 1, 2, {{56, 380, 1024, 551}}, 8},
      {1920,
       1080,
       5,
       0,
       1,
       {{56, 300, 930, 503},
        {56, 503, 930, 706},
        {56, 706, 930, 909},
        {990, 300, 1864, 503},
        {990, 503, 1864, 706}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " page " +
                 std::to_string(c.page));
    Frame frame(c.w, c.h);
    ListArgs a = args(1);
    for (int i = 0; i < c.count; i++) a.releases.push_back(release(i));
    a.page = c.page;
    const auto [f, lay] = List(renderer(), a);
    EXPECT_EQ(lay.Pages, c.pages);
    EXPECT_EQ(lay.Rows, c.rows);
    std::vector<int64_t> index;
    for (size_t i = 0; i < c.rows.size(); i++) index.push_back(c.firstIndex + int64_t(i));
    EXPECT_EQ(lay.Index, index);
    EXPECT_EQ(lay.Prev.Empty(), c.page <= 0);
    // The requested page is limited to the last one before the comparison, so page 9 of 3 has a
    // Prev but no Next.
    EXPECT_EQ(lay.Next.Empty(), std::min(c.page, c.pages - 1) >= c.pages - 1);
  }
  ListArgs a = args(1);
  const auto [f, lay] = List(renderer(), a);
  EXPECT_EQ(lay.Pages, 1);
  EXPECT_TRUE(lay.Rows.empty());
  EXPECT_EQ(lay.Next, Rect{});
}

TEST(ReleaseList, OneCoverIndentsEveryRow) {
  struct Case {
    std::string cover;  // of the third release; the others have none
    int64_t indent;
  };
  // A cover that cannot be loaded counts as no cover. One that loads moves the text of all rows by
  // 118 pixels, so that titles stay in line.
  const Case cases[] = {{"", 0}, {"missing:cover", 0}, {"pic:300x450", 118}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cover);
    ListArgs a = args(1);
    for (int i = 0; i < 4; i++) a.releases.push_back(release(i, i == 2 ? c.cover : ""));
    const auto [f, lay] = List(renderer(), a);
    ASSERT_EQ(lay.Rows.size(), 4u);
    for (const Rect& row : lay.Rows) {
      // The separator under the text starts at the indent.
      EXPECT_EQ(f.At(int(row.X0 + 50), int(row.Y1 - 1)), c.indent ? white : paleGrey);
      EXPECT_EQ(f.At(int(row.X0 + c.indent - 1), int(row.Y1 - 1)), white);
      EXPECT_EQ(f.At(int(row.X0 + c.indent), int(row.Y1 - 1)), paleGrey);
    }
    const Rect& third = lay.Rows[2];
    // This point lies inside the strip of 118 pixels kept for covers: it must be coloured when the
    // third row has one, and white when there is no indent.
    const img::Color px = f.At(int(third.X0 + 44), int(third.Y0 + 80));
    EXPECT_EQ(px == white, c.indent == 0);
  }
}

// The date is the day in the zone the time carries: 23:00 UTC on Wednesday is already Thursday two
// hours east. Without groups or without a date, the dash goes along with the missing part.
TEST(ReleaseList, MetaLine) {
  releases::Release r;
  r.Groups = {"Group One", "Scans"};
  r.Date = base::FromCivil({2024, 7, 3, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(releaseMeta(r), "Group One, Scans  \u2014  Wed, Jul 3");
  r.Date = base::FromCivil({2024, 7, 3, 23, 0, 0, 0, 0}, 0).In(7200);
  EXPECT_EQ(releaseMeta(r), "Group One, Scans  \u2014  Thu, Jul 4");
  r.Groups.clear();
  EXPECT_EQ(releaseMeta(r), "Thu, Jul 4");
  r.Groups = {"Solo"};
  r.Date = {};
  EXPECT_EQ(releaseMeta(r), "Solo");
}

TEST(Pages, Ranges) {
  using R = std::vector<std::pair<int64_t, int64_t>>;
  // Ranges are half-open pairs of first and end index. No items give no range at all, although the
  // screen still reports one page for an empty list; an exact multiple adds no empty page at the
  // end.
  EXPECT_EQ(pages(0, 5), R{});
  EXPECT_EQ(pages(5, 5), (R{{0, 5}}));
  EXPECT_EQ(pages(11, 5), (R{{0, 5}, {5, 10}, {10, 11}}));
}

// Frames for a person to look at.
TEST(HomeSnapshots, Write) {
  // Nothing is compared here. The inner blocks bound the life of each Frame, so the next block
  // starts at the default 1620 × 2160 again.
  Renderer& r = renderer();
  {
    ListArgs a = args(0);
    a.stories = stories(11);
    a.updated = kNow.Add(-std::chrono::minutes(42));
    a.status = "8 of 8 sites updated";
    a.rotate = true;
    snapshot(List(r, a).first, "home_news_1620x2160");
    // The first picture is taken before this Frame exists; from here the same arguments are laid
    // out in landscape.
    Frame frame(2160, 1620);
    snapshot(List(r, a).first, "home_news_2160x1620");
  }
  {
    ListArgs a = args(1);
    a.watching = true;
    for (int i = 0; i < 12; i++) a.releases.push_back(release(i, i == 1 ? "grad:300x450" : ""));
    snapshot(List(r, a).first, "home_releases_1620x2160");
    Frame frame(1080, 1920);
    snapshot(List(r, a).first, "home_releases_1080x1920");
  }
  {
    Frame frame(1920, 1080);
    ListArgs a = args(2);
    a.edit = true;
    // Two flags are set without any cells, so the delete button shows a count over an empty
    // library.
    a.selected = {true, true};
    a.status = "2 books selected";
    snapshot(List(r, a).first, "home_library_1920x1080");
  }
}

}  // namespace
}  // namespace ui
