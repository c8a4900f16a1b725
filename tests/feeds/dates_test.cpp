/*
 * Gives date strings to parseTime and compares each result, formatted back as RFC 3339, with the
 * text expected. Tables of DateCase rows go through expectDates, where a null expectation means
 * that the string must be rejected. Zone names depend on the local zone held in base, so the last
 * two tests set it to a known zone and put the old one back. They skip when that zone can't be
 * loaded.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/time.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

// Comparing text instead of instants also checks the offset: 12:00 at +02:00 and 10:00Z are the
// same instant but differ here.
struct DateCase {
  const char* in;
  const char* want;  // RFC 3339 with the zone offset kept; nullptr when no date
};

// Taking the array by reference keeps its length, so tables need no end marker. A failed
// ASSERT_TRUE leaves only this helper: the rest of the table is skipped, but the caller goes on
// and can restore the local zone.
template <size_t N>
void expectDates(const DateCase (&cases)[N]) {
  for (const DateCase& c : cases) {
    auto t = parseTime(c.in);
    if (c.want == nullptr) {
      EXPECT_FALSE(t) << c.in;
      continue;
    }
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(base::FormatRFC3339(*t), c.want) << c.in;
  }
}

// Two-digit years turn over between 68 and 69: 68 gives 2068 and 69 gives 1969. Offsets need hours
// up to 23 and minutes up to 59, so +2359 passes while +2400 and +0060 make the whole date
// unreadable.
TEST(ParseTime, Layouts) {
  const DateCase cases[] = {
      {"Mon, 02 Jan 2006 15:04:05 -0700", "2006-01-02T15:04:05-07:00"},  // 1
      {"mon, 02 JAN 2006 15:04:05.123 +0530", "2006-01-02T15:04:05.123+05:30"},
      {"Mon, 02 Jan 2006 15:04:05 UTC", "2006-01-02T15:04:05Z"},  // 2
      {"Mon, 02 Jan 2006 15:04:05 GMT+2", "2006-01-02T15:04:05+02:00"},
      {"Mon, 02 Jan 2006 15:04:05 GMT-11", "2006-01-02T15:04:05-11:00"},
      {"Mon, 02 Jan 2006 15:04:05 CAT", "2006-01-02T15:04:05Z"},  // unknown here: offset 0
      {"02 Jan 06 15:04 -0700", "2006-01-02T15:04:00-07:00"},     // 3
      {"02 Jan 99 15:04 -0700", "1999-01-02T15:04:00-07:00"},
      {"02 Jan 68 15:04 UTC", "2068-01-02T15:04:00Z"},  // 4
      {"02 Jan 69 15:04 UTC", "1969-01-02T15:04:00Z"},
      {"2006-01-02T15:04:05Z", "2006-01-02T15:04:05Z"},  // 5
      {"2006-01-02T15:04:05.999999999-07:00", "2006-01-02T15:04:05.999999999-07:00"},
      {"Tue, 3 Jun 2008 11:05:30 +0100", "2008-06-03T11:05:30+01:00"},  // 6
      {"Tue, 3 Jun 2008 11:05:30 GMT", "2008-06-03T11:05:30Z"},         // 7
      {"3 Jun 2008 11:05:30 -0200", "2008-06-03T11:05:30-02:00"},       // 8
      {"2008-06-03T11:05:30", "2008-06-03T11:05:30Z"},                  // 9
      {" 2008-06-03 11:05:30.5 ", "2008-06-03T11:05:30.5Z"},            // 10
      {"Sat, 29 Feb 2020 1:02:03 +0000", "2020-02-29T01:02:03Z"},
      {"", nullptr},
      {"   ", nullptr},
      {"2020/1/10 14:33:00", nullptr},
      {"Sat, 30 Feb 2020 10:00:00 +0000", nullptr},
      {"2020-13-01T00:00:00Z", nullptr},
      {"Mon, 02 Jan 2006 25:04:05 -0700", nullptr},
      {"Mon, 02 Jan 2006 15:04:05 -0700 extra", nullptr},
      // Offsets beyond 23:59 are no offsets: such a date is unreadable.
      {"Mon, 02 Jan 2006 15:04:05 +2359", "2006-01-02T15:04:05+23:59"},
      {"Mon, 02 Jan 2006 15:04:05 +2400", nullptr},
      {"Mon, 02 Jan 2006 15:04:05 -2460", nullptr},
      {"Mon, 02 Jan 2006 15:04:05 +0060", nullptr},
      {"02 Jan 06 15:04 +2400", nullptr},
      {"2006-01-02T15:04:05+24:00", nullptr},
      {"2006-01-02T15:04:05-23:60", nullptr},
  };
  expectDates(cases);
}

// Forms beyond the strict layouts that real feeds send.
TEST(ParseTime, LooseFormsAndKnownZones) {
  const DateCase cases[] = {
      // A date alone, as RDF feeds send in dc:date: midnight UTC.
      {"2023-12-16", "2023-12-16T00:00:00Z"},
      // Times without seconds.
      {"Thu, 01 Aug 2019 16:15 EDT", "2019-08-01T16:15:00-04:00"},
      {"Thu, 1 Aug 2019 16:15 +0200", "2019-08-01T16:15:00+02:00"},
      {"1 Aug 2019 16:15 GMT", "2019-08-01T16:15:00Z"},
      {"01 Aug 2019 16:15:07 PDT", "2019-08-01T16:15:07-07:00"},
      {"2019-08-01T16:15Z", "2019-08-01T16:15:00Z"},
      {"2019-08-01T16:15+05:30", "2019-08-01T16:15:00+05:30"},
      // "Z" or a zone name after a space.
      {"2023-12-16 10:20:30 Z", "2023-12-16T10:20:30Z"},
      {"2023-12-16T10:20:30 Z", "2023-12-16T10:20:30Z"},
      {"2023-12-16 10:20 PST", "2023-12-16T10:20:00-08:00"},
      {"2023-12-16 10:20:30+01:00", "2023-12-16T10:20:30+01:00"},
      {"Sat, 16 Dec 2023 10:20:30 Z", "2023-12-16T10:20:30Z"},
      // North American zones keep their offsets instead of reading as UTC.
      {"Sat, 16 Dec 2023 00:00:00 PST", "2023-12-16T00:00:00-08:00"},
      {"Sat, 16 Dec 2023 00:00:00 EST", "2023-12-16T00:00:00-05:00"},
      {"Sat, 16 Dec 2023 00:00:00 CST", "2023-12-16T00:00:00-06:00"},
      {"Sat, 16 Dec 2023 00:00:00 CDT", "2023-12-16T00:00:00-05:00"},
      {"Sat, 16 Dec 2023 00:00:00 MST", "2023-12-16T00:00:00-07:00"},
      {"Sat, 16 Dec 2023 00:00:00 MDT", "2023-12-16T00:00:00-06:00"},
      {"16 Dec 23 00:00 PDT", "2023-12-16T00:00:00-07:00"},
      // Military letters with their true offsets.
      {"Sat, 16 Dec 2023 12:00:00 A", "2023-12-16T12:00:00+01:00"},
      {"Sat, 16 Dec 2023 12:00:00 I", "2023-12-16T12:00:00+09:00"},
      {"Sat, 16 Dec 2023 12:00:00 K", "2023-12-16T12:00:00+10:00"},
      {"Sat, 16 Dec 2023 12:00:00 M", "2023-12-16T12:00:00+12:00"},
      {"Sat, 16 Dec 2023 12:00:00 N", "2023-12-16T12:00:00-01:00"},
      {"Sat, 16 Dec 2023 12:00:00 Y", "2023-12-16T12:00:00-12:00"},
      // Still unreadable.
      {"Sat, 16 Dec 2023 12:00:00 J", nullptr},
      {"Sat, 16 Dec 2023 12:00:00 z", nullptr},
      {"2023-12-16 Z", nullptr},
      {"2023-12-32", nullptr},
      {"2023-12", nullptr},
      {"Thu, 01 Aug 2019 16 EDT", nullptr},
      {"Thu, 01 Aug 2019 16:15: EDT", nullptr},
  };
  expectDates(cases);
}

TEST(ParseTime, LocalZoneAbbreviations) {
  auto berlin = base::LoadZone("Europe/Berlin");
  if (!berlin) GTEST_SKIP() << "no zone database";
  // base::SetLocal changes state that outlives this test, so the old zone is kept and put back for
  // the tests that follow.
  base::Zone saved = base::Local();
  base::SetLocal(*berlin);
  // A local abbreviation counts only if it is in force on the date given. CEST in January is
  // therefore an unknown name and reads as offset 0, not +02:00, while EST still gets its -05:00
  // with Berlin as the local zone.
  const DateCase cases[] = {
      {"Wed, 10 Jul 2024 12:00:00 CEST", "2024-07-10T12:00:00+02:00"},
      {"Wed, 10 Jan 2024 12:00:00 CET", "2024-01-10T12:00:00+01:00"},
      {"Wed, 10 Jan 2024 12:00:00 CEST", "2024-01-10T12:00:00Z"},  // not in use in January
      {"Wed, 10 Jan 2024 12:00:00 EST", "2024-01-10T12:00:00-05:00"},
  };
  expectDates(cases);
  base::SetLocal(saved);
}

// Where the device's own zone uses a North American name for something else, the local meaning
// holds: a reader in China sees "CST" as China's time.
TEST(ParseTime, LocalZoneBeforeAmericanNames) {
  auto shanghai = base::LoadZone("Asia/Shanghai");
  if (!shanghai) GTEST_SKIP() << "no zone database";
  base::Zone saved = base::Local();
  base::SetLocal(*shanghai);
  // Read as the American name this would give -06:00, fourteen hours away from the +08:00
  // expected.
  auto t = parseTime("Sat, 16 Dec 2023 12:00:00 CST");
  ASSERT_TRUE(t);
  EXPECT_EQ(base::FormatRFC3339(*t), "2023-12-16T12:00:00+08:00");
  base::SetLocal(saved);
}

}  // namespace
}  // namespace feeds
