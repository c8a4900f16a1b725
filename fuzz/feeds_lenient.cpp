// The lenient pass must hand libxml2 well-formed XML whatever the body: read with the same options
// the feed reader uses, its output reads to the end without a fatal error.
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdint>
#include <string>

#include "feeds/raw.h"

namespace {

void quiet(void*, xmlErrorPtr) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (xmlInitParser(), true);
  (void)init;
  std::string body(reinterpret_cast<const char*>(data), size);
  feeds::Lenient doc = feeds::lenientXML(feeds::toUTF8(body));
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC |
                XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
  xmlTextReaderPtr r = xmlReaderForMemory(doc.xml.data(), static_cast<int>(doc.xml.size()), nullptr,
                                          "UTF-8", options);
  if (r == nullptr) __builtin_trap();
  xmlTextReaderSetStructuredErrorHandler(r, quiet, nullptr);
  int rc = 0;
  while ((rc = xmlTextReaderRead(r)) == 1) {
  }
  xmlFreeTextReader(r);
  if (rc != 0) {
    fprintf(stderr, "lenient output is not well-formed XML:\n%s\n", doc.xml.c_str());
    __builtin_trap();
  }
  return 0;
}
