/*
 * Checks the text helpers against tables of inputs and exact results: quoting, reading settings
 * text, cutting to a number of characters, appending a line and hashing. SettingLines drops blank
 * lines and comments, while SettingLinesAt keeps them with their byte offsets. The settings,
 * cutting and appending tests print a failing input through Quote, so control and invalid bytes
 * show up as escapes.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Text, QuoteLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\there\n", "\"tab\\there\\n\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"bad\xFF", "\"bad\\xff\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"\xE2\x80\x8B", "\"\\u200b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(Text, SettingLines) {
  // One byte more than 64 KiB. Such a line ends the reading, so neither it nor the "b" after it is
  // returned.
  std::string longLine(65537, 'x');
  struct Case {
    std::string text;
    std::vector<std::string_view> want;
  } cases[] = {
      {"", {}},
      {"\xEF\xBB\xBF one \r\n\n# note\n\t two\n", {"one", "two"}},
      {"a\n\xEF\xBB\xBF#b\nc", {"a", "c"}},
      {"a\n" + longLine + "\nb\n", {"a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingLines(c.text), c.want) << Quote(c.text);
}

TEST(Text, CutChars) {
  const std::string word(64 << 10, 'w');
  struct Case {
    std::string in;
    size_t n;
    std::string want;
  } cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"abcd", 0, "\u2026"},
      // Characters, not bytes, and never half of one.
      {"\u00e9\u00e9\u5DE8\u5DE8", 3, "\u00e9\u00e9\u5DE8\u2026"},
      {"\u00e9\u00e9\u5DE8", 3, "\u00e9\u00e9\u5DE8"},
      // An invalid byte counts as one character and is kept as it was.
      {"a\xFF\xC3"
       "b",
       3, "a\xFF\xC3\u2026"},
      {word, 1000, std::string(1000, 'w') + "\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(CutChars(c.in, c.n), c.want) << Quote(c.in.substr(0, 20));
}

TEST(Text, SettingLinesAtCoverTheWholeText) {
  for (std::string text : {"", "a", "\xEF\xBB\xBF a\r\n\n# c\r\nb", "\n\n", "x\ny\n"}) {
    std::string whole;
    // The offsets take in line endings and a leading byte order mark, so the slices laid end to
    // end must give back the text.
    for (const auto& l : SettingLinesAt(text)) whole += text.substr(l.begin, l.end - l.begin);
    EXPECT_EQ(whole, text) << Quote(text);
  }
  // The value is trimmed; the body keeps its blanks but loses the byte order mark and the line
  // ending.
  auto ls = SettingLinesAt("\xEF\xBB\xBF  a \r\n# c");
  ASSERT_EQ(ls.size(), 2u);
  EXPECT_EQ(ls[0].value, "a");
  EXPECT_EQ(ls[0].body, "  a ");
  EXPECT_EQ(ls[1].value, "# c");
}

TEST(Text, AppendLine) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"", "x\n"},
      {"a\n", "a\nx\n"},
      {"a", "a\nx\n"},
      {"a\r\nb", "a\r\nb\r\nx\r\n"},
      {"a\r\n", "a\r\nx\r\n"},
      {"\r\n", "\r\nx\r\n"},
  };
  // A line ending is taken from the text itself: "a\r\nb" gains "\r\n" after the unfinished "b"
  // and again after "x".
  for (const auto& c : cases) EXPECT_EQ(AppendLine(c.text, "x"), c.want) << Quote(c.text);
}

TEST(Text, Sha1) { EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"); }

}  // namespace
}  // namespace base
