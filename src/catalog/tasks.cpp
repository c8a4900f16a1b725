// Bounded fan-out of short tasks.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <system_error>
#include <thread>
#include <vector>

#include "catalog/internal.h"

namespace catalog::detail {

void Parallel(int64_t n, int workers, const std::function<void(int64_t)>& task,
              const std::function<bool()>& stop) {
  if (n <= 0) return;
  std::atomic<int64_t> next{0};
  // The shared counter gives each index to one worker. stop is asked before an index is claimed,
  // so a claimed index still runs.
  auto work = [&] {
    while (!(stop && stop())) {
      int64_t i = next.fetch_add(1);
      if (i >= n) return;
      task(i);
    }
  };
  std::vector<std::thread> ts;
  int64_t want = std::min<int64_t>(std::max(workers, 1), n);
  for (int64_t k = 0; k < want; k++) {
    try {
      ts.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  // Reached with no thread started. If some started before creation failed, those share all the
  // indices and the caller only waits.
  if (ts.empty()) work();
  for (auto& t : ts) t.join();
}

int64_t Atoi(std::string_view s) {
  bool plus = !s.empty() && s[0] == '+';
  if (plus) s.remove_prefix(1);
  // from_chars reads a minus itself but no plus, so "+-5" would pass as -5 once the plus is
  // stripped.
  if (s.empty() || (plus && s[0] == '-')) return 0;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

}  // namespace catalog::detail
