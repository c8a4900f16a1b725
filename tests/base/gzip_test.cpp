#include "base/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace base {
namespace {

std::string gzip(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(data.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Gunzip, MembersLimitsAndDamage) {
  std::string a(100000, 'a'), b = "tail of the second member";
  EXPECT_EQ(Gunzip(gzip(a) + gzip(b), 1 << 20), a + b);
  EXPECT_EQ(Gunzip(gzip(a), 1000)->size(), 1000u);
  std::string cut = gzip(a + b);
  cut.resize(cut.size() / 2);
  auto partial = Gunzip(cut, 1 << 20);
  ASSERT_TRUE(partial);
  EXPECT_EQ(*partial, a.substr(0, partial->size()));
  EXPECT_FALSE(Gunzip("<rss/>", 100));
  EXPECT_FALSE(Gunzip("\x1F\x8B garbage", 100));
}

// A body of many empty members costs what it weighs: the reader must not prepare output room in
// proportion to the whole body for every member (that took seconds for this 2 MB body).
TEST(Gunzip, ManyEmptyMembers) {
  std::string empty = gzip("");
  std::string body;
  for (int i = 0; i < 100000; i++) body += empty;
  body += gzip("last");
  EXPECT_EQ(Gunzip(body, 32 << 20), "last");
}

}  // namespace
}  // namespace base
