// Article pages reduced to blocks.
#include <cstdint>
#include <string>

#include "article/article.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string page(reinterpret_cast<const char*>(data), size);
  auto blocks = article::Extract(page, "https://news.example.com/a/story.html");
  if (!blocks) return 0;
  for (const article::Block& b : *blocks) {
    // Relative picture addresses must come out resolved against the page address.
    if (!b.Image.empty() && !b.Image.starts_with("http://") && !b.Image.starts_with("https://"))
      __builtin_trap();
    // A block without a picture must carry 1 to 4000 bytes of text; the text beside a picture is
    // not checked.
    if (b.Image.empty() && (b.Text.empty() || b.Text.size() > 4000)) __builtin_trap();
  }
  return 0;
}
