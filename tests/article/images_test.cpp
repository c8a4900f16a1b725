/*
 * Checks how a picture's address is found: choosing from a srcset, making the address absolute,
 * trying an element's sources in order, and reading captions and the page's share picture. The
 * helpers are tested one by one on small snippets, and an empty string is the answer for no usable
 * picture.
 */
#include <gtest/gtest.h>

#include "article/internal.h"
#include "page.h"

namespace article {
namespace {

const char* kBase = "https://news.example/a/story.html?x=1";

TEST(FromSrcset, PrefersSmallestAtLeast1200ElseWidest) {
  struct Case {
    const char* list;
    const char* want;
  };
  // 1280w wins over 2048w in either order, being the smallest that reaches 1200; with 320w and
  // 800w none does, so the widest wins. Equal widths, or densities such as 2x, leave the first
  // entry. A data: address is passed over even at 2000w.
  const Case cases[] = {
      {"s.jpg 640w, m.jpg 1280w, l.jpg 2048w", "m.jpg"},
      {"l.jpg 2048w, m.jpg 1280w, s.jpg 640w", "m.jpg"},
      {"a.jpg 320w, b.jpg 800w", "b.jpg"},
      {"a.jpg 1x, b.jpg 2x", "a.jpg"},
      {"data:image/gif;x 2000w, ok.jpg 100w", "ok.jpg"},
      {"a.jpg 800w, b.jpg 800w", "a.jpg"},
      {"bad.jpg 12.5w, a.jpg", "a.jpg"},
      {" , ,", ""},
      {"", ""},
      {"only.jpg", "only.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(fromSrcset(c.list), c.want) << c.list;
}

TEST(Resolve, AbsoluteHttpPicturesOnly) {
  struct Case {
    const char* address;
    const char* want;
  };
  // The query of the base address never carries over. Refused addresses give an empty string, and
  // the file type is judged regardless of case and with the query left aside, as logo.SVG and
  // spinner.gif?v=3 show.
  const Case cases[] = {
      {"pic.jpg", "https://news.example/a/pic.jpg"},
      {"/img/pic.jpg?w=2", "https://news.example/img/pic.jpg?w=2"},
      {"//cdn.example/p.webp", "https://cdn.example/p.webp"},
      {"http://other.example/p.png", "http://other.example/p.png"},
      {"", ""},
      {"data:image/png;base64,AAAA", ""},
      {"logo.SVG", ""},
      {"spinner.gif?v=3", ""},
      {"javascript:void(0)", ""},
      {"ftp://files.example/p.jpg", ""},
      {"http://[broken/p.jpg", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(kBase, c.address), c.want) << c.address;
}

TEST(FindImg, FirstUsableSourceInOrder) {
  struct Case {
    const char* html;
    const char* want;
  };
  // The first three cases remove one source at a time and so fix the order: srcset, data-srcset,
  // data-src, src. In a picture element the avif source is passed over for the webp one, whose
  // type has stray spaces, and an img inside noscript yields to the one outside.
  const Case cases[] = {
      {R"(<figure id=x><img src="s.jpg" data-src="d.jpg" srcset="a.jpg 1300w"></figure>)",
       "https://news.example/a/a.jpg"},
      {R"(<figure id=x><img src="s.jpg" data-src="d.jpg" data-srcset="b.jpg"></figure>)",
       "https://news.example/a/b.jpg"},
      {R"(<figure id=x><img src="s.jpg" data-src="d.jpg"></figure>)",
       "https://news.example/a/d.jpg"},
      {R"(<figure id=x><img src="data:image/gif;base64,R0" data-src="lazy.jpg"></figure>)",
       "https://news.example/a/lazy.jpg"},
      {R"(<picture id=x><source type="image/avif" srcset="a.avif">)"
       R"(<source type=" image/webp " srcset="w.webp"><img src="f.jpg"></picture>)",
       "https://news.example/a/w.webp"},
      {R"(<figure id=x><noscript><img src="n.jpg"></noscript><img src="i.jpg"></figure>)",
       "https://news.example/a/i.jpg"},
      {R"(<figure id=x><img src="a.svg"></figure>)", ""},
  };
  for (const Case& c : cases) {
    Page p(c.html);
    EXPECT_EQ(findImg(p.find("x"), kBase), c.want) << c.html;
  }
}

TEST(Caption, FirstNonEmptyCutAt260Characters) {
  Page p(
      "<figure id=x><figcaption> </figcaption><figcaption>A <b>bold</b><br>caption"
      "</figcaption></figure>");
  EXPECT_EQ(caption(p.find("x")), "A bold caption");
  Page none("<figure id=x><img src=a.jpg></figure>");
  EXPECT_EQ(caption(none.find("x")), "");
  std::string longText;
  // Each é takes two bytes in UTF-8, so this is 600 bytes. A cut at 260 bytes would leave 130
  // letters; 260 are expected, followed by the ellipsis.
  for (int i = 0; i < 300; i++) longText += "é";
  Page cut("<figure id=x><figcaption>" + longText + "</figcaption></figure>");
  std::string want;
  for (int i = 0; i < 260; i++) want += "é";
  EXPECT_EQ(caption(cut.find("x")), want + "…");
}

TEST(OgImage, FirstDeclaredSharePicture) {
  struct Case {
    const char* html;
    const char* want;
  };
  // The first non-empty declaration in page order wins, so twitter:image beats a later og:image.
  // The address is trimmed but not resolved. In the last case og:image stands in name instead of
  // property and is not accepted.
  const Case cases[] = {
      {R"(<meta property="og:image" content=""><meta property="og:image:url" content=" a.jpg ">)",
       "a.jpg"},
      {R"(<meta name="twitter:image" content="t.jpg"><meta property="og:image" content="o.jpg">)",
       "t.jpg"},
      {R"(<meta property="og:title" content="x"><meta name="og:image" content="n.jpg">)", ""},
  };
  for (const Case& c : cases) {
    Page p(c.html);
    EXPECT_EQ(ogImage(p.doc()), c.want) << c.html;
  }
}

}  // namespace
}  // namespace article
