/*
 * Words the time elapsed between two moments as a short English label, in coarser units as the gap
 * grows.
 */
#include <string>

#include "ui/renderer.h"

namespace ui {

std::string Ago(const base::Time& then, const base::Time& now) {
  using namespace std::chrono;
  const base::Duration d = now.Sub(then);
  if (d < minutes(2)) return "just now";
  if (d < hours(1)) return std::to_string(duration_cast<minutes>(d).count()) + " min ago";
  const int64_t h = duration_cast<hours>(d).count();
  if (d < hours(24)) return std::to_string(h) + "h ago";
  // Elapsed hours decide, not calendar days: 47 hours is yesterday, 50 gives 2d.
  if (d < hours(48)) return "yesterday";
  return std::to_string(h / 24) + "d ago";
}

}  // namespace ui
