// The helpers the application tests share.
#include "fake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.h"

namespace {

namespace fs = std::filesystem;

// Tests of one fixture run at once under the test command: a folder shared between two of them
// loses one test's files to the other's clean start.
TEST(FreshDir, BelongsToTheRunningTestAlone) {
  const std::string dir = freshDir();
  EXPECT_NE(dir.find("/FreshDir.BelongsToTheRunningTestAlone"), std::string::npos) << dir;
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_empty(dir));

  // Parts of one test are folders of their own inside the test's.
  const std::string a = freshDir("a"), b = freshDir("b");
  EXPECT_EQ(a, dir + "/a");
  EXPECT_EQ(b, dir + "/b");
  ASSERT_TRUE(base::WriteFile(a + "/kept", "x"));
  freshDir("b");
  EXPECT_TRUE(fs::exists(a + "/kept"));
  // Asking again starts the folder afresh.
  EXPECT_EQ(freshDir("a"), a);
  EXPECT_FALSE(fs::exists(a + "/kept"));
}

TEST(FreshDir, OtherTestsGetOtherFolders) {
  EXPECT_NE(freshDir().find("/FreshDir.OtherTestsGetOtherFolders"), std::string::npos);
}

}  // namespace
