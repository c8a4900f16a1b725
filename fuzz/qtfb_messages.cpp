// Messages from the launcher's socket, 32 bytes at a time as the receive task reads them.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "qtfb/qtfb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qtfb::Client c;  // not connected: nothing is sent, nothing is mapped
  for (size_t at = 0; at < size; at += 32) {
    uint8_t msg[32] = {};
    std::memcpy(msg, data + at, std::min<size_t>(32, size - at));
    if (!c.handle(msg)) break;
  }
  while (c.Input.Take()) {
  }
  while (auto o = c.Rotation.Take()) {
    if (*o < 0 || *o > 3) __builtin_trap();
  }
  return 0;
}
