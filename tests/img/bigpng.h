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

// bigPNG is a w × h 1-bit grey PNG, white with a black row every 64 rows and a black column
// every 64 columns, so that it is not blank. Rows are deflated one at a time: making it holds
// no more than a row and the output.
inline std::string bigPNG(int w, int h) {
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  putBE32(ihdr, uint32_t(w));
  putBE32(ihdr, uint32_t(h));
  ihdr += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, deflate, no filter, no lace
  pngChunk(out, "IHDR", ihdr);

  const size_t rowBytes = (size_t(w) + 7) / 8;
  std::vector<uint8_t> white(rowBytes + 1, 0xFF), black(rowBytes + 1, 0x00);
  white[0] = black[0] = 0;  // filter: none
  for (size_t x = 0; x < size_t(w); x += 64) white[1 + x / 8] &= uint8_t(~(0x80 >> (x % 8)));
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
  for (int y = 0; y < h; y++) {
    const auto& row = y % 64 == 0 ? black : white;
    pump(row.data(), row.size(), Z_NO_FLUSH);
  }
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  pngChunk(out, "IDAT", idat);
  pngChunk(out, "IEND", "");
  return out;
}

}  // namespace imgtest
