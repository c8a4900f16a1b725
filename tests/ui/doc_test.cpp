#include "ui/doc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/button_probe.h"
#include "ui/screens.h"

namespace ui {
namespace {

using article::Block;
using testing::Frame;
using testing::greyInk;
using testing::kPicture;
using testing::leftmostInk;
using testing::renderer;
using testing::rightmostInk;
using testing::snapshot;

// Long enough to wrap, so that repeating it fills several pages.
const std::string kBody =
    "Publishers announced the new volumes on Monday, and the first printing sold out within "
    "hours in most shops across the country, according to the distributor.";

Block para(const std::string& s) { return {false, "", s}; }
Block heading(const std::string& s) { return {true, "", s}; }
// The caption travels in the same field that holds the text of a paragraph. The url is what makes
// the block a picture.
Block picture(const std::string& url, const std::string& caption = "") {
  return {false, url, caption};
}

// Returns the first picture line in page order, or null if there is none. The pointer refers into
// the document, so d must outlive it.
const line* findPicture(const Doc& d) {
  for (const auto& page : d.pages) {
    for (const line& l : page) {
      if (l.img) return &l;
    }
  }
  return nullptr;
}

// caption gives a text that the caption face wraps to exactly n lines.
std::string caption(int n) {
  // Adding whole phrases may overshoot n lines, so the second loop takes words off the end until
  // the count is right. Measuring with the real face and textW keeps the result right when either
  // of them changes.
  std::string s;
  while (int(wrap(renderer().meta, s, textW, 0).size()) < n) s += " a caption about the picture";
  while (int(wrap(renderer().meta, s, textW, 0).size()) > n) s.resize(s.rfind(' '));
  return s;
}

TEST(NewDoc, PictureSizes) {
  struct Case {
    std::string url, caption;
    int64_t iw, ih, h;
    bool keep;
  };
  // The scale is the smallest of 2, 1360 / width and 1000 / height. For 1000x3000 the height
  // limits, which gives 1000 * 1000 / 3000 = 333 columns. The line height h adds 24 below the
  // picture, or just 14 when a caption follows, and only then is keep set to hold the two
  // together.
  const Case cases[] = {
      {"pic:680x400", "", 1360, 800, 824, false},  // exactly twice
      {"pic:400x300", "", 800, 600, 624, false},   // never more than twice
      {"pic:1000x3000", "", 333, 1000, 1024, false},
      {"pic:2720x1000", "", 1360, 500, 524, false},
      {"pic:680x400", "A short caption", 1360, 800, 814, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Doc d = NewDoc(renderer(), "Title", "Source", "", {picture(c.url, c.caption)}, "");
    const line* l = findPicture(d);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->iw, c.iw);
    EXPECT_EQ(l->ih, c.ih);
    EXPECT_EQ(l->h, c.h);
    EXPECT_EQ(l->keep, c.keep);
  }
}

// The source name is passed in but yields no line, so six lines are expected: title, byline, rule,
// heading, paragraph and note. A line with keep set must not be the last on its page without the
// line after it. That is why the title block and the heading have it and the running text does
// not.
TEST(NewDoc, LinesOfEachKind) {
  Renderer& r = renderer();
  const Doc d = NewDoc(r, "Title", "Source", "By someone", {heading("Part"), para("Text")}, "Fin");
  ASSERT_EQ(d.Pages(), 1);
  const auto& ls = d.pages[0];
  ASSERT_EQ(ls.size(), 6u);
  struct Want {
    std::string text;
    int64_t before, h;
    bool keep, rule;
  };
  const Want want[] = {{"Title", 0, 82, true, false},  {"By someone", 18, 44, true, false},
                       {"", 22, 24, true, true},       {"Part", 44, 62, true, false},
                       {"Text", 26, 62, false, false}, {"Fin", 50, 50, false, false}};
  for (size_t i = 0; i < ls.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ls[i].text, want[i].text);
    EXPECT_EQ(ls[i].before, want[i].before);
    EXPECT_EQ(ls[i].h, want[i].h);
    EXPECT_EQ(ls[i].keep, want[i].keep);
    EXPECT_EQ(ls[i].rule, want[i].rule);
  }
  EXPECT_EQ(ls[2].col, accent);
  EXPECT_EQ(ls[5].col, grey);
  EXPECT_EQ(ls[5].f.d, r.note.d);
}

TEST(NewDoc, WhatIsLeftOut) {
  // Empty texts add nothing; a picture that cannot be loaded goes with its caption.
  const Doc d = NewDoc(renderer(), "", "", "",
                       {para(""), heading("  "), picture("missing:1", "its caption")}, "");
  // Only the rule under the header remains, and the document still has one page. A heading made of
  // blanks counts as empty. The rule normally has a gap of 22 before it, which is dropped at the
  // top of a page.
  ASSERT_EQ(d.Pages(), 1);
  ASSERT_EQ(d.pages[0].size(), 1u);
  EXPECT_TRUE(d.pages[0][0].rule);
  EXPECT_EQ(d.pages[0][0].before, 0);  // first on its page
}

TEST(NewDoc, CaptionsStopAtFourLines) {
  Renderer& r = renderer();
  const Doc d = NewDoc(r, "T", "", "", {picture("pic:680x400", caption(6))}, "");
  const auto& ls = d.pages.back();
  std::vector<const line*> caps;
  for (const line& l : ls) {
    // Caption lines are picked out by their face, since the title is on the same page and has text
    // as well.
    if (!l.text.empty() && l.f.d == r.meta.d) caps.push_back(&l);
  }
  ASSERT_EQ(caps.size(), 4u);
  EXPECT_TRUE(caps[3]->text.ends_with("\u2026"));
  // The first three lines hold on to the next one and the fourth lets go, so the picture and its
  // whole caption form one group that cannot be split.
  for (int i = 0; i < 4; i++) EXPECT_EQ(caps[size_t(i)]->keep, i < 3);
}

// Pages hold a title of one line and the rule (content top 250 + 82 + 22 + 24 = 378), then n
// one-line paragraphs of 26 + 62 = 88 pixels each, then what is under test.
std::vector<Block> paragraphs(int n) { return std::vector<Block>(size_t(n), para("Short.")); }

// With 16 paragraphs the text ends at 378 + 16 * 88 = 1786. The heading takes 44 + 62 and its
// paragraph 88, which ends at 1980 and stays within the page bottom of 2000. One more paragraph
// pushes the end to 2068, so both move to the next page.
TEST(Paginate, HeadingGoesWithTheFirstLineOfItsParagraph) {
  struct Case {
    int n;        // paragraphs before the heading
    size_t page;  // where the heading lands
  };
  // After 17 paragraphs (y 1874) the heading alone would fit (1980) but not with its paragraph.
  const Case cases[] = {{16, 0}, {17, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<Block> blocks = paragraphs(c.n);
    blocks.push_back(heading("Next part"));
    blocks.push_back(para("Its first line."));
    const Doc d = NewDoc(renderer(), "T", "", "", blocks, "");
    ASSERT_EQ(d.Pages(), int64_t(c.page + 1));
    const auto& page = d.pages[c.page];
    // On the first page the title and the rule come before the paragraphs, hence n + 2. On the
    // second page the moved group is at the very top.
    const size_t at = c.page == 0 ? size_t(c.n) + 2 : 0;
    ASSERT_EQ(page.size(), at + 2);
    EXPECT_EQ(page[at].text, "Next part");
    EXPECT_EQ(page[at + 1].text, "Its first line.");
    // The gap before a line separates it from what is above, so it falls away for the first line
    // of a page.
    EXPECT_EQ(page[at].before, c.page == 0 ? 44 : 0);
  }
}

// After 7 paragraphs the picture ends at 994 + 848 = 1842 and leaves 158 pixels for the caption.
// After 8 it ends at 1930 and leaves only 70, so the picture has to move along with its caption.
TEST(Paginate, PictureStaysWithItsCaption) {
  struct Case {
    int n;
    size_t page;
  };
  // The picture (34 + 814) fits after 8 paragraphs (y 1082), its three caption lines do not.
  const Case cases[] = {{7, 0}, {8, 1}};
  const std::string cap = caption(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    std::vector<Block> blocks = paragraphs(c.n);
    blocks.push_back(picture("pic:680x400", cap));
    const Doc d = NewDoc(renderer(), "T", "", "", blocks, "");
    ASSERT_EQ(d.Pages(), int64_t(c.page + 1));
    const auto& page = d.pages[c.page];
    const size_t at = c.page == 0 ? size_t(c.n) + 2 : 0;
    ASSERT_EQ(page.size(), at + 4);
    EXPECT_NE(page[at].img, nullptr);
    EXPECT_EQ(page[at].before, c.page == 0 ? 34 : 0);
    for (size_t i = 1; i <= 3; i++) EXPECT_FALSE(page[at + i].text.empty());
  }
}

TEST(Paginate, LongDocumentFillsPagesInOrder) {
  const Doc d = NewDoc(renderer(), "T", "", "", std::vector<Block>(60, para(kBody)), "The end.");
  ASSERT_GT(d.Pages(), 2);
  size_t lines = 0;
  for (const auto& page : d.pages) {
    int64_t y = 250;
    // Adds up the page the way the layout does, starting from the content top at 250. A page that
    // was overfilled would end below pageBottom.
    for (const line& l : page) y += l.before + l.h;
    EXPECT_LE(y, pageBottom);
    EXPECT_EQ(page.front().before, 0);
    lines += page.size();
  }
  EXPECT_EQ(d.pages.back().back().text, "The end.");
  // With two lines to a paragraph, sixty of them plus the title, the rule and the note make 123,
  // so a document that lost more than a few lines would fail here.
  EXPECT_GT(lines, 120u);
}

TEST(Article, CounterBarAndHint) {
  struct Case {
    int64_t w, h;
    int blocks;
    int64_t page;
    std::string hint;  // empty for none
  };
  const std::string next = "tap right for next page, left for previous";
  const Case cases[] = {
      {1620, 2160, 1, 0, ""},
      {1620, 2160, 60, 0, next},
      {1620, 2160, 60, 1, next},
      {1620, 2160, 60, 99, next},  // out of range: no lines, hint from the index
      {1620, 2160, 60, -1, ""},    // last page of the document: filled below
      {2160, 1620, 60, 0, next},
      {1920, 1080, 60, 0, next},
      // The long hint would run into the counter on the narrow frame.
      {1080, 1920, 60, 0, ""},
  };
  Renderer& r = renderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " page " +
                 std::to_string(c.page));
    Frame frame(c.w, c.h);
    const Doc d =
        NewDoc(r, "T", "Source", "", std::vector<Block>(size_t(c.blocks), para(kBody)), "");
    const int64_t n = d.Pages();
    // -1 stands for the last page, whose index is not known until the document has been laid out.
    // Other values are passed on as they are, including 99, which lies past the end.
    const int64_t p = c.page < 0 ? n - 1 : c.page;
    const std::string hint = c.page < 0 ? "end of article" : c.hint;
    const img::RGBA f = Article(r, d, p);

    // Bar over the track up to (p + 1) / n of the text width.
    const int64_t barEnd = std::min(textX + textW * (p + 1) / n, screenW);
    EXPECT_EQ(f.At(int(barEnd - 1), int(screenH - 123)), black);
    if (barEnd < textX + textW) {
      EXPECT_EQ(f.At(int(barEnd), int(screenH - 123)), paleGrey);
      EXPECT_EQ(f.At(int(barEnd), int(screenH - 125)), white);
    }

    const std::string counter = std::to_string(p + 1) + " / " + std::to_string(n);
    const int64_t cw = width(r.date, counter);
    // The search starts just right of the centred counter, whose grey digits would otherwise be
    // taken for the hint. It goes 10 pixels past the text column so that a hint running over the
    // edge is noticed.
    const int64_t from = (screenW + cw) / 2 + 1, to = textX + textW + 10;
    const int64_t left = leftmostInk(f, from, screenH - 100, to, screenH - 55, greyInk);
    if (hint.empty()) {
      EXPECT_EQ(left, -1);
    } else {
      // The hint is aligned to the right, so its start follows from its width. The first glyph may
      // begin a few pixels later.
      const int64_t start = textX + textW - width(r.meta, hint);
      EXPECT_GE(left, start);
      EXPECT_LE(left, start + 6);
      EXPECT_LE(rightmostInk(f, from, screenH - 100, to, screenH - 55, greyInk), textX + textW);
    }
  }
}

