#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "ui/renderer.h"

namespace ui {
namespace {

const std::string kEllipsis = "\u2026";

class Text : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { r = new Renderer(NewRenderer()); }
  static void TearDownTestSuite() { delete r; }
  static Renderer* r;
};
Renderer* Text::r = nullptr;

TEST_F(Text, WidthAddsAdvancesAndKerning) {
  EXPECT_EQ(width(r->body, ""), 0);
  const int64_t a = width(r->body, "A"), v = width(r->body, "V");
  EXPECT_GT(a, 10);
  // The pair is kerned closer than the glyphs' own advances.
  EXPECT_LT(width(r->body, "AV"), a + v);
  EXPECT_EQ(width(r->body, "ll"), 2 * width(r->body, "l"));
  EXPECT_GT(width(r->mast, "PANELVANE"), width(r->btn, "PANELVANE"));
}

TEST_F(Text, WrapWords) {
  const Face& f = r->body;
  EXPECT_TRUE(wrapWords(f, "", 500, 0).empty());
  EXPECT_TRUE(wrapWords(f, " \t\n ", 500, 0).empty());

  const std::string lone = "Antidisestablishmentarianism";
  EXPECT_EQ(wrapWords(f, lone, 50, 0), std::vector<std::string>{lone});
  const auto cut = wrap(f, lone, 200, 0);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_TRUE(base::HasSuffix(cut[0], kEllipsis));
  EXPECT_LE(width(f, cut[0]), 200);

  const std::string s = "one two three four five six seven eight nine ten eleven twelve";
  const int64_t m = width(f, "one two three four");
  const auto all =
      wrapWords(f, "  one   two three four five six seven eight nine ten eleven twelve ", m, 0);
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all[0], "one two three four");
  for (const auto& l : all) EXPECT_LE(width(f, l), m) << l;
  std::string joined;
  for (const auto& l : all) joined += (joined.empty() ? "" : " ") + l;
  EXPECT_EQ(joined, s);

  // A text that fits in the limit gets no ellipsis.
  EXPECT_EQ(wrapWords(f, "one two", m, 1), std::vector<std::string>{"one two"});
}

TEST_F(Text, LimitedWrapNeverEllipsisAfterPunctuation) {
  const Face& f = r->body;
  struct Case {
    std::string text, secondWant;
  };
  // The second line is cut where the listed punctuation would precede the ellipsis.
  const std::vector<Case> table = {
      {"alpha beta gamma delta, epsilon zeta eta", "gamma delta…"},
      {"alpha beta gamma delta; epsilon zeta eta", "gamma delta…"},
      {"alpha beta gamma delta: epsilon zeta eta", "gamma delta…"},
      {"alpha beta gamma delta epsilon zeta eta", "gamma delta…"},
  };
  const int64_t m = width(f, "gamma delta, e");
  for (const Case& c : table) {
    const auto lines = wrap(f, c.text, m, 2);
    ASSERT_EQ(lines.size(), 2u) << c.text;
    EXPECT_EQ(lines[0], "alpha beta") << c.text;
    EXPECT_EQ(lines[1], c.secondWant) << c.text;
    EXPECT_LE(width(f, lines[1]), m);
  }
  // A line that must drop words to make room for the ellipsis.
  const int64_t tight = width(f, "alpha beta");
  EXPECT_EQ(wrapWords(f, "alpha beta gamma", tight, 1), std::vector<std::string>{"alpha…"});
}

TEST_F(Text, FitLine) {
  const Face& f = r->body;
  EXPECT_EQ(fitLine(f, "short", 1000), "short");
  const std::string fitted = fitLine(f, "abcdefghijklmnop", width(f, "abcdef"));
  EXPECT_TRUE(base::HasSuffix(fitted, kEllipsis));
  EXPECT_LE(width(f, fitted), width(f, "abcdef"));
  EXPECT_EQ(fitted.substr(0, 3), "abc");

  // An ellipsis already there is replaced, not doubled.
  const std::string again = fitLine(f, "abcdefghijklmnop" + kEllipsis, width(f, "abcdef"));
  EXPECT_EQ(again, fitted);
  EXPECT_EQ(again.find(kEllipsis + kEllipsis), std::string::npos);

  // Never below one character, even when that is still too wide; cut on character boundaries.
  EXPECT_EQ(fitLine(f, "ééééé", 1), "é" + kEllipsis);
}

