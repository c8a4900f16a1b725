// The JSON that web services send: the release list and series records, and the raw reader the
// catalog's shelves use. Nothing may crash or nest the reader past its limit.
#include <cstdint>
#include <string>

#include "base/rawjson.h"
#include "releases/client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)releases::Parse(in);
  (void)releases::ParseSeries(in);
  if (auto doc = base::ReadRawJson(in)) {
    (void)doc->Find("response.docs");
    (void)doc->Find("metadata.imagecount");
  }
  return 0;
}
