/*
 * Covers the choice of followed titles: LoadWatch reads a list from a text file, norm reduces text
 * to lower-case letters and digits, and Watching tells whether a title begins with an entry of the
 * list once both are normalised.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "releases/client.h"

namespace releases {
namespace {

TEST(Norm, KeepsLettersAndDigitsLowerCased) {
  struct Case {
    const char *in, *want;
  } cases[] = {
      {"Kaguya-sama: Love Is War", "kaguyasamaloveiswar"},
      {"  ONE   PIECE!! ", "onepiece"},
      {"\xC3\x89"
       "COLE n\xC2\xB0 2",
       "\xC3\xA9"
       "colen2"},  // É lower-cased, ° dropped
      {"\xE9\x80\xB2\xE6\x92\x83\xE3\x81\xAE\xE5\xB7\xA8\xE4\xBA\xBA",  // 進撃の巨人
       "\xE9\x80\xB2\xE6\x92\x83\xE3\x81\xAE\xE5\xB7\xA8\xE4\xBA\xBA"},
      {"\xD9\xA3 \xC2\xBD", "\xD9\xA3"},  // an Arabic-Indic digit stays, a fraction goes
      {"a\xFF"
       "b",
       "ab"},  // a broken byte is no letter
      {"?!... -- ~", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(norm(c.in), c.want) << c.in;
}

// "One Punch-Man" becomes "onepunchman", which starts with "one"; "Someone Else" merely contains
// it. Entries that normalise to nothing must be skipped, because an empty prefix would match each
// title.
TEST(Watching, PrefixOfTheNormalisedTitle) {
  struct Case {
    const char* title;
    std::vector<std::string> watch;
    bool want;
  } cases[] = {
      {"Kaguya-sama: Love Is War", {"kaguya sama love is war"}, true},
      {"KAGUYA-SAMA - LOVE IS WAR", {"Kaguya-sama: Love Is War"}, true},
      {"Kaguya-sama: Love Is War - Doujin", {"Kaguya-sama: Love Is War"}, true},  // side story
      {"One Punch-Man", {"One"}, true},  // any title that merely starts the same
      {"Someone Else", {"One"}, false},
      {"Frieren", {"Sousou no Frieren"}, false},
      {"Frieren", {"Other", "", "Frieren"}, true},
      {"Anything", {"?!", " ", "..."}, false},  // punctuation alone matches nothing
      {"Anything", {}, false},
      {"", {"x"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Watching(c.title, c.watch), c.want) << c.title << " / " << c.watch.size();
  }
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed write the path is
// still returned and the test goes on.
std::string tempFile(const std::string& name, const std::string& data) {
  std::string path = PV_BINARY_DIR "/releases-watch-test/" + name;
  EXPECT_TRUE(base::WriteFileAtomic(path, data));
  return path;
}

TEST(LoadWatch, Lines) {
  // 65537 bytes, one over the limit; substr(1) below gives exactly 65536. The over-long line loses
  // itself and the "B" after it, while "A" is kept.
  std::string longLine(64 * 1024 + 1, 'x');
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> want;
  } cases[] = {
      {"comments, blank lines and spaces",
       "# followed\n\n  Frieren  \n\t#not this\nOne Piece\n   \n",
       {"Frieren", "One Piece"}},
      {"byte-order marks and CRLF",
       "\xEF\xBB\xBF"
       "Frieren\r\n\xEF\xBB\xBF# note\r\nDandadan\r\n",
       {"Frieren", "Dandadan"}},
      {"no final newline", "A\nB", {"A", "B"}},
      {"a line over 64 KiB ends the reading", "A\n" + longLine + "\nB\n", {"A"}},
      {"a line of exactly 64 KiB is read",
       "A\n" + longLine.substr(1) + "\nB\n",
       {"A", longLine.substr(1), "B"}},
      {"empty file", "", {}},
  };
  // Numbers the files, so each case reads its own.
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(LoadWatch(tempFile("series" + std::to_string(n++) + ".txt", c.file)), c.want)
        << c.what;
  }
  // A missing file gives an empty list, just as an empty file does.
  EXPECT_TRUE(LoadWatch(PV_BINARY_DIR "/no/such/series.txt").empty());
}

}  // namespace
}  // namespace releases
