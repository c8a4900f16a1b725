// Time values that keep the zone offset they were read or made with, as news dates do.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

using Duration = std::chrono::nanoseconds;

// Civil is a calendar date and wall-clock time at some zone offset.
struct Civil {
  int64_t year = 1;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
  int32_t nsec = 0;
  int weekday = 1;  // 0 = Sunday; filled by ToCivil
};

// Time is an instant plus the zone offset (seconds east of UTC) it is shown in. The default value
// is the zero time, 0001-01-01T00:00:00Z, which stands for "unset".
struct Time {
  int64_t unix = kZeroUnix;  // seconds since 1970-01-01T00:00:00Z
  int32_t nsec = 0;          // 0..999999999
  int32_t offset = 0;        // seconds east of UTC

  static constexpr int64_t kZeroUnix = -62135596800;

  bool IsZero() const { return unix == kZeroUnix && nsec == 0; }
  // Comparisons and arithmetic look at the instant only, never at the offset.
  bool Before(const Time& o) const { return unix < o.unix || (unix == o.unix && nsec < o.nsec); }
  bool After(const Time& o) const { return o.Before(*this); }
  bool Equal(const Time& o) const { return unix == o.unix && nsec == o.nsec; }
  Time Add(Duration d) const;
  Duration Sub(const Time& o) const;
  // In returns the same instant shown at another offset.
  Time In(int32_t off) const {
    Time t = *this;
    t.offset = off;
    return t;
  }
  Time UTC() const { return In(0); }
  int64_t UnixNano() const { return unix * 1000000000 + nsec; }
};

// Identical instant and offset.
inline bool operator==(const Time& a, const Time& b) {
  return a.unix == b.unix && a.nsec == b.nsec && a.offset == b.offset;
}

Time Now();
Time FromUnix(int64_t sec, int32_t nsec = 0, int32_t offset = 0);
// FromCivil reads c as wall-clock time at offset; out-of-range fields are normalised.
Time FromCivil(const Civil& c, int32_t offset);
// ToCivil gives the wall-clock reading of t at its own offset.
Civil ToCivil(const Time& t);

// ValidOffset tells whether a zone offset of hours and minutes can be written and read back as
// RFC 3339: hours 0..23, minutes 0..59.
constexpr bool ValidOffset(int64_t hours, int64_t minutes) {
  return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59;
}

// FormatRFC3339 writes "2006-01-02T15:04:05.999999999Z07:00": fraction digits only as needed,
// "Z" for a zero offset. An offset that ±hh:mm cannot express (beyond 23:59, or with seconds) is
// written as the same instant in UTC, so that the text always reads back.
std::string FormatRFC3339(const Time& t);
// ParseRFC3339 reads that form (any number of fraction digits up to nine, "Z" or ±hh:mm).
std::optional<Time> ParseRFC3339(std::string_view s);

// Zone is a named time zone of the system database.
struct ZoneInfo {
  int32_t offset = 0;
  std::string abbrev;
};
class Zone {
 public:
  Zone() = default;  // UTC
  const std::string& Name() const { return name_; }
  // At gives the offset and abbreviation in force at the instant unix.
  ZoneInfo At(int64_t unix) const;

 private:
  friend Result<Zone> LoadZone(std::string_view name);
  std::string name_ = "UTC";
  const void* tz_ = nullptr;  // date::time_zone, owned by the library's database
};

// LoadZone finds a zone by IANA name ("Europe/Berlin", "UTC", "Local" for the system zone).
Result<Zone> LoadZone(std::string_view name);
// The process-wide local zone, UTC until SetLocal; set once at start-up.
const Zone& Local();
void SetLocal(Zone z);
// InLocal shows t at the local zone's offset for that instant.
Time InLocal(const Time& t);

}  // namespace base
