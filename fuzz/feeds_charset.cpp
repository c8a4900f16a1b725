// Feed bodies in a legacy encoding their XML declaration names: the first byte chooses the
// declaration put in front of the rest.
#include <cstdint>
#include <string>

#include "feeds/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const declarations[] = {
      "",
      "<?xml version=\"1.0\" encoding=\"windows-1252\"?>",
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
      "<?xml version=\"1.0\" encoding=\"shift_jis\"?>",
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>",
      "<?xml version=\"1.0\" encoding=\"utf-16\"?>",
      "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>",
  };
  std::string body = declarations[data[0] % std::size(declarations)];
  body.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto items = feeds::Parse(body, "fuzz");
  if (items) {
    for (const feeds::Item& it : *items) {
      if (it.Title.empty() || !it.Link.starts_with("http")) __builtin_trap();
    }
  }
  return 0;
}
