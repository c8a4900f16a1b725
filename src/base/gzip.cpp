#include "base/gzip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace base {

std::optional<std::string> Gunzip(std::string_view in, size_t limit) {
  if (in.size() < 2 || static_cast<unsigned char>(in[0]) != 0x1F ||
      static_cast<unsigned char>(in[1]) != 0x8B) {
    return std::nullopt;
  }
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  while (out.size() < limit) {
    size_t used = out.size();
    size_t chunk = std::min<size_t>(std::max<size_t>(in.size() * 4, 64 * 1024), limit - used);
    out.resize(used + chunk);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
    zs.avail_out = static_cast<uInt>(chunk);
    int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(used + chunk - zs.avail_out);
    if (rc == Z_STREAM_END) {
      // Another member may follow.
      if (zs.avail_in == 0 || inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;  // damaged: keep what came out
  }
  inflateEnd(&zs);
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace base
