// The brief's records as "brief.json" holds them: read whatever the file says, and what is read
// is written and read back unchanged.
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>

#include "article/block.h"
#include "base/json.h"
#include "rank/story.h"
#include "releases/release.h"

namespace {

template <typename T>
void roundTrip(const T& v) {
  // JSON has no infinite numbers: a score too large to read is written as null.
  if constexpr (std::is_same_v<T, rank::Story>) {
    if (!std::isfinite(v.Score)) return;
  }
  base::OrderedJson out = v;
  base::Json back = base::Json::parse(
      out.dump(-1, ' ', false, base::Json::error_handler_t::replace), nullptr, false);
  if (back.is_discarded() || back.get<T>() != v) __builtin_trap();
}

template <typename T>
void readAll(const base::Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return;
  for (const auto& e : *it) {
    T v = e.get<T>();
    roundTrip(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::Json j = base::Json::parse(data, data + size, nullptr, false);
  if (j.is_discarded()) return 0;
  if (j.is_object()) {
    readAll<rank::Story>(j, "Stories");
    readAll<releases::Release>(j, "Releases");
    readAll<article::Block>(j, "Body");
  } else if (j.is_array()) {
    for (const auto& e : j) {
      (void)e.get<rank::Story>();
      (void)e.get<releases::Release>();
      (void)e.get<article::Block>();
    }
  }
  return 0;
}