// The fitting rules measured the plain way, every candidate line and prefix again from its start:
// slow (quadratic) but obviously what the rules say, so the fitting in use must agree with it.
std::vector<std::string> slowWrapWords(const Face& f, std::string_view s, int64_t m, int64_t n) {
  std::vector<std::string> out;
  std::string line;
  for (const std::string& word : base::Fields(s)) {
    std::string cand = line.empty() ? word : line + " " + word;
    if (line.empty() || width(f, cand) <= m) {
      line = std::move(cand);
      continue;
    }
    if (n > 0 && int64_t(out.size()) == n - 1) {
      while (width(f, line + kEllipsis) > m && line.rfind(' ') != std::string::npos) {
        line.resize(line.rfind(' '));
      }
      while (!line.empty() && std::string_view(" ,;:").find(line.back()) != std::string::npos) {
        line.pop_back();
      }
      out.push_back(line + kEllipsis);
      return out;
    }
    out.push_back(std::move(line));
    line = word;
  }
  if (!line.empty()) out.push_back(std::move(line));
  return out;
}

std::string slowFitLine(const Face& f, std::string_view s, int64_t m) {
  if (width(f, s) <= m) return std::string(s);
  if (base::HasSuffix(s, kEllipsis)) s.remove_suffix(kEllipsis.size());
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    base::DecodeRune(s, i);
    ends.push_back(i);
  }
  size_t k = ends.size();
  while (k > 1 && width(f, std::string(s.substr(0, ends[k - 1])) + kEllipsis) > m) k--;
  return std::string(s.substr(0, k == 0 ? 0 : ends[k - 1])) + kEllipsis;
}

TEST_F(Text, FittingAgreesWithMeasuringEveryCandidate) {
  const std::vector<std::string> texts = {
      "",
      "A",
      "AVAWAY To Tokyo: WAVY Yacht, LTA. P.V. \"quoted\" T.",
      "One Piece, Vol. 104: Mugiwara no Luffy; the Emperor of the Sea",
      "alpha beta gamma delta, epsilon zeta eta theta; iota kappa: lambda mu",
      "Antidisestablishmentarianism and Floccinaucinihilipilification",
      "a,,, b;;; c::: d , e ; f : g",
      "Bande dessin\u00e9e \u00ab 1 \u00bb \u2014 \u00e9dition int\u00e9grale \u2026",
      "ends in an ellipsis already\u2026",
      "\u9032\u6483\u306E\u5DE8\u4EBA \u7B2C12\u5DFB AV\u5DE8V \u30EF\u30F3\u30D4\u30FC\u30B9",
      "e\u0301te\u0301 cafe\u0301 no\u0308el",
      "x\xFFy broken\xC3 bytes",
      "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii WWWWWWWWWWWWWWWWWWWW",
      "  spaced   out\ttext\nwith   runs  ",
  };
  const std::vector<int64_t> widths = {1, 40, 120, 233, 400, 700, 1400};
  for (const Face* f : {&r->head, &r->libT, &r->meta, &r->note}) {
    for (const std::string& s : texts) {
      for (int64_t m : widths) {
        EXPECT_EQ(fitLine(*f, s, m), slowFitLine(*f, s, m)) << s << " in " << m;
        for (int64_t n : {0, 1, 2, 3}) {
          EXPECT_EQ(wrapWords(*f, s, m, n), slowWrapWords(*f, s, m, n))
              << s << " in " << m << " by " << n;
        }
      }
    }
  }
}

