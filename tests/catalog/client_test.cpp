/*
 * Runs a catalog Client against a local site to pin down its two ways of fetching: get returns a
 * body cut to a byte limit, and stream writes a body to a file while reporting progress. Both turn
 * an error status into an error that names the code.
 */
#include <gtest/gtest.h>

#include "catalog/catalog.h"
#include "catalog/site.h"

namespace catalog {
namespace {

using cattest::Reply;
using cattest::Site;
using cattest::TempDir;

TEST(Get, SendsAgentAndCutsAtLimit) {
  Site site;
  site.Set("/small", Reply{200, "0123456789"});
  site.Set("/broken", Reply{500, "oops"});
  Client c = site.Client();
  auto whole = c.get(base::Background(), site.Base() + "/small", 100);
  ASSERT_TRUE(whole) << whole.error().msg;
  EXPECT_EQ(*whole, "0123456789");
  EXPECT_EQ(site.UserAgent(), "CatalogTest/1");

  auto cut = c.get(base::Background(), site.Base() + "/small", 4);
  ASSERT_TRUE(cut) << cut.error().msg;
  EXPECT_EQ(*cut, "0123");

  auto bad = c.get(base::Background(), site.Base() + "/broken", 100);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().msg, "HTTP 500");
}

TEST(Stream, WritesFileAndReportsEachMiB) {
  Site site;
  std::string data(2621440, '\0');  // 2.5 MiB
  // As 13 is odd, the bytes run through all 256 values before they repeat, so shifted data shows
  // in the comparison.
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 13);
  site.Set("/file", Reply{200, data});
  site.Set("/gone", Reply{410, ""});
  TempDir dir;
  Client c = site.Client();
  // A client time limit shorter than the transfer must not cut an archive.
  c.HTTP.Timeout = std::chrono::milliseconds(1);

  std::vector<int64_t> reports;
  auto st = c.stream(base::Background(), site.Base() + "/file", dir / "a.cbz",
                     [&](int64_t m) { reports.push_back(m); });
  ASSERT_TRUE(st) << st.error().msg;
  // The reports count whole MiB from 0, so the last half of 2.5 MiB adds none.
  EXPECT_EQ(reports, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(*base::ReadFile(dir / "a.cbz"), data);

  auto gone = c.stream(base::Background(), site.Base() + "/gone", dir / "b.cbz", nullptr);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().msg, "HTTP 410");
  EXPECT_FALSE(base::Exists(dir / "b.cbz"));
}

}  // namespace
}  // namespace catalog
