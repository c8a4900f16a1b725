// Publication dates as feeds write them: RFC 1123 and RFC 822 with numeric or named zones, RFC
// 3339, and the common loose variants.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "base/utf8.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

// One step of a date layout. parseLayout matches each step against the front of the remaining text
// and removes what it matched.
enum Tok : uint8_t {
  kWeekday,     // "Mon"
  kComma,       // ","
  kSpace,       // one or more spaces
  kDay2,        // "02"
  kDay,         // "2" or "02"
  kMonth,       // "Jan"
  kYear4,       // "2006"
  kYear2,       // "06"
  kHourMin,     // "15:04"
  kSeconds,     // ":05", optionally with a fraction
  kOptSeconds,  // as kSeconds, or nothing
  kNumZone,     // "-0700"
  kNameZone,    // "MST", "UTC", "GMT+2"
  kISODate,     // "2006-01-02"
  kT,           // "T"
  kISOZone,     // "Z" or "-07:00"
};

using Layout = std::vector<Tok>;

// Tried from first to last, and the first layout that fits the entire text wins. Built once, on
// first use.
const std::vector<Layout>& dateLayouts() {
  static const std::vector<Layout> layouts = {
      Layout{kWeekday, kComma, kSpace, kDay2, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSeconds, kSpace, kNumZone},
      Layout{kWeekday, kComma, kSpace, kDay2, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSeconds, kSpace, kNameZone},
      Layout{kDay2, kSpace, kMonth, kSpace, kYear2, kSpace, kHourMin, kSpace, kNumZone},
      Layout{kDay2, kSpace, kMonth, kSpace, kYear2, kSpace, kHourMin, kSpace, kNameZone},
      Layout{kISODate, kT, kHourMin, kSeconds, kISOZone},
      Layout{kWeekday, kComma, kSpace, kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSeconds, kSpace, kNumZone},
      Layout{kWeekday, kComma, kSpace, kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSeconds, kSpace, kNameZone},
      Layout{kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin, kSeconds, kSpace, kNumZone},
      Layout{kISODate, kT, kHourMin, kSeconds},
      Layout{kISODate, kSpace, kHourMin, kSeconds},
      // Looser forms real feeds send: no seconds, no weekday, a zone after a space, a date alone.
      Layout{kWeekday, kComma, kSpace, kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSpace, kNumZone},
      Layout{kWeekday, kComma, kSpace, kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin,
             kSpace, kNameZone},
      Layout{kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin, kOptSeconds, kSpace, kNumZone},
      Layout{kDay, kSpace, kMonth, kSpace, kYear4, kSpace, kHourMin, kOptSeconds, kSpace,
             kNameZone},
      Layout{kISODate, kT, kHourMin, kISOZone},
      Layout{kISODate, kT, kHourMin, kOptSeconds, kSpace, kNameZone},
      Layout{kISODate, kSpace, kHourMin, kOptSeconds, kSpace, kNameZone},
      Layout{kISODate, kSpace, kHourMin, kOptSeconds, kISOZone},
      Layout{kISODate},
  };
  return layouts;
}

// The position gives the value: parseLayout adds 1 for the month. Names are lower case because
// word lowers its input before comparing.
constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr std::string_view kWeekdays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};

bool digit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// number reads exactly n digits, or 1 to n when loose.
bool number(std::string_view& s, int n, bool loose, int& v) {
  int k = 0;
  v = 0;
  while (k < n && digit(s, k)) v = v * 10 + (s[k++] - '0');
  // With n = 2, "7 " fails when strict and gives 7 when loose. On failure s is untouched, but v
  // may have changed.
  if (k == n || (loose && k > 0)) {
    s.remove_prefix(k);
    return true;
  }
  return false;
}

// Compares three letters without regard to case and removes just those. "Monday" therefore matches
// as "mon" and leaves "day", which the comma step then refuses.
bool word(std::string_view& s, const std::string_view* names, int count, int& v) {
  if (s.size() < 3) return false;
  for (int k = 0; k < count; k++) {
    bool same = true;
    for (int j = 0; j < 3; j++) {
      char c = s[j];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = same && c == names[k][j];
    }
    if (same) {
      v = k;
      s.remove_prefix(3);
      return true;
    }
  }
  return false;
}

