// Header sniffing: format and size from the first bytes, without decoding.
#include <cstdint>

#include "img/codec.h"
#include "img/decoders.h"

namespace img {
namespace {

// The four readers check no bounds, so each caller compares n with its highest offset first.
uint32_t be16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const unsigned char* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le24(const unsigned char* p) { return uint32_t(p[2]) << 16 | le16(p); }

bool isSOF(unsigned m) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// Walks the marker segments until a frame header gives the size. It starts at 2, past the
// start-of-image marker that Sniff has matched, and fails when a segment does not begin with 0xFF.
base::Result<Header> sniffJPEG(const unsigned char* d, size_t n) {
  size_t i = 2;
  for (;;) {
    // Markers may be preceded by any number of 0xFF fill bytes.
    if (i >= n || d[i] != 0xFF) return base::Fail(detail::unreadable());
    while (i < n && d[i] == 0xFF) i++;
    if (i >= n) return base::Fail(detail::unreadable());
    unsigned m = d[i++];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    // A second start of image, its end or the start of scan data before a frame header means no
    // size is coming.
    if (m == 0xD8 || m == 0xD9 || m == 0xDA) return base::Fail(detail::unreadable());
    if (i + 2 > n) return base::Fail(detail::unreadable());
    // The length counts its own two bytes, so less than 2 is invalid, and adding it to i lands on
    // the next marker: a length of 16 read at 4 leads to 20.
    size_t len = be16(d + i);
    if (len < 2) return base::Fail(detail::unreadable());
    if (isSOF(m)) {
      // Seven bytes cover the length (2), precision (1), height (2) and width (2); height comes
      // first.
      if (len < 7 || i + 7 > n) return base::Fail(detail::unreadable());
      return Header{Format::JPEG, int(be16(d + i + 5)), int(be16(d + i + 3))};
    }
    // This may pass n; the check at the top of the loop catches it before the next read.
    i += len;
  }
}

base::Result<Header> sniffPNG(const unsigned char* d, size_t n) {
  // Signature, then the IHDR chunk: length 13, type, width, height.
  if (n < 24 || be32(d + 8) != 13 || std::string_view((const char*)d + 12, 4) != "IHDR")
    return base::Fail(detail::unreadable());
  uint32_t w = be32(d + 16), h = be32(d + 20);
  if (w > INT32_MAX || h > INT32_MAX) return base::Fail(detail::unreadable());
  // Four channels of 16 bits, the widest PNG pixel, stay assumed when depth and colour type are
  // cut off or invalid, so that RawBytes then errs high.
  int bits = 64;
  if (n >= 26) {
    // Channels by colour type: grey, -, RGB, palette, grey and alpha, -, RGBA.
    static constexpr int channels[] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned depth = d[24], type = d[25];
    if (type < 7 && channels[type] > 0 && depth >= 1 && depth <= 16) {
      bits = channels[type] * int(depth);
    }
  }
  return Header{Format::PNG, int(w), int(h), bits};
}

base::Result<Header> sniffGIF(const unsigned char* d, size_t n) {
  if (n < 10) return base::Fail(detail::unreadable());
  return Header{Format::GIF, int(le16(d + 6)), int(le16(d + 8))};
}

base::Result<Header> sniffWebP(const unsigned char* d, size_t n) {
  if (n < 16) return base::Fail(detail::unreadable());
  std::string_view tag((const char*)d + 12, 4);
  const unsigned char* c = d + 20;  // chunk payload
  if (tag == "VP8 ") {
    // Frame tag (3 bytes), start code 9d 01 2a, then 14-bit width and height.
    if (n < 30 || c[3] != 0x9D || c[4] != 0x01 || c[5] != 0x2A)
      return base::Fail(detail::unreadable());
    return Header{Format::WebP, int(le16(c + 6) & 0x3FFF), int(le16(c + 8) & 0x3FFF)};
  }
  if (tag == "VP8L") {
    if (n < 25 || c[0] != 0x2F) return base::Fail(detail::unreadable());
    // Both sizes are stored less one in 14 bits each, width lowest: bits of 0x3FFF give 16384 by
    // 1.
    uint32_t bits = le16(c + 1) | le16(c + 3) << 16;
    return Header{Format::WebP, int((bits & 0x3FFF) + 1), int(((bits >> 14) & 0x3FFF) + 1)};
  }
  if (tag == "VP8X") {
    if (n < 30) return base::Fail(detail::unreadable());
    return Header{Format::WebP, int(le24(c + 4) + 1), int(le24(c + 7) + 1)};
  }
  return base::Fail(detail::unreadable());
}

}  // namespace

namespace detail {

base::Error unreadable() { return base::Error{"not a readable picture"}; }
base::Error unreadable(std::string_view why) {
  return base::Error{"not a readable picture: " + std::string(why)};
}

}  // namespace detail

int64_t RawBytes(const Header& h) {
  if (h.w <= 0 || h.h <= 0) return 0;
  if (h.format != Format::PNG) return int64_t(h.w) * h.h * 4;
  // A PNG row is one filter byte, then packed pixels rounded up to a whole byte: 10 pixels of 1
  // bit take 1 + 17 / 8 = 3 bytes.
  return int64_t(h.h) * (1 + (int64_t(h.w) * h.bits + 7) / 8);
}

base::Result<Header> Sniff(std::string_view data) {
  auto* d = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
  base::Result<Header> h = base::Fail(detail::unreadable());
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) {
    h = sniffJPEG(d, n);
  } else if (n >= 8 && data.substr(0, 8) == "\x89PNG\r\n\x1a\n") {
    h = sniffPNG(d, n);
  } else if (n >= 6 && (data.substr(0, 6) == "GIF87a" || data.substr(0, 6) == "GIF89a")) {
    h = sniffGIF(d, n);
  } else if (n >= 12 && data.substr(0, 4) == "RIFF" && data.substr(8, 4) == "WEBP") {
    h = sniffWebP(d, n);
  }
  // The format readers can return a zero size, such as a JPEG height of 0, so it is refused here
  // for all of them.
  if (h && (h->w <= 0 || h->h <= 0)) return base::Fail(detail::unreadable());
  return h;
}

}  // namespace img
