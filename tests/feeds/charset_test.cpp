/*
 * Decodes short byte strings into UTF-8 in two ways and compares the results: charsetReader is
 * told the encoding by a label, while toUTF8 has to work it out from the bytes themselves. Each
 * test walks a table, and a failure prints the case's label or name.
 */
#include <gtest/gtest.h>

#include <string>

#include "feeds/raw.h"

namespace feeds {
namespace {

TEST(CharsetReader, Labels) {
  // Byte 0x93 tells two labels apart: ISO-8859-1 gives the control character U+0093, Windows-1252
  // the quotation mark U+201C.
  struct Case {
    const char* label;
    std::string in, want;
  } cases[] = {
      {"ISO-8859-1", "caf\xE9 \x93", "caf\u00E9 \u0093"},
      {"latin1", "\xFF", "\u00FF"},
      {"us-ascii", "a\xA0", "a\u00A0"},
      {"Windows-1252", "\x93q\x94 \x80\x85\x96\x97\x99 \x81\x8D\x8F\x90\x9D \xE9",
       "\u201Cq\u201D \u20AC\u2026\u2013\u2014\u2122 \u0081\u008D\u008F\u0090\u009D \u00E9"},
      {"windows-1251", "\xCF\xF0\xE8", "\u041F\u0440\u0438"},
      {"koi8-r", "\xF0", "\u041F"},
      {"gb2312", "\xC4\xE3", "\u4F60"},
      {"no-such-charset", "ok \xE9", "ok \xE9"},  // unknown labels pass through
      {"utf-16", "ascii", "ascii"},
  };
  for (const Case& c : cases) {
    auto got = charsetReader(c.label, c.in);
    ASSERT_TRUE(got) << c.label;
    EXPECT_EQ(*got, c.want) << c.label;
  }
}

TEST(ToUTF8, Bodies) {
  struct Case {
    const char* name;
    // The UTF-16 cases contain zero bytes, so they pass an explicit length; without it the string
    // would end at the first zero.
    std::string in, want;
  } cases[] = {
      {"utf-8 bom", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "<a>\xC3\xA9</a>"},
      {"utf-16le bom", std::string("\xFF\xFE<\0a\0>\0\xE9\0", 10), "<a>\u00E9"},
      {"utf-16be bom", std::string("\xFE\xFF\0<\xD8\x3D\xDE\x00", 8), "<\U0001F600"},
      {"utf-16le no bom", std::string("<\0?\0x\0", 6), "<?x"},
      {"declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9</a>",
       "<?xml version='1.0' encoding='ISO-8859-1'?><a>\u00E9</a>"},
      {"undeclared legacy", "<a>caf\xE9 \x93q\x94</a>", "<a>caf\u00E9 \u201Cq\u201D</a>"},
      {"utf-8 with a bad byte", "<a>\xC3\xA9 \xFF</a>", "<a>\u00E9 \uFFFD</a>"},
      {"false utf-16 label", "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>",
       "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(toUTF8(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace feeds
