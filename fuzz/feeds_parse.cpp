// Feed bodies as the web serves them: plain or compressed, in any encoding they declare.
#include <cstdint>
#include <string>

#include "feeds/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto items = feeds::Parse(body, "fuzz");
  if (items) {
    for (const feeds::Item& it : *items) {
      if (it.Title.empty() || !it.Link.starts_with("http")) __builtin_trap();
    }
  }
  return 0;
}
