/*
 * Checks the list of followed series from title matching to editing the file's text. norm reduces
 * a title to a key, and Watching compares such keys by prefix. LoadWatch reads the list from disk,
 * while Follow and Unfollow take the text and return a new one, leaving the writing to the caller.
 * The Follow tests close the circle by feeding edited text back through Watching.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "releases/client.h"

namespace releases {
namespace {

TEST(Norm, KeepsLettersAndDigitsLowerCased) {
  // Some literals are split because a hex escape takes in all hex digits that follow: unsplit,
  // \x89 would swallow the C of COLE.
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

// An entry matches when its key begins the title's key: "one" begins "onepunchman" but not
// "someoneelse". An entry whose key is empty has to be passed over, since an empty text is a
// prefix of every title.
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

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns a string.
std::string tempFile(const std::string& name, const std::string& data) {
  std::string path = PV_BINARY_DIR "/releases-watch-test/" + name;
  EXPECT_TRUE(base::WriteFileAtomic(path, data));
  return path;
}

TEST(LoadWatch, Lines) {
  // One byte over the limit, 65537 in all; substr(1) below gives the longest line that is still
  // read. An overlong line also loses the lines after it, but those before it are kept.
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
  // Gives each case a file of its own.
  int n = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(LoadWatch(tempFile("series" + std::to_string(n++) + ".txt", c.file)), c.want)
        << c.what;
  }
  // A missing file reads as an empty list.
  EXPECT_TRUE(LoadWatch(PV_BINARY_DIR "/no/such/series.txt").empty());
}

// Following writes one line at the end and unfollowing deletes the lines that watch the series;
// every other byte of the file stays as it was.
TEST(Follow, KeepsTheRestOfTheFileByteForByte) {
  const std::string bom = "\xEF\xBB\xBF";
  // Both expected texts start from file: unfollowed is not the undoing of followed. An added line
  // takes the line ending in use, so a CRLF file without a final newline gains CRLF before and
  // after the title. Removal follows the prefix rule, so unfollowing "Kaguya-sama: Love Is War"
  // also deletes the line "Kaguya" but leaves "Kagura".
  struct Case {
    const char* what;
    std::string file, title, followed, unfollowed;
  } cases[] = {
      {"comments and blank lines", "# mine\n\nFrieren\n  # old: Dandadan\n\n", "Blue Period",
       "# mine\n\nFrieren\n  # old: Dandadan\n\nBlue Period\n",
       "# mine\n\nFrieren\n  # old: Dandadan\n\n"},
      {"a byte-order mark", bom + "Frieren\nDandadan\n", "Dandadan",
       bom + "Frieren\nDandadan\nDandadan\n", bom + "Frieren\n"},
      {"the line with the mark removed, the mark kept", bom + "Frieren\nDandadan\n", "Frieren",
       bom + "Frieren\nDandadan\nFrieren\n", bom + "Dandadan\n"},
      {"CRLF endings", "# a\r\nFrieren\r\n\r\nDandadan\r\n", "Frieren",
       "# a\r\nFrieren\r\n\r\nDandadan\r\nFrieren\r\n", "# a\r\n\r\nDandadan\r\n"},
      {"no final newline", "Frieren\nDandadan", "One Piece", "Frieren\nDandadan\nOne Piece\n",
       "Frieren\nDandadan"},
      {"no final newline, the last line removed", "Frieren\r\nDandadan", "Dandadan",
       "Frieren\r\nDandadan\r\nDandadan\r\n", "Frieren\r\n"},
      {"missing or empty file", "", "Frieren", "Frieren\n", ""},
      {"every line that matches, written any way, and a shorter title that matches too",
       "Kaguya-sama\n  KAGUYA SAMA: love is war \n# Kaguya-sama\nKaguya\nKagura\n",
       "Kaguya-sama: Love Is War",
       "Kaguya-sama\n  KAGUYA SAMA: love is war \n# Kaguya-sama\nKaguya\nKagura\n"
       "Kaguya-sama: Love Is War\n",
       "# Kaguya-sama\nKagura\n"},
      {"a title that would read as a comment", "A\n", "#DRCL midnight children",
       "A\nDRCL midnight children\n", "A\n"},
      {"a title with a line break", "A\n", "Two\nLines", "A\nTwo Lines\n", "A\n"},
      {"punctuation alone matches nothing", "A\n", "!!!", "A\n", "A\n"},
  };
  for (const auto& c : cases) {
    std::string followed = Follow(c.file, c.title);
    EXPECT_EQ(followed, c.followed) << c.what;
    EXPECT_EQ(Unfollow(c.file, c.title), c.unfollowed) << c.what;
    // What is followed is read back as watching the title, and unfollowing it undoes that.
    std::vector<std::string> watch;
    for (auto l : base::SettingLines(followed)) watch.emplace_back(l);
    // A title of punctuation alone has an empty key, is never added and cannot be watched.
    if (!norm(c.title).empty()) {
      EXPECT_TRUE(Watching(c.title, watch)) << c.what;
    }
    // The list is reused, and lines left from the first reading would still match.
    watch.clear();
    // Takes out older lines that match as well as the new one, so the check is on what is watched
    // and not on the bytes.
    std::string unfollowed = Unfollow(followed, c.title);
    for (auto l : base::SettingLines(unfollowed)) watch.emplace_back(l);
    EXPECT_FALSE(Watching(c.title, watch)) << c.what;
  }
}

// The pattern repeats every 6 bytes, so 1020 bytes are whole repeats and byte 1024 is the first
// half of an é. A plain cut at 1024 would leave invalid UTF-8. The shortened line still matches
// because its key is a prefix of the full title's key.
TEST(Follow, LongTitlesAreCutAtACharacterAndStillMatch) {
  std::string title;
  while (title.size() < 5000) title += "\xC3\xA9t\xC3\xA9 ";
  std::string text = Follow("", title);
  // Room for 1024 bytes of title and the newline.
  ASSERT_LE(text.size(), 1025u);
  auto lines = base::SettingLines(text);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(base::ValidUTF8(lines[0]));
  EXPECT_TRUE(Watching(title, {std::string(lines[0])}));
}

}  // namespace
}  // namespace releases
