#include <gtest/gtest.h>

#include "library/library.h"

namespace {

TEST(Natural, Order) {
  // Each pair is listed as (first, second, first sorts strictly before second); equal names
  // have neither before the other.
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"page2", "page10", true},
      {"Vol 9", "vol 10", true},
      {"a", "ab", true},
      {"", "a", true},
      {"x01y", "x1z", true},
      {"1.jpg", "2.jpg", true},
      {"2.jpg", "10.jpg", true},
      {"a/2.jpg", "b/1.jpg", true},  // inner folders order first
      {"a-", "a1", true},            // a digit against another byte compares as bytes
      {"a1", "ab", true},
      {"99999999999999999999", "100000000000000000000", true},  // beyond 64 bits
      {"ÉCOLE 2", "école 10", true},                            // Unicode lower-casing
      {"007", "7", false},
      {"p01.jpg", "P1.jpg", false},
      {"Same", "same", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(library::Natural(c.a, c.b), c.less) << c.a << " < " << c.b;
    EXPECT_FALSE(library::Natural(c.b, c.a)) << c.b << " < " << c.a;
  }
}

TEST(IsImage, Names) {
  struct Case {
    const char* name;
    bool want;
  } cases[] = {
      {"0001.jpg", true},       {"cover.JPEG", true},      {"p.Png", true},
      {"a.gif", true},          {"a.webp", true},          {"dir/sub/p1.jpg", true},
      {".hidden/p1.jpg", true},  // only the base name counts
      {"a.bmp", false},         {"a.jpg.txt", false},      {"noext", false},
      {"._0001.jpg", false},    {"dir/._0001.jpg", false}, {".jpg", false},
      {"dir.jpg/file", false},  {"dir/", false},           {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(library::isImage(c.name), c.want) << c.name;
}

}  // namespace
