#include <gtest/gtest.h>

#include "base/text.h"
#include "fixtures.h"
#include "heap/peak.h"
#include "library/library.h"

namespace {

using library::Info;

TEST(Info, Encode) {
  EXPECT_EQ(library::EncodeInfo(
                {"xkcd 1 to 20", "Randall Munroe, CC BY-NC 2.5", "https://xkcd.com/1/", true}),
            "{\n \"Title\": \"xkcd 1 to 20\",\n \"Credit\": \"Randall Munroe, CC BY-NC 2.5\",\n"
            " \"Source\": \"https://xkcd.com/1/\",\n \"LTR\": true\n}");
  // Empty fields and a false LTR are left out; the title is always there.
  EXPECT_EQ(library::EncodeInfo({}), "{\n \"Title\": \"\"\n}");
  EXPECT_EQ(library::EncodeInfo({"T", "", "s", false}),
            "{\n \"Title\": \"T\",\n \"Source\": \"s\"\n}");
  // A stray invalid byte from the web does not lose the file.
  EXPECT_EQ(library::EncodeInfo({"a\xff", "", "", false}), "{\n \"Title\": \"a\xEF\xBF\xBD\"\n}");
}

TEST(Info, RoundTrip) {
  libtest::TempDir dir;
  for (const Info& in :
       {Info{"Bande dessinée « 1 »", "Ann <ann@example.org>", "https://x/?a=1&b=2", true},
        Info{"Only a title", "", "", false}}) {
    ASSERT_TRUE(library::WriteInfo(dir.path, in));
    EXPECT_EQ(library::ReadInfo(dir.path), in);
  }
}

TEST(Info, LenientRead) {
  struct Case {
    const char* text;
    Info want;
  } cases[] = {
      {R"({"title":"t","CREDIT":"c","sOuRcE":"s","ltr":true})", {"t", "c", "s", true}},
      {R"({"Title":"t","Pages":12,"Extra":{"a":[1,2]}})", {"t", "", "", false}},
      {R"({"Title":5,"Credit":null,"LTR":"yes","Source":"s"})", {"", "", "s", false}},
      {R"({"title":"first","Title":"second"})", {"second", "", "", false}},
      {R"({"title":"first","Title":"second","title":"third"})", {"third", "", "", false}},
      {R"({"Extra":{"Title":"inner"},"Title":"outer"})", {"outer", "", "", false}},
      {R"({"Title":"t"} x)", {}},  // text after the object
      {R"({"Title":"t",)", {}},    // cut short
      {"not json", {}},
      {R"(["Title","t"])", {}},
      {R"("Title")", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(library::ParseInfo(c.text), c.want) << c.text;
}

TEST(Info, ManyKeysAreReadInOnePass) {
  // Under the size limit, 105,000 distinct keys: kept in order, each insert searched them all.
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text = "{";
  for (int i = 1; i <= 105000; i++) {
    text += '"';
    for (int n = i; n; n /= 62) text += digits[n % 62];
    text += "\":[0],";
  }
  text += R"("Title":"last"})";
  ASSERT_LT(text.size(), size_t(library::kMaxInfoBytes));
  heaptest::Peak peak;
  EXPECT_EQ(library::ParseInfo(text), (Info{"last", "", "", false}));
  EXPECT_LT(peak.Bytes(), int64_t(text.size()));
}

// Titles come from services and other programs; what is kept of them is bounded both ways.
TEST(Info, LongTitlesAreCut) {
  const std::string word(64 << 10, 'w');
  const std::string cut = std::string(base::kTitleChars, 'w') + "\u2026";
  const Info read = library::ParseInfo(R"({"Title":")" + word + R"(","Credit":")" + word + "\"}");
  EXPECT_EQ(read.Title, cut);
  EXPECT_EQ(read.Credit, cut);
  // A download writes its item's title: the file keeps the cut one.
  const std::string written = library::EncodeInfo({word, word, "s", false});
  EXPECT_LT(written.size(), 2 * (base::kTitleChars + 20) + 40);
  EXPECT_EQ(library::ParseInfo(written), (Info{cut, cut, "s", false}));
  // What already fits stays as it is.
  const std::string fits(base::kTitleChars, 'w');
  EXPECT_EQ(library::ParseInfo(library::EncodeInfo({fits, "", "", false})).Title, fits);
}

TEST(Info, ReadIgnoresMissingAndOversizedFiles) {
  libtest::TempDir dir;
  EXPECT_EQ(library::ReadInfo(dir.path), Info{});
  // The credit alone fills the limit, so the braces and keys push this valid JSON past it.
  std::string big = R"({"Title":"t","Credit":")" + std::string(library::kMaxInfoBytes, 'x') + "\"}";
  libtest::writeFile(dir / "book.json", big);
  EXPECT_EQ(library::ReadInfo(dir.path), Info{});
}

}  // namespace
