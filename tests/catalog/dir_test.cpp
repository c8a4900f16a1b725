#include <gtest/gtest.h>

#include "base/utf8.h"
#include "catalog/catalog.h"

namespace catalog {
namespace {

TEST(Dir, CleansTitleForAFolderName) {
  // 78 ASCII bytes and then "é" (two bytes) and "日" (three): the cut at 80 bytes must not
  // split a character.
  std::string near80(78, 'a');
  struct Case {
    std::string title, id, want;
  } cases[] = {
      {"xkcd 1 to 20", "x", "xkcd 1 to 20"},
      {"AC/DC: Live\\Now", "x", "AC DC Live Now"},
      {"  tabs\tand\nlines\x01here  ", "x", "tabs and lines here"},
      {"\u3000wide\u00a0space ", "x", "wide space"},
      {near80 + "é日", "x", near80 + "é"},
      {near80 + "日x", "x", near80},
      {std::string(79, 'b') + " tail", "x", std::string(79, 'b')},
      // A title that would hide the book or name no folder of its own gives way to the ID.
      {"", "item-7", "item-7"},
      {"   ", "item-7", "item-7"},
      {".hidden", "item-7", "item-7"},
      {"..", "item-7", "item-7"},
      {"/..", "item-7", "item-7"},
      // The ID gets the same cleaning, and loses leading dots.
      {"", "a/b:c", "a b c"},
      {"", ".env", "env"},
      {"", "../../etc", "etc"},
      {"", "..", "book"},
      {"", ".", "book"},
      {"", "", "book"},
      {".", "/\\:", "book"},
      {"", std::string(100, 'i'), std::string(80, 'i')},
  };
  for (const auto& c : cases) {
    Item it;
    it.Title = c.title;
    it.ID = c.id;
    std::string got = Dir(it);
    EXPECT_EQ(got, c.want) << "title " << c.title << " id " << c.id;
    EXPECT_TRUE(base::ValidUTF8(got)) << got;
    EXPECT_LE(got.size(), 80u);
  }
}

TEST(Dir, InvalidBytesDoNotSurvive) {
  Item it;
  it.Title = std::string("caf\xC3", 4) + "\xFF end";
  std::string got = Dir(it);
  EXPECT_TRUE(base::ValidUTF8(got)) << got;
  EXPECT_EQ(got, "caf\uFFFD\uFFFD end");
}

}  // namespace
}  // namespace catalog
