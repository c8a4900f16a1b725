#include <gtest/gtest.h>

#include "article/internal.h"
#include "page.h"

namespace article {
namespace {

// The scheme and directory both matter: "pic.jpg" lands beside story.html under /a/,
// "//cdn.example/p.webp" borrows https, and the query x=1 must not reach a result.
const char* kBase = "https://news.example/a/story.html?x=1";

// The reader draws a picture at most 1400 pixels wide.
TEST(FromSrcset, PrefersSmallestAtLeastShownWidthElseWidest) {
  struct Case {
    const char* list;
    const char* want;
  };
  // Of 640, 1280 and 2048 the last wins, since 1280 falls short of 1400; exactly 1400 is enough,
  // and the order of the list does not matter. When none reaches it the widest wins, the first on
  // a tie. A density such as 2x does not outrank 1x, so the first entry stays. A data address is
  // passed over however wide it claims to be, and the malformed width 12.5w loses to a candidate
  // with no width.
  const Case cases[] = {
      {"s.jpg 640w, m.jpg 1280w, l.jpg 2048w", "l.jpg"},
      {"s.jpg 640w, m.jpg 1400w, l.jpg 2048w", "m.jpg"},
      {"l.jpg 2048w, m.jpg 1500w, s.jpg 640w", "m.jpg"},
      {"a.jpg 320w, b.jpg 800w", "b.jpg"},
      {"a.jpg 1x, b.jpg 2x", "a.jpg"},
      {"data:image/gif;x 2000w, ok.jpg 100w", "ok.jpg"},
      {"a.jpg 800w, b.jpg 800w", "a.jpg"},
      {"bad.jpg 12.5w, a.jpg", "a.jpg"},
      {" , ,", ""},
      {"", ""},
      {"only.jpg", "only.jpg"},
      // Commas inside an address belong to it; one ending it ends the candidate.
      {"https://cdn.example/c_fill,w_800/p.jpg 800w, https://cdn.example/c_fill,w_1600/p.jpg 1600w",
       "https://cdn.example/c_fill,w_1600/p.jpg"},
      {"p.jpg?resize=1600,900 1600w", "p.jpg?resize=1600,900"},
      {"a.jpg,, b.jpg 1500w", "b.jpg"},
      {"x.jpg 100w (odd, junk), y.jpg 1500w", "y.jpg"},
  };
  for (const Case& c : cases) EXPECT_EQ(fromSrcset(c.list), c.want) << c.list;
}

TEST(Placeholder, StandInFileNames) {
  struct Case {
    const char* address;
    bool want;
  };
  const Case cases[] = {
      {"blank.png", true},
      {"/wp-content/plugins/x/lazyload-placeholder.png", true},
      {"https://cdn.example/1x1-white.jpg?v=2", true},
      {"img/nn-loading.png", true},
      {"SPACER.JPG", true},
      {"lazy_placeholder.jpg#x", true},
      {"transparent.png", true},
      {"photo.jpg", false},
      {"lazy-river.jpg", false},
      {"home-depot-store-customer-loading-truck.jpg", false},
      {"google-pixel-4-review.jpg", false},
      {"https://cdn.example/blank/photo.jpg", false},
      {"https://cdn.example/a/?blank.png", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(placeholder(c.address), c.want) << c.address;
}

TEST(Resolve, AbsoluteHttpPicturesOnly) {
  struct Case {
    const char* address;
    const char* want;
  };
  // An empty result refuses the address. An extension is recognised in capitals and with a query
  // behind it, as logo.SVG and spinner.gif?v=3 show. Other schemes and a host that cannot be
  // parsed are refused as well.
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
  // Within one img, srcset or data-srcset beats data-src, which beats src; a source that is
  // refused passes its turn to the next. The lone 1300w candidate wins although it is below 1400,
  // being the widest there is. In a picture the source elements come before the img, but avif is
  // passed over and webp taken, even with spaces around its type.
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
      // Lazy loaders' attributes hold the real address, and win over the stand-in in src.
      {R"(<figure id=x><img src="data:image/svg+xml,%3Csvg%3E" data-lazy-src="l.png"></figure>)",
       "https://news.example/a/l.png"},
      {R"(<figure id=x><img src="grey.jpg" data-original=" o.jpg "></figure>)",
       "https://news.example/a/o.jpg"},
      {R"(<figure id=x><img src="p.jpg" data-lazy-srcset="s.jpg 600w, b.jpg 1500w"></figure>)",
       "https://news.example/a/b.jpg"},
      {R"(<figure id=x><img srcset="blank.png 1x" data-src="d.jpg"></figure>)",
       "https://news.example/a/d.jpg"},
      {R"(<figure id=x><img data-src="spacer.png" src="real.jpg"></figure>)",
       "https://news.example/a/real.jpg"},
      {R"(<figure id=x><img src="lazyload-placeholder.png"></figure>)", ""},
      // Spacers and tracking pixels, whatever they point at.
      {R"(<figure id=x><img width=1 height=1 src="t.jpg"></figure>)", ""},
      {R"(<figure id=x><img height="1px" src="t.jpg"><img src="next.jpg"></figure>)",
       "https://news.example/a/next.jpg"},
      {R"(<figure id=x><img width="0" src="t.jpg"></figure>)", ""},
      {R"(<figure id=x><img width="10" height="12" src="small.jpg"></figure>)",
       "https://news.example/a/small.jpg"},
      // A "noscript" stand-in serves when nothing outside it does.
      {R"(<figure id=x><img src="data:," data-x="?"><noscript><img src="n.jpg"></noscript>)"
       "</figure>",
       "https://news.example/a/n.jpg"},
      {R"(<body><noscript id=x><img src="n.jpg"></noscript>)", "https://news.example/a/n.jpg"},
      // Sources for screens narrower than the picture is shown are passed over.
      {R"x(<picture id=x><source media="(max-width: 639px)" srcset="s.jpg">)x"
       R"x(<source media="(min-width: 640px)" srcset="w.jpg"><img src="f.jpg"></picture>)x",
       "https://news.example/a/w.jpg"},
      {R"x(<picture id=x><source media="all and (max-width:767px)" srcset="s.jpg">)x"
       R"x(<img src="f.jpg"></picture>)x",
       "https://news.example/a/f.jpg"},
      {R"x(<picture id=x><source media="(max-width: 2000px)" srcset="big.jpg">)x"
       R"x(<img src="f.jpg"></picture>)x",
       "https://news.example/a/big.jpg"},
      {R"x(<picture id=x><source media="(max-width: 40em)" srcset="em.jpg">)x"
       R"x(<img src="f.jpg"></picture>)x",
       "https://news.example/a/em.jpg"},
  };
  for (const Case& c : cases) {
    // The page owns the tree that find points into, so it must outlive the findImg call. The name
    // "x" is the id in each case, which lets the search start at a figure, a picture or a
    // noscript.
    Page p(c.html);
    EXPECT_EQ(findImg(p.find("x"), kBase), c.want) << c.html;
  }
}

TEST(Caption, FirstNonEmptyCutAt260Characters) {
  // The first figcaption holds only a space and must not end the search. The br has to become a
  // space, or the last words would run together as "boldcaption".
  Page p(
      "<figure id=x><figcaption> </figcaption><figcaption>A <b>bold</b><br>caption"
      "</figcaption></figure>");
  EXPECT_EQ(caption(p.find("x")), "A bold caption");
  Page none("<figure id=x><img src=a.jpg></figure>");
  EXPECT_EQ(caption(none.find("x")), "");
  std::string longText;
  // A letter of two bytes in UTF-8 tells a limit in characters from one in bytes: a cut at 260
  // bytes would leave only 130 letters.
  for (int i = 0; i < 300; i++) longText += "é";
  Page cut("<figure id=x><figcaption>" + longText + "</figcaption></figure>");
  std::string want;
  for (int i = 0; i < 260; i++) want += "é";
  // The ellipsis comes on top of the limit, so a cut caption is 261 characters long.
  EXPECT_EQ(caption(cut.find("x")), want + "…");
}

TEST(OgImage, FirstDeclaredSharePicture) {
  struct Case {
    const char* html;
    const char* want;
  };
  // Page order decides, not the kind of tag: twitter:image wins because it stands first. Empty
  // content passes the turn on, and og:image counts under property but not under name. The address
  // comes back trimmed but still relative.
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
