/*
 * Checks how feed text becomes short plain text: unescapeHTML resolves character references, Clean
 * removes markup and evens out white space, and Shorten cuts to a number of characters. These are
 * tested against fixed results. The last test instead compares shortClean with
 * Shorten(Clean(text)), so it shows that the two agree, not that either is right.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feeds/parse.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

TEST(UnescapeHTML, References) {
  // Decimal 150 is 0x96, which windows-1252 maps to the dash U+2013; 0x81 has no character there
  // and stays U+0081. Zero, surrogates and numbers past U+10FFFF become U+FFFD, while references
  // without digits stay as written.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a &amp; b", "a & b"},
      {"&lt;p&gt;", "<p>"},
      {"&nbsp;x", "\u00A0x"},
      {"&copy 2024 &copy2024", "\u00A9 2024 \u00A92024"},  // legacy names need no ";"
      {"&notit; &notin;", "\u00ACit; \u2209"},             // longest legacy prefix
      {"&hellip &hellip;", "&hellip \u2026"},              // modern names need their ";"
      {"&NotEqualTilde;", "\u2242\u0338"},                 // two code points
      {"&#39; &#x27 &#X41;", "' ' A"},
      {"&#150; &#x80; &#x81;", "\u2013 \u20AC \u0081"},  // windows-1252 remap
      {"&#0; &#xD800; &#x110000; &#99999999999;", "\uFFFD \uFFFD \uFFFD \uFFFD"},
      {"&#; &#x; & &; &zzz;", "&#; &#x; & &; &zzz;"},
      {"trailing &", "trailing &"},
  };
  for (const Case& c : cases) EXPECT_EQ(unescapeHTML(c.in), c.want) << c.in;
}

TEST(Clean, Text) {
  // Markup escaped once is still removed as a tag, but markup escaped twice ends up as visible
  // text, as in "<doubly>". A "Read more" phrase goes only when it closes the text.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  plain\ttext\n\n here ", "plain text here"},
      {"<p>Hello <b>bold</b></p>", "Hello bold"},
      {"&lt;p&gt;escaped&lt;/p&gt;", "escaped"},
      {"&amp;lt;doubly&amp;gt;", "<doubly>"},
      {"line<br/>break", "line break"},
      {"multi<p\nclass='x'>line</p>tag", "multi line tag"},
      {"no\u00A0break\u2003space", "no break space"},
      {"The end. Read more", "The end."},
      {"The end. read the full story\u2026", "The end."},
      {"The end. Read the full article ...", "The end."},
      {"Read more about it here.", "Read more about it here."},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

// Inline markup joins the text it touches; block markup and line breaks still separate words.
TEST(Clean, InlineMarkupLeavesNoSpace) {
  // Everything from "<" to the next ">" counts as a tag, even in "1 < 2 > 0", where the 2 is lost.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"<cite>Harbor Lights</cite>, <cite>Moonlit Bakery</cite> Crossover Announced",
       "Harbor Lights, Moonlit Bakery Crossover Announced"},
      {"Live Your '<i>Life</i>' as a Hero", "Live Your 'Life' as a Hero"},
      {"&lt;em&gt;Escaped&lt;/em&gt;'s title", "Escaped's title"},
      {"<EM>Upper</EM>case <Strong class=\"x\">attr</Strong>s", "Uppercase attrs"},
      {"multi<a\nhref='x'>line</a>tag", "multilinetag"},
      {"H<sub>2</sub>O and x<sup>2</sup> <q>quoted</q>.", "H2O and x2 quoted."},
      {"<span>a</span><b>b</b><u>c</u><s>d</s><small>e</small><code>f</code><time>g</time>",
       "abcdefg"},
      {"<abbr>NASA</abbr>/<strong>ESA</strong>", "NASA/ESA"},
      {"<p>First</p><p>Second</p>", "First Second"},
      {"<div>One</div><li>Two</li><h2>Three</h2>end", "One Two Three end"},
      {"a<br>b<br/>c<hr>d", "a b c d"},
      {"picture<img src=x.jpg>caption", "picture caption"},
      {"<!-- note -->x<script>y</script>", "x y"},
      {"<blink>not</blink>inline", "not inline"},  // unknown names separate
      {"<bold>x</bold>y", "x y"},                  // a longer name starting like an inline one
      {"1 < 2 > 0", "1 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Clean(c.in), c.want) << c.in;
}

TEST(Shorten, Cuts) {
  // The full stop is at index 250, so 251 characters are kept, and a cut at a sentence end gets no
  // ellipsis.
  std::string mark250 = std::string(250, 'a') + "." + std::string(149, 'b');
  EXPECT_EQ(Shorten(mark250, 320), mark250.substr(0, 251));

  std::string words;
  while (words.size() < 400) words += "word, ";
  std::string mark100 = words;
  // Index 100 holds a comma (100 % 6 is 4), so one word now ends a sentence, but too early for a
  // limit of 320 to cut there.
  mark100[100] = '.';
  std::string got = Shorten(mark100, 320);
  std::string cut = mark100.substr(0, 320);
  // The 320 characters end in "wo"; going back to the space at index 317 and dropping the comma
  // leaves 316, and the ellipsis follows.
  cut = cut.substr(0, cut.rfind(' '));
  while (!cut.empty() && std::string(" ,;:-").find(cut.back()) != std::string::npos) cut.pop_back();
  EXPECT_EQ(got, cut + "\u2026");

  std::string exact(320, 'x');
  EXPECT_EQ(Shorten(exact, 320), exact);
  // One long word: cut at n characters, counted as code points.
  std::string accents;
  for (int i = 0; i < 10; i++) accents += "\u00E9";
  EXPECT_EQ(Shorten(accents, 4), "\u00E9\u00E9\u00E9\u00E9\u2026");
  EXPECT_EQ(Shorten("download failed: connection reset by peer", 20), "download failed\u2026");
  EXPECT_EQ(Shorten("", 5), "");
}

}  // namespace
}  // namespace feeds

namespace feeds {
namespace {

// shortClean must give exactly Shorten(Clean(text)) while reading only a prefix of long texts.
TEST(ShortClean, SameAsCleanThenShorten) {
  std::string para = "<p>Some text &amp; a <a href=\"http://e.com/x?a=1&amp;b=2\">link</a>. ";
  std::vector<std::string> texts;
  std::string long1;
  for (int i = 0; i < 60; i++) long1 += para;
  texts.push_back(long1);
  texts.push_back(long1 + " Continue reading\u2026");
  // The spaces and the long attribute yield no text, so a prefix of fixed size would miss the
  // words after them.
  std::string tags = "<div>" + std::string(3000, ' ') + "<img src=\"" + std::string(4000, 'x') +
                     "\"> words after a long tag &lt;b&gt;bold&lt;/b&gt; " + long1;
  texts.push_back(tags);
  std::string unclosed = long1.substr(0, 1400) + "<a href=\"" + std::string(3000, 'y');
  texts.push_back(unclosed);
  std::string refs;
  for (int i = 0; i < 400; i++) refs += "&amp;lt;b&amp;gt;x&nbsp;&#8230; read more ";
  texts.push_back(refs);
  std::string accents;
  // Seven bytes a round give just one letter and one space once cleaned.
  for (int i = 0; i < 2000; i++) accents += "\u00E9\u3000\u00A0";
  texts.push_back(accents);
  for (const std::string& t : texts) {
    for (size_t n : {20u, 70u, 320u}) {
      // Steps of 97 bytes end the input inside tags, references and multi-byte characters too.
      for (size_t len = 1; len <= t.size(); len += 97) {
        std::string_view in(t.data(), len);
        ASSERT_EQ(shortClean(in, n), Shorten(Clean(in), n)) << "n=" << n << " len=" << len;
      }
    }
  }
}

}  // namespace
}  // namespace feeds
