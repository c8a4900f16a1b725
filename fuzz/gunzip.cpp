// Compressed bodies: never more output than the limit, in time proportional to what comes out.
#include <cstdint>
#include <string>

#include "base/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (size_t limit : {size_t(1) << 16, size_t(100)}) {
    auto out = base::Gunzip(in, limit);
    if (out && (out->empty() || out->size() > limit)) __builtin_trap();
  }
  return 0;
}
