/*
 * Checks the helpers that read a parsed page: the visible text of an element, its attributes and
 * its tag name. Each test parses a small snippet and looks its element up by id.
 */
#include "article/html.h"

#include <gtest/gtest.h>

#include "page.h"

namespace article {
namespace {

TEST(NodeText, GathersCollapsesAndSkips) {
  struct Case {
    const char* html;
    const char* want;
  };
  // Skipped elements leave no gap, so the text around nav joins to "abc". A br, an img, a block or
  // an unknown element such as custom-el does part words. No-break and em spaces collapse like
  // ordinary ones.
  const Case cases[] = {
      {"<p id=x>  Hello,\n\t <b>wor</b>ld  </p>", "Hello, world"},
      {"<p id=x>one<br>two<br/>three</p>", "one two three"},
      {"<p id=x>Text<script>var a;</script><button>Click</button> more<svg><text>s</text></svg>",
       "Text more"},
      {"<div id=x>a<nav>menu</nav>b<span>c</span>\u00a0d\u2003e</div>", "abc d e"},
      {"<p id=x>   </p>", ""},
      // Inline markup joins the text it touches; block elements part words.
      {"<p id=x>Live Your '<i>Life</i>' as a <cite>Hero</cite>, <em>now</em>.</p>",
       "Live Your 'Life' as a Hero, now."},
      {"<li id=x><div>One</div><div>Two</div><p>Three</p>Four</li>", "One Two Three Four"},
      {"<blockquote id=x><p>Quoted</p><p>twice</p></blockquote>", "Quoted twice"},
      {"<div id=x>cell<img src=a.jpg>text<custom-el>inside</custom-el>end</div>",
       "cell text inside end"},
  };
  for (const Case& c : cases) {
    Page p(c.html);
    EXPECT_EQ(nodeText(p.find("x")), c.want) << c.html;
  }
}

TEST(Attr, FirstTrimmedValueOrEmpty) {
  // HTML keeps the first of two attributes with the same name, whatever its case. An empty alt and
  // a missing width both read as "", so callers cannot tell them apart.
  Page p(R"(<img id=x SRC="  a.jpg  " src="b.jpg" alt="">)");
  const GumboNode* img = p.find("x");
  EXPECT_EQ(attr(img, "src"), "a.jpg");
  EXPECT_EQ(attr(img, "alt"), "");
  EXPECT_EQ(attr(img, "width"), "");
}

TEST(TagName, NamesGumboDoesNotKnow) {
  Page p("<picture id=x></picture><dialog id=y>d</dialog><DiV id=z></DiV>");
  EXPECT_EQ(tagName(p.find("x")), "picture");
  EXPECT_TRUE(isUnknown(p.find("x"), "picture"));
  EXPECT_TRUE(skipped(p.find("y")));
  EXPECT_EQ(tagName(p.find("z")), "div");
  EXPECT_FALSE(skipped(p.find("z")));
}

}  // namespace
}  // namespace article