TEST(Article, OnePageShowsAFullBar) {
  const Doc d = NewDoc(renderer(), "", "", "", {}, "");
  ASSERT_EQ(d.Pages(), 1);
  const img::RGBA f = Article(renderer(), d, 0);
  // The last column of the track must be black and the one after it untouched, which shows that
  // the bar ends exactly with the text column.
  EXPECT_EQ(f.At(int(textX + textW - 1), int(screenH - 121)), black);
  EXPECT_EQ(f.At(int(textX + textW), int(screenH - 121)), white);
  // The rule under the header is the page's only line.
  EXPECT_EQ(f.At(int(textX + 80), 250 + 12), accent);
}

TEST(Article, PicturesAreDrawnAtTheirSize) {
  struct Case {
    std::string url;
    int64_t iw, ih;
  };
  const Case cases[] = {
      {"pic:1360x500", 1360, 500},  // copied as it is
      {"pic:680x400", 1360, 800},
      {"pic:1000x3000", 333, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const Doc d = NewDoc(renderer(), "", "", "", {picture(c.url)}, "");
    const img::RGBA f = Article(renderer(), d, 0);
    // Rule line (22 + 24, first on the page so 0 + 24), then the picture 34 below.
    const int64_t y0 = 250 + 24 + 34;
    // Scaling may change a colour slightly, so the corners are compared with a tolerance of 2 per
    // channel.
    const auto near = [](img::Color a, img::Color b) {
      return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    EXPECT_TRUE(near(f.At(int(textX), int(y0)), kPicture));
    EXPECT_TRUE(near(f.At(int(textX + c.iw - 1), int(y0 + c.ih - 1)), kPicture));
    // The pixels just right of, below and above the picture must be white. Together with the two
    // corners this fixes its place and size.
    EXPECT_EQ(f.At(int(textX + c.iw), int(y0 + c.ih / 2)), white);
    EXPECT_EQ(f.At(int(textX + c.iw / 2), int(y0 + c.ih)), white);
    EXPECT_EQ(f.At(int(textX + c.iw / 2), int(y0 - 1)), white);
  }
}

// Frames for a person to look at.
TEST(Article, ButtonAtTheTopRightAndTheHeadingBeforeIt) {
  for (auto [w, h] : {std::pair<int64_t, int64_t>{1620, 2160}, {1080, 1920}, {2160, 1620}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Frame frame(w, h);
    Doc d = NewDoc(renderer(), "T", "MangaUpdates", "", {para(kBody)}, "");
    EXPECT_TRUE(ButtonRect(renderer(), d).Empty());
    for (bool on : {false, true}) {
      d.Button = on ? "FOLLOWING" : "FOLLOW";
      d.ButtonOn = on;
      const Rect b = ButtonRect(renderer(), d);
      EXPECT_EQ(b.X1, screenW - margin);
      EXPECT_EQ(b.Y0, backRect.Y0);
      EXPECT_EQ(b.Y1, backRect.Y1);
      EXPECT_GT(b.X0, backRect.X1 + 200);
      const img::RGBA f = Article(renderer(), d, 0);
      EXPECT_TRUE(testing::sameAsButton(f, b, d.Button, on));
      // The heading ends before the button instead of under it.
      int64_t right =
          rightmostInk(f, backRect.X1, backRect.Y0, b.X0, backRect.Y1, testing::accentInk);
      EXPECT_GT(right, backRect.X1);
      EXPECT_LT(right, b.X0 - 20);
    }
  }
}

TEST(BlockAt, EachLineAnswersForItsBlock) {
  Frame frame(1620, 2160);
  std::vector<Block> blocks = {heading("Site"), para("address"), para(kBody + " " + kBody)};
  for (int i = 0; i < 40; i++) blocks.push_back(para("Line " + std::to_string(i)));
  const Doc d = NewDoc(renderer(), "Title", "", "meta", blocks, "note");
  ASSERT_GT(d.Pages(), 1);
  // Walk the first page as Article draws it: every line's rows, and the space above it.
  int64_t y = 250;
  for (const line& l : d.pages[0]) {
    for (int64_t at : {y, y + l.before, y + l.before + l.h - 1}) {
      EXPECT_EQ(BlockAt(d, 0, textX + 10, at), l.block) << at;
    }
    y += l.before + l.h;
  }
  EXPECT_EQ(BlockAt(d, 0, textX + 10, y + 1), -1);  // below the last line
  EXPECT_EQ(BlockAt(d, 0, textX - 1, 300), -1);     // left of the text
  EXPECT_EQ(BlockAt(d, 0, textX + 10, 100), -1);    // in the header
  EXPECT_EQ(BlockAt(d, 9, textX + 10, 300), -1);    // no such page
  // Title, meta and rule are no block's; the long paragraph's lines are all block 2.
  EXPECT_EQ(d.pages[0][0].block, -1);
  int paragraphLines = 0;
  for (const line& l : d.pages[0]) paragraphLines += l.block == 2;
  EXPECT_GE(paragraphLines, 2);
  EXPECT_EQ(d.pages.back().back().block, -1);  // the note
  // The first line of a later page is found at the content top.
  EXPECT_EQ(BlockAt(d, 1, textX + 10, 250), d.pages[1][0].block);
}

// Frames for a person to look at.
TEST(DocSnapshots, Write) {
  std::vector<Block> blocks = {para(kBody), picture("grad:900x600", caption(2)),
                               heading("What comes next"), para(kBody + " " + kBody), para(kBody)};
  for (int i = 0; i < 6; i++) blocks.push_back(para(kBody));
  const Doc d = NewDoc(renderer(), "New volumes of the series sell out on their first day",
                       "Anime News Network", "By A. Writer  ·  3h ago", blocks,
                       "Read the full story at the source.");
  snapshot(Article(renderer(), d, 0), "doc_1620x2160_p1");
  snapshot(Article(renderer(), d, d.Pages() - 1), "doc_1620x2160_last");
  Frame frame(1920, 1080);
  // The blocks are laid out again for the new frame, because the lines in d were wrapped and paged
  // for the earlier size.
  const Doc wide = NewDoc(renderer(), "New volumes of the series sell out on their first day",
                          "Anime News Network", "By A. Writer", blocks, "");
  snapshot(Article(renderer(), wide, 0), "doc_1920x1080_p1");
}

}  // namespace
}  // namespace ui
