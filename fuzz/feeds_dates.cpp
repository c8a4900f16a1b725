// Publication dates: whatever a feed writes, a date that is read can be saved as RFC 3339 and
// read back as the same instant.
#include <cstdint>
#include <string>

#include "base/time.h"
#include "feeds/raw.h"

namespace {

void roundTrip(const base::Time& t) {
  std::string text = base::FormatRFC3339(t);
  auto back = base::ParseRFC3339(text);
  if (!back || !back->Equal(t)) {
    fprintf(stderr, "%s does not read back\n", text.c_str());
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (auto t = feeds::parseTime(text)) roundTrip(*t);
  if (auto t = base::ParseRFC3339(text)) roundTrip(*t);
  return 0;
}
