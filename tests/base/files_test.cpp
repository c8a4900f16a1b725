#include "base/files.h"

#include <gtest/gtest.h>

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
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += !e.path().empty();
  EXPECT_EQ(entries, 1);
  EXPECT_FALSE(WriteFileAtomic(path + "/under-a-file", "x"));
}

}  // namespace
}  // namespace base