TEST_F(Text, LongWordsAreFittedByTheirStart) {
  const Face& f = r->head;
  std::string word;
  while (word.size() < (64 << 10)) word += "AVAToWaYe\u00e9\u5DE8";
  const int64_t m = 1276;
  // The start alone overflows the line, so the rest of the word cannot change the result.
  const std::string start = word.substr(0, 300);
  ASSERT_GT(width(f, start), 2 * m);
  const std::string want = slowFitLine(f, start, m);
  EXPECT_EQ(fitLine(f, word, m), want);
  EXPECT_EQ(wrap(f, word, m, 2), std::vector<std::string>{want});
  EXPECT_EQ(wrap(f, "Title " + word + " more words", m, 2),
            (std::vector<std::string>{"Title", want}));
  EXPECT_EQ(wrapWords(f, word, m, 0), std::vector<std::string>{word});

  // Long lines: words that carry hundreds of marks which take no room.
  std::string marked;
  for (int i = 0; i < 200; i++) {
    marked += i % 7 == 0 ? "W" : "e";
    for (int k = 0; k < 300; k++) marked += "\u0301";
    marked += ' ';
  }
  for (int64_t n : {0, 3}) {
    const auto lines = wrapWords(r->body, marked, 1400, n);
    EXPECT_GT(lines.size(), 2u);
    EXPECT_EQ(lines, slowWrapWords(r->body, marked, 1400, n)) << n;
  }
}

TEST_F(Text, CleanCutsLongTextFirst) {
  const std::string word(64 << 10, 'w');
  EXPECT_EQ(r->clean(word, 1000), std::string(1000, 'w') + kEllipsis);
  EXPECT_EQ(r->clean("short\ttitle", 1000), "short title");
}

TEST_F(Text, Clean) {
  struct Case {
    std::string in, want;
  };
  const std::vector<Case> table = {
      {"a\tb\u00A0c\nd", "a b c d"},
      {"a\u2002b\u2003c\u2009d\u202Fe", "a b c d e"},
      {"soft\u00ADhyphen", "softhyphen"},
      {"zero\u200Bwidth\u200C\u200Djoin\uFEFF", "zerowidthjoin"},
      {"smile \U0001F600!", "smile !"},
      {"bad\xFFone", "bad\uFFFDone"},
      {"Caf\u00E9 \u2014 \u201Cquoted\u201D \u2026", "Caf\u00E9 \u2014 \u201Cquoted\u201D \u2026"},
      {"  two  spaces ", "  two  spaces "},
      // What the family lacks is folded to its plain form; Japanese the fallback has is kept.
      {"\uFF26\uFF55\uFF4C\uFF4C\uFF57\uFF49\uFF44\uFF54\uFF48", "Fullwidth"},
      {"\u7B2C\uFF11\uFF12\u5DFB\uFF01", "\u7B2C12\u5DFB!"},
      // Half-width katakana with sound marks fold into the composed full-width kana.
      {"\uFF76\uFF9E\uFF9D\uFF80\uFF9E\uFF91", "\u30AC\u30F3\u30C0\u30E0"},
      {"\u9032\u6483\u306E\u5DE8\u4EBA", "\u9032\u6483\u306E\u5DE8\u4EBA"},
      {"\u300C\u30EF\u30F3\u30D4\u30FC\u30B9\u300D\u3001\u3005\u3002",
       "\u300C\u30EF\u30F3\u30D4\u30FC\u30B9\u300D\u3001\u3005\u3002"},
      {"Vol.3 \u304B\u3050\u3084\u59EB\u3000end", "Vol.3 \u304B\u3050\u3084\u59EB end"},
      // What the family shows is never folded: no "..." for the ellipsis, no "2" for the square.
      {"m\u00B2 \u2026 \u2122", "m\u00B2 \u2026 \u2122"},
      // No face has these: Hangul, an ideograph outside JIS X 0208, an emoji.
      {"a\uD55C\U00020BB7\U0001F600b", "ab"},
  };
  for (const Case& c : table) EXPECT_EQ(r->clean(c.in), c.want) << c.in;
}

TEST_F(Text, JapaneseInEveryStyle) {
  const std::string title = "\u9032\u6483\u306E\u5DE8\u4EBA";  // five full-width characters
  for (const Face* f : {&r->body, &r->bodyHead, &r->note}) {
    // Kana and kanji are one em wide; the family's own glyphs win where both fonts have one.
    EXPECT_EQ(width(*f, title), 5 * f->Size());
    EXPECT_LT(width(*f, "\u201C"), f->Size() / 2);
    // No kerning across the two fonts.
    EXPECT_EQ(width(*f, "AV\u5DE8V"), width(*f, "AV") + width(*f, "\u5DE8") + width(*f, "V"));

    const int64_t w = width(*f, title);
    img::RGBA frame(int(w + 40), 100);
    fill(frame, 0, 0, frame.W(), 100, white);
    text(frame, *f, black, 20, 70, title);
    int dark = 0, minX = frame.W(), maxX = 0;
    for (int y = 0; y < 100; y++) {
      for (int x = 0; x < frame.W(); x++) {
        if (frame.At(x, y).r >= 100) continue;
        dark++;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
      }
    }
    EXPECT_GT(dark, 500);
    EXPECT_GE(minX, 20);
    EXPECT_LT(minX, 20 + f->Size() / 4);
    EXPECT_GT(maxX, 20 + w - f->Size() / 4);
    EXPECT_LE(maxX, 20 + w);
  }
}

