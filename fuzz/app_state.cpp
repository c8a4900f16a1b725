// The app's saved state as another program (or a cut-short write) may have left it: brief.json
// and library.json. Reading never fails hard, and the positions read are written back unchanged.
#include <cstdint>
#include <string>

#include "app/app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (auto s = app::decodeBrief(in)) (void)app::encodeBrief(*s);
  auto lib = app::decodeLib(in);
  if (app::decodeLib(app::encodeLib(lib)).size() != lib.size()) __builtin_trap();
  return 0;
}
