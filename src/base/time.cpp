/*
 * Converts between instants, calendar fields, RFC 3339 text and time zones. Day numbers counted
 * from 1970-01-01 are the common ground: FromCivil and ToCivil go through daysFromCivil and
 * civilFromDays, and the parser and the formatter build on them. An offset changes only how an
 * instant is shown, so it is subtracted on the way in and added on the way out. Now and InLocal
 * take their offset from one process-wide zone, which is UTC until SetLocal replaces it.
 */
#include "base/time.h"

#include <date/tz.h>

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace base {
namespace {

constexpr int64_t kDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so the leap day falls at the end and January and February belong
  // to the year before. 1970-01-01 becomes year 1969 with doy 306 and doe 135080 in era 4, and 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The corrections remove the leap days before dividing by 365. On the last day of an era, doe
  // 146096, this gives 145999 / 365 = 399 rather than 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March: 0 is March, and 10 and 11 are January and February of the next
  // calendar year, hence the year step below.
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

// Rounds down where plain division rounds towards zero: floorDiv(-1, 86400) is -1, which puts the
// second before 1970 on the previous day.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::mutex localMu;
Zone& localZone() {
  static Zone* z = new Zone;
  return *z;
}

}  // namespace

Time Time::Add(Duration d) const {
  int64_t ns = d.count();
  Time t = *this;
  t.unix += ns / 1000000000;
  // The remainder has the sign of d, so n lies between -999999999 and 1999999998 and one carry is
  // enough. Adding -0.5 s to nsec 200000000 gives -300000000, which becomes 700000000 one second
  // earlier.
  int64_t n = int64_t(t.nsec) + ns % 1000000000;
  if (n < 0) {
    n += 1000000000;
    t.unix--;
  } else if (n >= 1000000000) {
    n -= 1000000000;
    t.unix++;
  }
  t.nsec = int32_t(n);
  return t;
}

Duration Time::Sub(const Time& o) const {
  // Spans beyond about 292 years do not fit in nanoseconds; they saturate, as Go's Sub does.
  int64_t secs, ns;
  bool over = __builtin_sub_overflow(unix, o.unix, &secs) ||
              __builtin_mul_overflow(secs, int64_t(1000000000), &ns) ||
              __builtin_add_overflow(ns, int64_t(nsec) - o.nsec, &ns);
  if (over) return unix < o.unix ? Duration::min() : Duration::max();
  return Duration(ns);
}

Time Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return InLocal(
      FromUnix(floorDiv(ns, 1000000000), int32_t(ns - floorDiv(ns, 1000000000) * 1000000000)));
}

Time FromUnix(int64_t sec, int32_t nsec, int32_t offset) {
  Time t;
  t.unix = sec;
  t.nsec = nsec;
  t.offset = offset;
  return t;
}

Time FromCivil(const Civil& c, int32_t offset) {
  // Normalise the month first so that daysFromCivil sees 1..12; days, hours and the rest
  // normalise through plain arithmetic.
  int64_t y = c.year + floorDiv(c.month - 1, 12);
  // Month 14 of 2023 becomes February 2024, and month 0 becomes December of the year before.
  int m = int((c.month - 1) - floorDiv(c.month - 1, 12) * 12) + 1;
  int64_t days = daysFromCivil(y, m, 1) + (c.day - 1);
  int64_t secs = days * kDay + int64_t(c.hour) * 3600 + int64_t(c.minute) * 60 + c.second;
  Time t = FromUnix(secs - offset, 0, offset);
  return t.Add(Duration(c.nsec));
}

Civil ToCivil(const Time& t) {
  int64_t local = t.unix + t.offset;
  int64_t days = floorDiv(local, kDay);
  int64_t rem = local - days * kDay;
  Civil c;
  civilFromDays(days, c.year, c.month, c.day);
  c.hour = int(rem / 3600);
  c.minute = int(rem % 3600 / 60);
  c.second = int(rem % 60);
  c.nsec = t.nsec;
  // days % 7 can be as low as -6; adding 11, which is 4 for Thursday plus 7, keeps the sum
  // positive.
  c.weekday = int((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  return c;
}

std::string FormatRFC3339(const Time& t0) {
  Time t = t0;
  int64_t whole = t.offset < 0 ? -int64_t(t.offset) : int64_t(t.offset);
  if (whole % 60 != 0 || !ValidOffset(whole / 3600, whole % 3600 / 60)) t = t.UTC();
  Civil c = ToCivil(t);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d", (long long)c.year,
                        c.month, c.day, c.hour, c.minute, c.second);
  std::string s(buf, size_t(n));
  if (c.nsec) {
    char f[16];
    std::snprintf(f, sizeof f, "%09d", c.nsec);
    // 120000000 ns is written as ".12"; the leading zeros of the nine-digit form must stay, as
    // they give the place value.
    std::string frac(f);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  if (t.offset == 0) {
    s += "Z";
  } else {
    int off = t.offset;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 3600, off % 3600 / 60);
    s += buf;
  }
  return s;
}

namespace {

bool digits(std::string_view s, size_t pos, size_t n, int64_t& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; i++) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Time> ParseRFC3339(std::string_view s) {
  int64_t y, mo, d, h, mi, se;
  // The length test comes before any direct index into s; 20 is the 19 characters up to the
  // seconds plus at least a "Z".
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se))
    return std::nullopt;
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || d > mdays[mo - 1] || h > 23 || mi > 59 || se > 59)
    return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (mo == 2 && d == 29 && !leap) return std::nullopt;
  size_t i = 19;
  int64_t nsec = 0;
  if (i < s.size() && s[i] == '.') {
    i++;
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    size_t n = i - start;
    if (n == 0 || n > 9) return std::nullopt;
    int64_t f = 0;
    digits(s, start, n, f);
    // Scales to nanoseconds: ".5" is read as 5 and becomes 500000000.
    for (size_t k = n; k < 9; k++) f *= 10;
    nsec = f;
  }
  int32_t off = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    i++;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int64_t oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || !ValidOffset(oh, om))
      return std::nullopt;
    off = int32_t(oh * 3600 + om * 60);
    if (s[i] == '-') off = -off;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  Civil c;
  c.year = y;
  c.month = int(mo);
  c.day = int(d);
  c.hour = int(h);
  c.minute = int(mi);
  c.second = int(se);
  c.nsec = int32_t(nsec);
  return FromCivil(c, off);
}

ZoneInfo Zone::At(int64_t unix) const {
  if (!tz_) return {0, "UTC"};
  auto* z = static_cast<const date::time_zone*>(tz_);
  try {
    auto info = z->get_info(date::sys_seconds(std::chrono::seconds(unix)));
    return {int32_t(info.offset.count()), info.abbrev};
  } catch (const std::exception&) {
    return {0, "UTC"};
  }
}

Result<Zone> LoadZone(std::string_view name) {
  Zone z;
  try {
    const date::time_zone* tz =
        name == "Local" ? date::current_zone() : date::locate_zone(std::string(name));
    z.tz_ = tz;
    // "Local" is stored under the system zone's real name.
    z.name_ = name == "Local" ? std::string(tz->name()) : std::string(name);
    return z;
  } catch (const std::exception&) {
    return Fail("unknown time zone " + std::string(name));
  }
}

const Zone& Local() {
  std::lock_guard lk(localMu);
  return localZone();
}

void SetLocal(Zone z) {
  std::lock_guard lk(localMu);
  localZone() = std::move(z);
}

// The offset is looked up for t's own instant, so summer and winter times can differ.
Time InLocal(const Time& t) { return t.In(Local().At(t.unix).offset); }

}  // namespace base