TEST_F(Text, AdvancesAreThoseOfTheRasterisedGlyphs) {
  // More distinct ideographs than the fallback keeps rasterised, so that some are let go and
  // measured again.
  const Face& f = r->libT;
  std::vector<uint32_t> glyphs;
  for (char32_t c : {U'A', U'V', U'\u00e9', U'\u2026', U' '}) glyphs.push_back(f.Index(c));
  for (char32_t c = 0x4E00; c < 0x9FA0; c += 2) {
    if (const uint32_t g = f.Index(c); g != 0) glyphs.push_back(g);
  }
  ASSERT_GT(glyphs.size(), 2500u);
  for (int pass = 0; pass < 2; pass++) {
    for (uint32_t g : glyphs) {
      const int32_t a = f.Advance(g);
      EXPECT_EQ(a, f.Get(g).advance) << g;
      EXPECT_GT(a, 0) << g;
    }
  }
  EXPECT_EQ(f.Advance(0), f.Get(0).advance);
}

TEST_F(Text, DrawsCoverageNearTheBaseline) {
  img::RGBA frame(400, 200);
  fill(frame, 0, 0, 400, 200, white);
  text(frame, r->body, black, 20, 100, "HHHH");
  // H's stems reach from the baseline up to the cap height (about 0.71 em).
  int dark = 0, darkBelow = 0, darkAbove = 0;
  for (int y = 0; y < 200; y++) {
    for (int x = 0; x < 400; x++) {
      if (frame.At(x, y).r >= 100) continue;
      dark++;
      if (y >= 102) darkBelow++;
      if (y < 100 - 35) darkAbove++;
    }
  }
  EXPECT_GT(dark, 200);
  EXPECT_EQ(darkBelow, 0);
  EXPECT_EQ(darkAbove, 0);
  // The first stem starts just right of x = 20, the text ends near x + width.
  int minX = 400, maxX = 0;
  for (int x = 0; x < 400; x++) {
    if (frame.At(x, 90).r < 100) minX = std::min(minX, x), maxX = std::max(maxX, x);
  }
  EXPECT_GE(minX, 20);
  EXPECT_LE(minX, 30);
  EXPECT_LE(maxX, 20 + width(r->body, "HHHH"));
  // Pixels stay opaque and grey-level where black blends into white.
  EXPECT_EQ(frame.At(minX, 90), black);
  for (int x = 0; x < 400; x++) {
    const img::Color c = frame.At(x, 90);
    EXPECT_EQ(c.a, 255);
    EXPECT_TRUE(c.r == c.g && c.g == c.b);
  }
}

TEST_F(Text, BlendsColourAndClipsAtTheEdges) {
  img::RGBA frame(100, 60);
  fill(frame, 0, 0, 100, 60, white);
  // Partly outside on every side: must neither crash nor touch memory outside the frame.
  text(frame, r->artTitle, accent, -30, 20, "WWWWW");
  text(frame, r->artTitle, accent, 60, 90, "gjpq");
  text(frame, r->artTitle, accent, 80, 50, "MMMM");
  bool accentSeen = false;
  for (int y = 0; y < 60; y++) {
    for (int x = 0; x < 100; x++) accentSeen |= frame.At(x, y) == accent;
  }
  EXPECT_TRUE(accentSeen);
  // Drawing the same text twice with a warm cache gives the same pixels.
  img::RGBA a(200, 80), b(200, 80);
  text(a, r->head, black, 5, 60, "Kerning AVAWAY To");
  text(b, r->head, black, 5, 60, "Kerning AVAWAY To");
  EXPECT_EQ(0, std::memcmp(a.Pix(), b.Pix(), a.Stride() * 80));
}

}  // namespace
}  // namespace ui
