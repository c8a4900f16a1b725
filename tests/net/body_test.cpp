/*
 * Checks how response bodies are cut, streamed and saved, against a local HTTP server shared by
 * the whole suite. Get keeps a body in memory and cuts it at a limit without an error, whereas
 * StreamToFile treats going over its cap as a failure. Stream hands each chunk to a callback that
 * can end the transfer. The temporary folder outlives a run, so tests that check whether a file
 * exists remove the old one first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/fixtures.h"
#include "net/net.h"

namespace net {
namespace {

using nettest::Serve;

constexpr size_t kFileSize = 2621440;  // 2.5 MiB

class BodyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    srv = new httplib::Server;
    srv->Get("/file", [](const httplib::Request&, httplib::Response& r) {
      static const std::string data = [] {
        std::string d(kFileSize, '\0');
        // The multiplication wraps to one byte, so the content repeats every 256 bytes: byte 1 is
        // 7 and byte 37 is 259 - 256 = 3.
        for (size_t i = 0; i < d.size(); i++) d[i] = static_cast<char>(i * 7);
        return d;
      }();
      r.set_content(data, "application/octet-stream");
    });
    srv->Get("/text", [](const httplib::Request&, httplib::Response& r) {
      r.set_content(std::string(1 << 20, 'a'), "text/plain");
    });
    srv->Get("/empty", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("", "application/octet-stream");
    });
    srv->Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 410; });
    run = new Serve(*srv);
  }
  static void TearDownTestSuite() {
    // The runner was made from the server and goes first, so that the server is no longer in use
    // when it is deleted.
    delete run;
    delete srv;
  }
  static std::string url(const std::string& path) { return run->Base() + path; }
  std::string tmp(const char* name) {
    auto dir = std::filesystem::path(PV_BINARY_DIR) / "tests" / "net" / "tmp";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
  }
  static std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  static inline httplib::Server* srv;
  static inline Serve* run;
};

TEST_F(BodyTest, LimitCutsSilently) {
  // The sizes include nothing at all, the exact length and one byte more. The last two must both
  // give the whole body, so reaching the limit exactly loses nothing.
  for (size_t limit : {size_t(0), size_t(1), size_t(1000), kFileSize, kFileSize + 1}) {
    auto r = Get(base::Background(), NewClient(), url("/file"), limit);
    ASSERT_TRUE(r) << limit << ": " << r.error().msg;
    EXPECT_EQ(r->Body.size(), std::min(limit, kFileSize)) << limit;
  }
  // The limit counts decoded bytes of a compressed body.
  auto r = Get(base::Background(), NewClient(), url("/text"), 300000);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, std::string(300000, 'a'));
}

TEST_F(BodyTest, StreamsIntoAFileWithProgress) {
  std::string path = tmp("file.bin");
  std::vector<std::pair<int64_t, int64_t>> seen;
  Request q;
  q.URL = url("/file");
  auto r = StreamToFile(base::Background(), NewClient(), q, path,
                        [&](int64_t done, int64_t total) { seen.emplace_back(done, total); });
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Length, int64_t(kFileSize));
  auto got = slurp(path);
  ASSERT_EQ(got.size(), kFileSize);
  // Checks the very end of the file, where a lost last chunk would show. The index ends in byte
  // 0xFF, and 0xFF × 7 = 0x6F9 leaves 0xF9.
  EXPECT_EQ(got[kFileSize - 1], static_cast<char>((kFileSize - 1) * 7));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), std::make_pair(int64_t(kFileSize), int64_t(kFileSize)));
  // Each progress call must report more than the one before, and the last one the full size as
  // both done and total.
  for (size_t i = 1; i < seen.size(); i++) EXPECT_GT(seen[i].first, seen[i - 1].first);

  // A file over the cap fails; an empty body still makes the file.
  r = StreamToFile(base::Background(), NewClient(), q, path, nullptr, 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "file is too large");
  std::string empty = tmp("empty.bin");
  // A file left by an earlier run would make the check below pass without anything being created.
  std::filesystem::remove(empty);
  q.URL = url("/empty");
  r = StreamToFile(base::Background(), NewClient(), q, empty);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);
}

TEST_F(BodyTest, FailedStatusCreatesNoFile) {
  std::string path = tmp("gone.bin");
  std::filesystem::remove(path);
  Request q;
  q.URL = url("/gone");
  auto r = StreamToFile(base::Background(), NewClient(), q, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "HTTP 410");
  // The status is judged before the file is opened, so a failed download leaves no empty file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(path));

  // An unwritable path fails with the open error.
  q.URL = url("/file");
  // Parent folders are not created for the caller, so the missing one makes the open fail.
  r = StreamToFile(base::Background(), NewClient(), q, tmp("no/such/dir.bin"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg.rfind("open ", 0), 0u) << r.error().msg;
}

TEST_F(BodyTest, SinkErrorStopsTheStream) {
  Request q;
  q.URL = url("/file");
  size_t got = 0;
  auto r = Stream(base::Background(), NewClient(), q, [&](std::string_view chunk) -> base::Status {
    got += chunk.size();
    // The callback's own error comes back as the result, with its message unchanged.
    if (got > 100000) return base::Fail("enough");
    return base::Ok();
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "enough");
  // Had the stream merely remembered the error and read on, the count would have reached the full
  // size.
  EXPECT_LT(got, kFileSize);
}

}  // namespace
}  // namespace net
