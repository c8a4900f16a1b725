/*
 * Builds a library folder on disk and checks which entries library::Scan turns into books, and
 * with what ID, path, title and Info. ScanTest lays out the whole tree anew for each of its tests,
 * next to an outside folder that only links reach. The books are reduced to Want values so that a
 * whole result can be compared, order included, in one check. The remaining tests cover unusable
 * roots and the depth limit.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "library/library.h"

namespace {

namespace fs = std::filesystem;
using libtest::writeFile;

struct Want {
  std::string id, title;
  bool zip;
};

std::vector<Want> summary(const std::vector<library::Book>& books) {
  std::vector<Want> out;
  for (const auto& b : books) out.push_back({b.ID, b.Title, b.Zip});
  return out;
}

// This and PrintTo sit in Want's own namespace because googletest finds them by argument type,
// when it compares the vectors and when it prints a mismatch.
bool operator==(const Want& a, const Want& b) {
  return a.id == b.id && a.title == b.title && a.zip == b.zip;
}

void PrintTo(const Want& w, std::ostream* os) {
  *os << "{" << w.id << ", " << w.title << ", " << (w.zip ? "zip" : "folder") << "}";
}

// A library with every kind of entry that matters, and a folder outside it that links point to.
struct ScanTest : testing::Test {
  libtest::TempDir tmp;
  // These use tmp, so tmp has to be declared above them: members are initialised in order of
  // declaration.
  std::string lib = tmp / "library", outside = tmp / "outside";
  std::string jpg = libtest::page(8, 8);

  void SetUp() override {
    writeFile(outside + "/secret/1.jpg", jpg);
    libtest::writeZip(outside + "/elsewhere.cbz", {{"1.jpg", jpg}});

    libtest::writeZip(lib + "/Story.CBZ", {{"1.jpg", jpg}});
    // Still listed as a book, since Scan does not look inside archives. The "x" in Vol 9.cbz,
    // which is no zip at all, relies on the same rule.
    libtest::writeZip(lib + "/No pictures.zip", {{"readme.txt", "hi"}});
    writeFile(lib + "/not a book.txt", "x");
    writeFile(lib + "/loose.jpg", jpg);  // pictures in the library folder itself make no book
    writeFile(lib + "/.hidden.cbz", "x");
    writeFile(lib + "/.part-123/0001.jpg", jpg);  // a download still running
    writeFile(lib + "/Series/Vol 10/001.jpg", jpg);
    writeFile(lib + "/Series/Vol 2/001.jpg", jpg);
    writeFile(lib + "/Series/Vol 9.cbz", "x");
    writeFile(lib + "/Mixed/01.png", jpg);
    writeFile(lib + "/Mixed/inner/01.jpg", jpg);  // inside a book: never searched
    writeFile(lib + "/Mixed/book.json", R"({"title":"A Nice Title","LTR":true})");
    writeFile(lib + "/Untitled/1.jpg", jpg);
    writeFile(lib + "/Untitled/book.json", R"({"Title":"","Credit":"c"})");
    writeFile(lib + "/Broken/1.jpg", jpg);
    writeFile(lib + "/Broken/book.json", "{not json");
    writeFile(lib + "/__MACOSX/Story/._1.jpg", "x");  // companions only: no book
    fs::create_directories(lib + "/Empty");

    // Links are never followed, whatever they point to.
    fs::create_directory_symlink(outside + "/secret", lib + "/Linked folder");
    fs::create_symlink(outside + "/elsewhere.cbz", lib + "/Linked.cbz");
    // If links were followed, this one and the next would lead the scan back into folders it is
    // already in.
    fs::create_directory_symlink("..", lib + "/Series/loop");
    fs::create_directory_symlink(lib, lib + "/Series/Vol 2/self");
    fs::create_directories(lib + "/Only links");
    // The folder's only picture is a link, so the folder is no book.
    fs::create_symlink(outside + "/secret/1.jpg", lib + "/Only links/1.jpg");
  }
};

TEST_F(ScanTest, FindsBooksInNaturalOrder) {
  auto books = library::Scan(lib);
  // The ID is the path below the library. The title comes from book.json, or from the last part of
  // the path without an archive ending if that is missing, broken or empty.
  std::vector<Want> want = {
      {"Broken", "Broken", false},
      {"Mixed", "A Nice Title", false},
      {"No pictures.zip", "No pictures", true},
      {"Series/Vol 2", "Vol 2", false},
      {"Series/Vol 9.cbz", "Vol 9", true},
      {"Series/Vol 10", "Vol 10", false},
      {"Story.CBZ", "Story", true},
      {"Untitled", "Untitled", false},
  };
  EXPECT_EQ(summary(books), want);
  // The check above does not stop the test on failure, so the size is made sure of before
  // indexing.
  ASSERT_EQ(books.size(), want.size());
  EXPECT_EQ(books[1].Path, lib + "/Mixed");
  EXPECT_EQ(books[1].Info, (library::Info{"A Nice Title", "", "", true}));
  EXPECT_EQ(books[0].Info, library::Info{});
  // The title falls back to the folder name only in Title; Info keeps the empty one from the file.
  EXPECT_EQ(books[7].Info, (library::Info{"", "c", "", false}));
  EXPECT_EQ(books[4].Path, lib + "/Series/Vol 9.cbz");
  EXPECT_EQ(books[4].Info, library::Info{});
}

TEST_F(ScanTest, RootGivenWithSlashOrThroughALink) {
  auto books = library::Scan(lib + "/");
  ASSERT_FALSE(books.empty());
  // The trailing slash must not show up as a double one in the paths.
  EXPECT_EQ(books[0].Path, lib + "/Broken");
  // The library folder itself may be a link (to a memory card, say); it is entered.
  fs::create_directory_symlink(lib, tmp / "via-link");
  EXPECT_EQ(library::Scan(tmp / "via-link").size(), 8u);
}

TEST(Scan, MissingOrNotAFolder) {
  libtest::TempDir tmp;
  EXPECT_TRUE(library::Scan(tmp / "nothing here").empty());
  writeFile(tmp / "file", "x");
  EXPECT_TRUE(library::Scan(tmp / "file").empty());
  EXPECT_TRUE(library::Scan(tmp.path).empty());
}

TEST(Scan, DepthIsBounded) {
  libtest::TempDir tmp;
  std::string deepest, tooDeep;
  // Builds d1/d2/d3 and so on. With a limit of 3, deepest would be d1/d2/d3 and tooDeep
  // d1/d2/d3/d4, so an archive in the last allowed folder is found and a book folder one level
  // further is not.
  for (int i = 1; i <= library::kMaxDepth + 1; i++) {
    tooDeep += (i > 1 ? "/d" : "d") + std::to_string(i);
    if (i == library::kMaxDepth) deepest = tooDeep;
  }
  writeFile(tmp / (deepest + "/x.cbz"), "x");
  writeFile(tmp / (tooDeep + "/1.jpg"), "x");
  auto books = library::Scan(tmp.path);
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0].ID, deepest + "/x.cbz");
}

}  // namespace
