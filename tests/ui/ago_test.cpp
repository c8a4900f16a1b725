/*
 * Checks the wording of Ago on both sides of each change of unit, from "just now" up to whole
 * days.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ui/renderer.h"

namespace ui {
namespace {

// Units are cut down, not rounded: 400 hours are 16.67 days and read "16d ago".
TEST(Ago, Boundaries) {
  struct Case {
    int64_t seconds;
    const char* want;
  };
  constexpr int64_t m = 60, h = 3600;
  const std::vector<Case> table = {
      {-5 * h, "just now"},
      {0, "just now"},
      {119, "just now"},
      {120, "2 min ago"},
      {3599, "59 min ago"},
      {h, "1h ago"},
      {23 * h + 59 * m, "23h ago"},
      {24 * h, "yesterday"},
      {47 * h + 59 * m, "yesterday"},
      {48 * h, "2d ago"},
      {71 * h + 59 * m, "2d ago"},
      {400 * h, "16d ago"},
  };
  const base::Time now = base::FromUnix(1700000000, 0, 3600);
  for (const Case& c : table) {
    // Ages are subtracted from now, so the negative entry is a time five hours ahead.
    EXPECT_EQ(Ago(now.Add(std::chrono::seconds(-c.seconds)), now), c.want) << c.seconds;
  }
  // Truncated, never rounded: 119.9 s is still under two minutes.
  EXPECT_EQ(Ago(now.Add(std::chrono::milliseconds(-119900)), now), "just now");
}

}  // namespace
}  // namespace ui
