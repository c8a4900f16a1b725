/*
 * Checks that atomic writes replace a file without leaving litter, and that clearing old
 * temporaries spares what a live process may still be using. Both tests work on real folders under
 * the build directory.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace base {
namespace {

TEST(Files, AtomicWriteReplacesAndLeavesNoTemporary) {
  std::string dir = std::string(PV_BINARY_DIR) + "/files_test/a/b";
  std::string path = dir + "/f.json";
  ASSERT_TRUE(WriteFileAtomic(path, "one"));
  ASSERT_TRUE(WriteFileAtomic(path, "two"));
  auto got = ReadFile(path);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "two");
  auto missing = ReadFile(dir + "/none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrorKind::NotFound));
  // A temporary left behind would show up beside the file.
  int entries = 0;
  // An entry's path is not empty, so each adds one and the sum counts the entries.
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += !e.path().empty();
  EXPECT_EQ(entries, 1);
  // The parent of this path is the regular file f.json, so no folder can be made there and the
  // write fails.
  EXPECT_FALSE(WriteFileAtomic(path + "/under-a-file", "x"));
}

TEST(Files, StaleTemporariesOfDeadWritersAreRemoved) {
  namespace fs = std::filesystem;
  std::string dir = std::string(PV_BINARY_DIR) + "/files_test/temps";
  // Leftovers of an earlier run would blur what this run removed.
  fs::remove_all(dir);
  fs::create_directories(dir + "/sub");
  // A process id that cannot be running (above the kernel's largest).
  const std::string dead = "brief.json.tmp999999999-1";
  const std::string mine = "brief.json.tmp" + std::to_string(::getpid()) + "-1";
  for (std::string name : {dead, mine, std::string("brief.json"), std::string("x.tmp1-"),
                           std::string("notes.tmp"), std::string("sub/c.tmp999999999-2")}) {
    ASSERT_TRUE(WriteFile(dir + "/" + name, "x"));
  }
  fs::create_directory(dir + "/folder.tmp999999999-3");
  RemoveStaleTemps(dir);
  // Matching the name pattern is not enough: the process must be gone too, which is why the file
  // with this process's own id stays below.
  EXPECT_FALSE(fs::exists(dir + "/" + dead));
  for (std::string kept :
       {mine, std::string("brief.json"), std::string("x.tmp1-"), std::string("notes.tmp"),
        std::string("sub/c.tmp999999999-2"), std::string("folder.tmp999999999-3")}) {
    EXPECT_TRUE(fs::exists(dir + "/" + kept)) << kept;
  }
}

}  // namespace
}  // namespace base
