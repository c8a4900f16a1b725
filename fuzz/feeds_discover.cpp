// Pages read for announced feeds and headline links.
#include <cstdint>
#include <string>

#include "feeds/discover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string page(reinterpret_cast<const char*>(data), size);
  (void)feeds::isFeed(page);
  auto doc = feeds::parseHTML(page);
  if (!doc) return 0;
  // Gives relative links something to resolve against, which is why the headline links below can
  // be required to start with "http".
  const std::string base = "https://www.example.com/news/today.html";
  for (const std::string& feed : feeds::advertised((*doc)->document, base)) {
    if (feed.empty()) __builtin_trap();
  }
  auto items = feeds::Headlines((*doc)->document, base, "fuzz");
  // Headlines promises at most 20 items, however many links the page holds.
  if (items.size() > 20) __builtin_trap();
  for (const feeds::Item& it : items) {
    if (it.Title.empty() || !it.Link.starts_with("http")) __builtin_trap();
  }
  return 0;
}
