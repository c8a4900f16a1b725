/*
 * Runs Remove against a small library folder built on disk and checks what is left afterwards. A
 * table of cases names the book to remove, an optional change made to the tree just before the
 * call, and the expected outcome. For each case the fixtures write the library and a sibling
 * folder "out" that stands for everything outside it, then Tree lists both sides. A refused
 * removal must leave the library exactly as it was, a successful one must leave the listed
 * entries, and "out" must be intact either way.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library/fixtures.h"
#include "library/library.h"

namespace library {
namespace {

using libtest::TempDir;
using libtest::writeFile;
using libtest::writeZip;
namespace fs = std::filesystem;

// Tree lists every path below dir, links as "name -> target", sorted.
std::vector<std::string> Tree(const std::string& dir) {
  // The iterator does not descend into linked folders by default, so a link to "out" is listed as
  // one entry and not as the files behind it. With the error code form a folder that can't be read
  // ends the walk instead of throwing.
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).generic_string();
    if (it->is_symlink()) rel += " -> " + fs::read_symlink(it->path()).generic_string();
    out.push_back(rel);
  }
  // Directory order is unspecified, and the lists are compared as whole vectors. The sort is by
  // bytes, so "Mixed/Side.cbz" comes before "Mixed/book.json"; expected lists must follow that
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Remove, TakesOnlyWhatTheBookShowedAndNothingOutside) {
  struct Case {
    std::string label;
    std::string rel;
    bool zip;
    // change runs after the tree is made, as happens between a scan and a delete.
    std::function<void(const std::string& lib, const std::string& out)> change;
    // When this is false, left is not looked at: the tree is compared with its state before the
    // call, so the empty lists below don't mean an empty library.
    bool ok;
    std::vector<std::string> left;  // what the library holds afterwards
  } cases[] = {
      {"archive in a series; the series goes with it",
       "Series/Vol 1.cbz",
       true,
       nullptr,
       true,
       {"Mixed", "Mixed/0001.jpg", "Mixed/Inner", "Mixed/Inner/0001.jpg", "Mixed/Side.cbz",
        "Mixed/book.json", "Mixed/notes.txt", "Top.cbz"}},
      {"folder book beside what it hides",
       "Mixed",
       false,
       nullptr,
       true,
       {"Mixed", "Mixed/Inner", "Mixed/Inner/0001.jpg", "Mixed/Side.cbz", "Mixed/notes.txt",
        "Series", "Series/Vol 1.cbz", "Top.cbz"}},
      {"folder book alone in its folder",
       "Mixed/Inner",
       false,
       nullptr,
       true,
       {"Mixed", "Mixed/0001.jpg", "Mixed/Side.cbz", "Mixed/book.json", "Mixed/notes.txt", "Series",
        "Series/Vol 1.cbz", "Top.cbz"}},
      {"series folder turned into a link",
       "Series/Vol 1.cbz",
       true,
       [](const std::string& lib, const std::string& out) {
         fs::remove_all(lib + "/Series");
         // "Series/Vol 1.cbz" still resolves after this, to the archive of the same name in "out",
         // so checking that the path exists would not be enough to refuse.
         fs::create_directory_symlink(out, lib + "/Series");
       },
       false,
       {}},
      {"archive turned into a link",
       "Top.cbz",
       true,
       [](const std::string& lib, const std::string& out) {
         fs::remove(lib + "/Top.cbz");
         fs::create_symlink(out + "/Vol 1.cbz", lib + "/Top.cbz");
       },
       false,
       {}},
      {"folder book turned into a link",
       "Mixed/Inner",
       false,
       [](const std::string& lib, const std::string& out) {
         fs::remove_all(lib + "/Mixed/Inner");
         // "out" holds 0001.jpg, so through the link it still looks like a folder book.
         fs::create_directory_symlink(out, lib + "/Mixed/Inner");
       },
       false,
       {}},
      {"archive turned into a folder",
       "Top.cbz",
       true,
       [](const std::string& lib, const std::string&) {
         fs::remove(lib + "/Top.cbz");
         fs::create_directory(lib + "/Top.cbz");
       },
       false,
       {}},
      {"folder book turned into a file",
       "Mixed/Inner",
       false,
       [](const std::string& lib, const std::string&) {
         fs::remove_all(lib + "/Mixed/Inner");
         writeFile(lib + "/Mixed/Inner", "x");
       },
       false,
       {}},
      {"links to pages inside a folder book stay",
       "Mixed/Inner",
       false,
       [](const std::string& lib, const std::string& out) {
         // The link has a page's name, yet it must survive, and with it the Inner folder; the real
         // page 0001.jpg goes.
         fs::create_symlink(out + "/0001.jpg", lib + "/Mixed/Inner/0002.jpg");
       },
       true,
       {"Mixed", "Mixed/0001.jpg", "Mixed/Inner", "Mixed/Inner/0002.jpg -> ", "Mixed/Side.cbz",
        "Mixed/book.json", "Mixed/notes.txt", "Series", "Series/Vol 1.cbz", "Top.cbz"}},
      {"parent step", "Series/../../out/Vol 1.cbz", true, nullptr, false, {}},
      {"absolute", "/etc/passwd", true, nullptr, false, {}},
      {"empty", "", false, nullptr, false, {}},
      {"the library folder", ".", false, nullptr, false, {}},
      {"gone", "Nothing.cbz", true, nullptr, false, {}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    // The two folders are siblings so that "Series/../../out/Vol 1.cbz" names a real file: the
    // first ".." leads back to lib, the second to the temporary folder.
    std::string lib = tmp / "lib", out = tmp / "out";
    writeZip(lib + "/Series/Vol 1.cbz", {{"p1.jpg", libtest::page(8, 8)}});
    writeZip(lib + "/Top.cbz", {{"p1.jpg", libtest::page(8, 8)}});
    writeFile(lib + "/Mixed/0001.jpg", libtest::page(8, 8));
    writeFile(lib + "/Mixed/book.json", R"({"Title":"Mixed"})");
    writeFile(lib + "/Mixed/notes.txt", "not a page");
    writeFile(lib + "/Mixed/Inner/0001.jpg", libtest::page(8, 8));
    writeZip(lib + "/Mixed/Side.cbz", {{"p1.jpg", libtest::page(8, 8)}});
    writeZip(out + "/Vol 1.cbz", {{"p1.jpg", libtest::page(8, 8)}});
    writeFile(out + "/0001.jpg", libtest::page(8, 8));
    if (c.change) c.change(lib, out);
    // Taken after the change, so the swap itself is not mistaken for something Remove did.
    std::vector<std::string> before = Tree(lib);

    auto st = Remove(lib, c.rel, c.zip);
    EXPECT_EQ(bool(st), c.ok) << c.label;
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"0001.jpg", "Vol 1.cbz"})) << c.label;
    std::vector<std::string> after = Tree(lib);
    if (!c.ok) {
      EXPECT_EQ(after, before) << c.label << ": refused, yet something went";
      continue;
    }
    // Link targets vary with the folder; only that there is a link matters.
    for (auto& p : after)
      p = p.substr(0, p.find(" -> ") == std::string::npos ? p.size() : p.find(" -> ") + 4);
    // The trimming keeps the four characters of " -> ", so "Mixed/Inner/0002.jpg -> /tmp/..."
    // becomes "Mixed/Inner/0002.jpg -> ", as the table has it.
    EXPECT_EQ(after, c.left) << c.label;
  }
}

}  // namespace
}  // namespace library