// 2000 is a leap year, 1900 is not.
bool leapYear(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// month must be 1 to 12, as it indexes the table.
int daysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// militaryZone tells whether s is exactly one military zone letter (every capital but "J").
bool militaryZone(std::string_view s) {
  return s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z' && s[0] != 'J';
}

// militaryOffset is a zone letter's true offset: "A" to "I" and "K" to "M" east of Greenwich,
// "N" to "Y" west of it, "Z" Greenwich itself.
int32_t militaryOffset(char c) {
  if (c == 'Z') return 0;
  if (c >= 'A' && c <= 'I') return (c - 'A' + 1) * 3600;
  // "J" is skipped, so "I" is 9 hours and "K" is 10. The caller must have ruled "J" out with
  // militaryZone, or it would fall through to the western branch.
  if (c >= 'K' && c <= 'M') return (c - 'K' + 10) * 3600;
  return -(c - 'N' + 1) * 3600;
}

// North American abbreviations are common enough in feeds to be known whatever the local zone.
struct NamedOffset {
  std::string_view name;
  int32_t hours;
};
constexpr NamedOffset kAmericanZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                          {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};

// zoneName measures a zone abbreviation at the start of s: three to five capitals (four or five
// ending in "T", or "WITA"), "ChST", "MeST", or "GMT" with an optional signed hour.
size_t zoneName(std::string_view s) {
  // A single letter counts only when it is all that remains of the text.
  if (militaryZone(s)) return 1;
  if (s.size() < 3) return 0;
  if (s.starts_with("ChST") || s.starts_with("MeST")) return 4;
  if (s.starts_with("GMT")) {
    size_t n = 3;
    if (n < s.size() && (s[n] == '+' || s[n] == '-')) {
      size_t k = n + 1;
      int v = 0;
      while (digit(s, k) && v <= 23) v = v * 10 + (s[k++] - '0');
      // "GMT+2" measures 5. In "GMT+24" the hour is too large, so only "GMT" is measured and the
      // leftover "+24" makes the layout fail. Stopping once v passes 23 also keeps long digit runs
      // from overflowing.
      if (k > n + 1 && v <= 23) n = k;
    }
    return n;
  }
  // Counting goes up to six so that a longer run of capitals is refused instead of being cut to a
  // five-letter name.
  size_t upper = 0;
  while (upper < 6 && upper < s.size() && s[upper] >= 'A' && s[upper] <= 'Z') upper++;
  if (upper == 3) return 3;
  if (upper == 4 && (s[3] == 'T' || s.substr(0, 4) == "WITA")) return 4;
  if (upper == 5 && s[4] == 'T') return 5;
  return 0;
}

// zoneOffset resolves an abbreviation: the local zone's offset when the local zone used that
// abbreviation at that date, else a military letter's or a North American zone's own offset,
// else zero (a "GMT+h" form gives its own hours).
int32_t zoneOffset(std::string_view name, int64_t wallAsUTC) {
  const base::Zone& local = base::Local();
  // Half a year either way reaches the other side of a daylight saving change.
  constexpr int64_t kHalfYear = 182LL * 86400;
  // The wall time read as UTC is only near the true instant, so each probe merely proposes an
  // offset.
  for (int64_t probe : {wallAsUTC, wallAsUTC - kHalfYear, wallAsUTC + kHalfYear}) {
    base::ZoneInfo cand = local.At(probe);
    if (cand.abbrev != name) continue;
    // The proposed offset gives the real instant, where the abbreviation must still hold. With New
    // York as the local zone, "EST" on a July date is proposed by the winter probe but refused
    // here, as July has "EDT"; the table below then gives -5 hours.
    base::ZoneInfo then = local.At(wallAsUTC - cand.offset);
    if (then.abbrev == name) return then.offset;
  }
  if (militaryZone(name)) return militaryOffset(name[0]);
  for (const NamedOffset& z : kAmericanZones) {
    if (z.name == name) return z.hours * 3600;
  }
  // Plain "GMT" skips this and ends at zero. "GMT-3" gives -10800; zoneName has already made sure
  // that digits follow the sign.
  if (name.size() > 3 && name.starts_with("GMT")) {
    int sign = name[3] == '-' ? -1 : 1;
    int hours = 0;
    for (char c : name.substr(4)) hours = hours * 10 + (c - '0');
    return sign * hours * 3600;
  }
  return 0;
}

// Takes s by value, so a failed layout leaves the caller's text whole for the next one. A layout
// without a zone keeps offset 0.
std::optional<base::Time> parseLayout(std::string_view s, const Layout& layout) {
  base::Civil c;
  int v = 0;
  int32_t offset = 0;
  std::string_view zone;
  bool named = false;
  for (Tok t : layout) {
    switch (t) {
      case kWeekday:
        // The weekday must be a known name, but it is not compared with the date.
        if (!word(s, kWeekdays, 7, v)) return std::nullopt;
        break;
      case kComma:
        if (s.empty() || s[0] != ',') return std::nullopt;
        s.remove_prefix(1);
        break;
      case kSpace:
        if (s.empty() || s[0] != ' ') return std::nullopt;
        while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
        break;
      case kDay2:
      case kDay:
        if (!number(s, 2, t == kDay, c.day)) return std::nullopt;
        break;
      case kMonth:
        if (!word(s, kMonths, 12, v)) return std::nullopt;
        c.month = v + 1;
        break;
      case kYear4:
        if (!number(s, 4, false, v)) return std::nullopt;
        c.year = v;
        break;
      case kYear2:
        if (!number(s, 2, false, v)) return std::nullopt;
        // 69 to 99 mean 1969 to 1999, and 00 to 68 mean 2000 to 2068.
        c.year = v >= 69 ? 1900 + v : 2000 + v;
        break;
      case kHourMin:
        if (!number(s, 2, true, c.hour) || s.empty() || s[0] != ':') return std::nullopt;
        s.remove_prefix(1);
        if (!number(s, 2, false, c.minute)) return std::nullopt;
        break;
      case kOptSeconds:
        // Leaves the switch with nothing consumed, so the next step sees the same text.
        if (s.empty() || s[0] != ':') break;
        [[fallthrough]];
      case kSeconds:
        if (s.empty() || s[0] != ':') return std::nullopt;
        s.remove_prefix(1);
        if (!number(s, 2, false, c.second)) return std::nullopt;
        // The separator is consumed only when a digit follows it.
        if (s.size() >= 2 && (s[0] == '.' || s[0] == ',') && digit(s, 1)) {
          size_t k = 1;
          int32_t ns = 0;
          int scale = 0;
          for (; digit(s, k); k++) {
            // Digits past the ninth are consumed but ignored, which keeps ns within 32 bits.
            if (scale < 9) {
              ns = ns * 10 + (s[k] - '0');
              scale++;
            }
          }
          // Scales to nanoseconds: ".25" reads as 25 with scale 2, and seven more zeros make
          // 250000000.
          for (; scale < 9; scale++) ns *= 10;
          c.nsec = ns;
          s.remove_prefix(k);
        }
        break;
      case kNumZone: {
        if (s.size() < 5 || (s[0] != '+' && s[0] != '-')) return std::nullopt;
        int sign = s[0] == '-' ? -1 : 1;
        s.remove_prefix(1);
        int hh = 0, mm = 0;
        if (!number(s, 2, false, hh) || !number(s, 2, false, mm)) return std::nullopt;
        if (!base::ValidOffset(hh, mm)) return std::nullopt;
        // "-0330" gives -(3 * 3600 + 30 * 60) = -12600 seconds.
        offset = sign * (hh * 3600 + mm * 60);
        break;
      }
      case kISOZone: {
        if (!s.empty() && s[0] == 'Z') {
          s.remove_prefix(1);
          break;
        }
        // The length test must come first, since s[3] is read here and six characters are removed
        // below.
        if (s.size() < 6 || (s[0] != '+' && s[0] != '-') || s[3] != ':') return std::nullopt;
        int sign = s[0] == '-' ? -1 : 1;
        std::string_view hs = s.substr(1, 2), ms = s.substr(4, 2);
        int hh = 0, mm = 0;
        if (!number(hs, 2, false, hh) || !number(ms, 2, false, mm)) return std::nullopt;
        if (!base::ValidOffset(hh, mm)) return std::nullopt;
        offset = sign * (hh * 3600 + mm * 60);
        s.remove_prefix(6);
        break;
      }
      case kNameZone:
        // Taken before zoneName, which would also accept these three capitals; this way the offset
        // stays 0 without a look at the local zone.
        if (s.starts_with("UTC")) {
          s.remove_prefix(3);
          break;
        }
        if (size_t n = zoneName(s); n > 0) {
          // Only noted here: the offset can depend on the date, so it is resolved once all fields
          // are read and checked.
          zone = s.substr(0, n);
          named = true;
          s.remove_prefix(n);
          break;
        }
        return std::nullopt;
      case kISODate: {
        int y = 0;
        if (!number(s, 4, false, y) || s.empty() || s[0] != '-') return std::nullopt;
        s.remove_prefix(1);
        if (!number(s, 2, false, c.month) || s.empty() || s[0] != '-') return std::nullopt;
        s.remove_prefix(1);
        if (!number(s, 2, false, c.day)) return std::nullopt;
        c.year = y;
        break;
      }
      case kT:
        if (s.empty() || s[0] != 'T') return std::nullopt;
        s.remove_prefix(1);
        break;
    }
  }
  // Leftover text refuses the layout. Without this, the date-only layout would accept any text
  // that starts with a date and drop its time.
  if (!s.empty()) return std::nullopt;
  // The month is tested before daysIn uses it as an index. 29 Feb passes in 2024 and fails in
  // 2023; a leap second written as 60 is refused.
  if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > daysIn(c.month, c.year) || c.hour > 23 ||
      c.minute > 59 || c.second > 59) {
    return std::nullopt;
  }
  // Offset 0 yields the wall time as if it were UTC, which is what zoneOffset expects.
  if (named) offset = zoneOffset(zone, base::FromCivil(c, 0).unix);
  return base::FromCivil(c, offset);
}

}  // namespace

// Surrounding white space is ignored; blank text, or text that fits no layout, gives nullopt.
std::optional<base::Time> parseTime(std::string_view text) {
  std::string_view s = base::TrimSpace(text);
  if (s.empty()) return std::nullopt;
  for (const Layout& layout : dateLayouts()) {
    if (auto t = parseLayout(s, layout)) return t;
  }
  return std::nullopt;
}

}  // namespace feeds
