/*
 * Checks URL parsing, the resolving of references against a base, and two small string helpers,
 * using fixed inputs and exact results. Failure is part of the contract: Parse and Resolve return
 * an error, while Host returns an empty string.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace net {
namespace {

TEST(URL, ParseKeepsPartsAsWritten) {
  auto u = Parse("https://www.Example.com:8080/a/b?c=1#d");
  ASSERT_TRUE(u) << u.error().msg;
  EXPECT_EQ(u->Scheme, "https");
  EXPECT_EQ(u->Host, "www.Example.com");
  EXPECT_EQ(u->Port, "8080");
  EXPECT_EQ(u->Path, "/a/b");
  EXPECT_EQ(u->Query, "c=1");
  EXPECT_EQ(u->Fragment, "d");

  u = Parse("ftp://files.example/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Scheme, "ftp");
  // A missing port stays empty; the scheme's default is not filled in.
  EXPECT_EQ(u->Port, "");

  for (const char* bad : {"example.com/feed", "", "https://bad host/", "http://"}) {
    EXPECT_FALSE(Parse(bad)) << bad;
  }
}

TEST(URL, ResolveReferences) {
  // The base has a port, query and fragment, so each case shows which parts survive.
  // "//other.org/x" keeps just the scheme and loses 8443, while "?q=2" keeps the path.
  const std::string base = "https://example.com:8443/dir/page.html?x=1#top";
  struct {
    std::string ref, want;
  } cases[] = {
      {"", "https://example.com:8443/dir/page.html?x=1"},
      {"#frag", "https://example.com:8443/dir/page.html?x=1#frag"},
      {"?q=2", "https://example.com:8443/dir/page.html?q=2"},
      {"feed/", "https://example.com:8443/dir/feed/"},
      {"/feed/", "https://example.com:8443/feed/"},
      {"../up", "https://example.com:8443/up"},
      {"//other.org/x", "https://other.org/x"},
      {"http://x.y/z", "http://x.y/z"},
      {"a b.html", "https://example.com:8443/dir/a%20b.html"},
  };
  for (const auto& c : cases) {
    auto r = Resolve(base, c.ref);
    ASSERT_TRUE(r) << c.ref << ": " << r.error().msg;
    EXPECT_EQ(*r, c.want) << c.ref;
  }
  EXPECT_FALSE(Resolve("not absolute", "x"));
}

TEST(URL, HostAndFragment) {
  EXPECT_EQ(Host("https://News.Example:99/p"), "News.Example");
  EXPECT_EQ(Host("http://[::1]:8080/"), "[::1]");
  EXPECT_EQ(Host("nonsense"), "");
  // The cut is at the first '#', so "#d#e" goes as a whole.
  EXPECT_EQ(WithoutFragment("https://a.b/c#d#e"), "https://a.b/c");
  EXPECT_EQ(WithoutFragment("https://a.b/c"), "https://a.b/c");
}

}  // namespace
}  // namespace net
