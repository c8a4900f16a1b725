/*
 * Checks a time type that pairs an instant with an offset from UTC: its RFC 3339 text, comparison,
 * subtraction, calendar fields and time zones. Most tests build times with ParseRFC3339() and
 * compare the text from FormatRFC3339(), so the two functions check each other. A default Time is
 * the first moment of year 1, not of 1970.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Time, ZeroTimeFormatsAsYearOne) {
  Time t;
  EXPECT_TRUE(t.IsZero());
  EXPECT_EQ(FormatRFC3339(t), "0001-01-01T00:00:00Z");
  auto back = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->IsZero());
}

TEST(Time, RFC3339RoundTrips) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: same as in
  } cases[] = {
      {"2024-03-05T07:08:09Z", nullptr},
      {"2024-03-05T07:08:09.5+09:00", nullptr},
      {"2024-03-05T07:08:09.123456789-05:30", nullptr},
      {"2024-03-05T07:08:09.120000000Z", "2024-03-05T07:08:09.12Z"},
      {"2024-03-05T07:08:09+00:00", "2024-03-05T07:08:09Z"},
      {"2000-02-29T23:59:59z", "2000-02-29T23:59:59Z"},
      {"1969-12-31T23:59:59.000000001Z", nullptr},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.in);
    ASSERT_TRUE(t) << c.in;
    // Trailing zeros of the fraction are dropped, and a zero offset is written as "Z" however it
    // was read.
    EXPECT_EQ(FormatRFC3339(*t), c.out ? c.out : c.in);
  }
}

// Whatever offset a time carries, its text reads back as the same instant: an offset that
// "±hh:mm" cannot express is written in UTC.
TEST(Time, RFC3339AlwaysReadsBack) {
  Time base = *ParseRFC3339("2024-03-05T07:08:09.25Z");
  // 3600 + 28 has odd seconds that hh:mm cannot hold. INT32_MIN has no positive counterpart in 32
  // bits, so taking its absolute value the simple way would overflow.
  for (int32_t offset : {24 * 3600, -24 * 3600, 24 * 3600 + 60 * 60, 3600 + 28,
                         -(23 * 3600 + 59 * 60), INT32_MIN, INT32_MAX}) {
    std::string text = FormatRFC3339(base.In(offset));
    auto back = ParseRFC3339(text);
    ASSERT_TRUE(back) << offset << ": " << text;
    EXPECT_TRUE(back->Equal(base)) << text;
  }
  EXPECT_EQ(FormatRFC3339(base.In(24 * 3600)), "2024-03-05T07:08:09.25Z");
  // 23:59 is still expressible: 07:08:09 less 23 hours 59 minutes is 07:09:09 on the day before.
  EXPECT_EQ(FormatRFC3339(base.In(-(23 * 3600 + 59 * 60))), "2024-03-04T07:09:09.25-23:59");
}

TEST(Time, RFC3339RejectsMalformed) {
  // The day is checked against the month and the year, as 2023 has no 29 February. A fraction
  // needs one to nine digits, and nothing may follow the offset.
  for (const char* s :
       {"", "2024-03-05", "2024-03-05T07:08:09", "2024-13-05T07:08:09Z", "2023-02-29T00:00:00Z",
        "2024-03-05T24:00:00Z", "2024-03-05T07:08:09.Z", "2024-03-05T07:08:09.1234567891Z",
        "2024-03-05T07:08:09+0900", "2024-03-05T07:08:09Zjunk"}) {
    EXPECT_FALSE(ParseRFC3339(s)) << s;
  }
}

TEST(Time, OffsetIsKeptButComparisonUsesInstant) {
  auto a = ParseRFC3339("2024-01-01T09:00:00+09:00");
  auto b = ParseRFC3339("2024-01-01T00:00:00Z");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(a->Equal(*b));
  // Unlike Equal(), the operator also tells apart the offsets, here 32400 and 0 seconds.
  EXPECT_FALSE(*a == *b);
  EXPECT_EQ(a->offset, 9 * 3600);
  EXPECT_EQ(a->Sub(*b).count(), 0);
  EXPECT_TRUE(a->Add(std::chrono::seconds(1)).After(*b));
}

TEST(Time, SubSaturatesOverCenturies) {
  Time zero;
  auto now = ParseRFC3339("2024-01-01T00:00:00Z");
  // Some 2023 years do not fit in a Duration, so the result is held at the limit instead of
  // wrapping round to a wrong sign.
  EXPECT_EQ(now->Sub(zero), Duration::max());
  EXPECT_EQ(zero.Sub(*now), Duration::min());
  EXPECT_EQ(now->Sub(now->Add(std::chrono::seconds(-90))), std::chrono::seconds(90));
}

TEST(Time, CivilRoundTripAndWeekday) {
  Civil c;
  c.year = 2024, c.month = 2, c.day = 29, c.hour = 13, c.minute = 5, c.second = 7;
  // The fields are the local clock at the given offset, so ToCivil() has to give back hour 13, not
  // the 14 of UTC.
  Time t = FromCivil(c, -3600);
  Civil back = ToCivil(t);
  EXPECT_EQ(back.year, 2024);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 29);
  EXPECT_EQ(back.hour, 13);
  EXPECT_EQ(back.weekday, 4);  // a Thursday
  EXPECT_EQ(FormatRFC3339(t), "2024-02-29T13:05:07-01:00");
  // Out-of-range fields roll over.
  c.month = 13, c.day = 32;
  // Month 13 of 2024 is January 2025, and its day 32 is 1 February.
  EXPECT_EQ(FormatRFC3339(FromCivil(c, 0)), "2025-02-01T13:05:07Z");
}

TEST(Time, ZonesFromTheSystemDatabase) {
  auto z = LoadZone("Europe/Berlin");
  ASSERT_TRUE(z) << z.error().msg;
  auto winter = ParseRFC3339("2024-01-15T12:00:00Z");
  auto summer = ParseRFC3339("2024-07-15T12:00:00Z");
  // The offset depends on the instant asked about: one hour in January, two in July under summer
  // time.
  EXPECT_EQ(z->At(winter->unix).offset, 3600);
  EXPECT_EQ(z->At(winter->unix).abbrev, "CET");
  EXPECT_EQ(z->At(summer->unix).offset, 7200);
  EXPECT_FALSE(LoadZone("Nowhere/Special"));
}

}  // namespace
}  // namespace base
