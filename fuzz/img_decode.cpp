// Pictures from the web and from books, recognised by their first bytes: a picture either fails
// with the one error text or decodes within the decoded-pixel budget, no larger than its header
// gives, whole or reduced (by a factor that averages blocks, or samples an interlaced PNG).
#include <cstdint>
#include <string>

#include "img/codec.h"

namespace {

void check(const base::Result<img::RGBA>& p, const base::Result<img::Header>& h) {
  if (!p) {
    if (!p.error().msg.starts_with("not a readable picture")) __builtin_trap();
    return;
  }
  if (!h || p->W() <= 0 || p->H() <= 0 || p->W() > h->w || p->H() > h->h) __builtin_trap();
  if (int64_t(p->W()) * p->H() > img::kMaxDecodedPixels) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto h = img::Sniff(in);
  check(img::Decode(in), h);
  check(img::DecodeAtLeast(in, 64, 64), h);
  check(img::DecodeAtLeast(in, 7, 5), h);
  return 0;
}
