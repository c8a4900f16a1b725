#include "base/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace base {

std::optional<std::string> Gunzip(std::string_view in, size_t limit) {
  if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x1F ||
      static_cast<unsigned char>(in[1]) != 0x8B) {
    return std::nullopt;
  }
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  // Inflating into one small buffer and appending what came out keeps the work proportional to
  // the input and the output: a body of many empty members costs no more than its size.
  unsigned char buf[64 * 1024];
  std::string out;
  auto* next = reinterpret_cast<const Bytef*>(in.data());
  size_t left = in.size();
  while (out.size() < limit) {
    if (zs.avail_in == 0) {
      if (left == 0) break;
      zs.next_in = const_cast<Bytef*>(next);
      zs.avail_in = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
      next += zs.avail_in;
      left -= zs.avail_in;
    }
    zs.next_out = buf;
    zs.avail_out = static_cast<uInt>(std::min(sizeof buf, limit - out.size()));
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(zs.next_out - buf));
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      if ((zs.avail_in == 0 && left == 0) || inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && left == 0) break;  // cut short
    if (rc != Z_OK) break;                                          // damaged: keep what came out
  }
  inflateEnd(&zs);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace base
