/*
 * Checks UTF-8 decoding, repair, character classes, lower case and splitting at white space. Text
 * is taken as runes throughout, so accented letters and wide spaces count like ASCII ones.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace base {
namespace {

TEST(UTF8, InvalidBytesBecomeReplacement) {
  struct Case {
    std::string in;
    std::u32string want;
  } cases[] = {
      {"a\xC3\xA9z", U"a\u00E9z"},
      {"\xFF", U"\uFFFD"},
      {"\xC3", U"\uFFFD"},                      // truncated
      {"\xE2\x82", U"\uFFFD\uFFFD"},            // truncated three-byte form
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF0\x9F\x98\x80!", U"\U0001F600!"},
  };
  // Each bad byte gives its own replacement: the three bytes of an encoded surrogate become three,
  // not one.
  for (const auto& c : cases) EXPECT_EQ(ToRunes(c.in), c.want) << Quote(c.in);
  // The literals are split because a \x escape takes in all hex digits after it, and "b" is one.
  EXPECT_EQ(ToValidUTF8("a\xFF"
                        "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_FALSE(ValidUTF8("a\xFF"));
  EXPECT_TRUE(ValidUTF8("\xEF\xBF\xBD ok"));
  // Six bytes, but é takes two of them.
  EXPECT_EQ(RuneCount("h\xC3\xA9llo"), 5u);
}

TEST(UTF8, ClassesAndCase) {
  EXPECT_TRUE(IsLetter(U'\u00E9'));
  EXPECT_TRUE(IsLetter(U'\u6F2B'));
  EXPECT_FALSE(IsLetter(U'1'));
  EXPECT_TRUE(IsDigit(U'\u0663'));  // Arabic-Indic three
  for (char32_t r : {U' ', U'\t', U'\u00A0', U'\u2003', U'\u3000', U'\u0085'})
    EXPECT_TRUE(IsSpace(r));
  // The zero width space is not white space in Unicode, despite its name.
  EXPECT_FALSE(IsSpace(U'\u200B'));
  EXPECT_EQ(ToLower("\xC3\x89T\xC3\x89 ONE"), "\xC3\xA9t\xC3\xA9 one");
}

TEST(UTF8, FieldsAndTrim) {
  // The no-break space separates fields too, and runs of blanks give no empty ones.
  auto f = Fields("  one\u00A0two\t\tthree \u3000");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], "two");
  EXPECT_TRUE(Fields(" \t\n").empty());
  EXPECT_EQ(TrimSpace("\u00A0 x y \n"), "x y");
  EXPECT_EQ(TrimSpace("   "), "");
}

}  // namespace
}  // namespace base
