// Huge pictures that cost almost nothing to make or store: a 1-bit grey PNG of mostly white rows
// deflates about a thousand to one, so a page of 7000 × 8500 pixels is a few tens of KiB.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace imgtest {

inline void putBE32(std::string& s, uint32_t v) {
  for (int k = 3; k >= 0; k--) s.push_back(char(v >> (8 * k)));
}

inline void pngChunk(std::string& out, const char* type, const std::string& data) {
  putBE32(out, uint32_t(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  putBE32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// bigInk tells the black pixels of bigPNG: every 64th row and every 64th column.
inline bool bigInk(int x, int y) { return x % 64 == 0 || y % 64 == 0; }

// bigPNG is a w × h 1-bit grey PNG, white with the black lines of bigInk, so that it is not
// blank; interlaced, its rows are stored in the seven passes of Adam7. Rows are deflated one at a
// time: making it holds no more than a row and the output.
inline std::string bigPNG(int w, int h, bool interlaced = false) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  putBE32(ihdr, uint32_t(w));
  putBE32(ihdr, uint32_t(h));
  ihdr += std::string("\x01\x00\x00\x00", 4);  // depth 1, grey, deflate, no filter
  ihdr.push_back(interlaced ? 1 : 0);
  pngChunk(out, "IHDR", ihdr);

  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  std::vector<uint8_t> buf(1 << 16);
  auto pump = [&](const uint8_t* in, size_t n, int flush) {
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = uInt(n);
    do {
      z.next_out = buf.data();
      z.avail_out = uInt(buf.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  // pack gives the pixels x0, x0 + dx, … of row y after a filter byte of 0 (none).
  auto pack = [&](int y, int x0, int dx) {
    std::vector<uint8_t> row(1, 0);
    int n = 0;
    for (int x = x0; x < w; x += dx, n++) {
      if (n % 8 == 0) row.push_back(0);
      if (!bigInk(x, y)) row.back() |= uint8_t(0x80 >> (n % 8));
    }
    return row;
  };
  if (interlaced) {
    static constexpr int x0[] = {0, 4, 0, 2, 0, 1, 0}, dx[] = {8, 8, 4, 4, 2, 2, 1};
    static constexpr int y0[] = {0, 0, 4, 0, 2, 0, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; pass++) {
      if (x0[pass] >= w) continue;  // an empty pass has no rows at all
      for (int y = y0[pass]; y < h; y += dy[pass]) {
        auto row = pack(y, x0[pass], dx[pass]);
        pump(row.data(), row.size(), Z_NO_FLUSH);
      }
    }
  } else {
    // Two kinds of row only, packed once.
    const auto black = pack(0, 0, 1), white = pack(1, 0, 1);
    for (int y = 0; y < h; y++) {
      const auto& r = y % 64 == 0 ? black : white;
      pump(r.data(), r.size(), Z_NO_FLUSH);
    }
  }
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  pngChunk(out, "IDAT", idat);
  pngChunk(out, "IEND", "");
  return out;
}

}  // namespace imgtest
