/*
 * Checks that Sniff finds the format, width and height in a picture's leading bytes, and that it
 * refuses other input with one fixed message. Inputs come from the encoders and fixtures or are
 * spelled out byte by byte. RawBytes is then tested on the headers Sniff returns.
 */
#include <gtest/gtest.h>

#include "img/bigpng.h"
#include "img/codec.h"
#include "img/fixtures.h"

namespace {

using img::Format;

TEST(Sniff, ReadsFormatAndSizeOfEveryFormat) {
  img::RGBA p = imgtest::gradient(37, 21);
  img::RGBA translucent = imgtest::gradient(37, 21);
  translucent.Set(0, 0, {0, 0, 0, 0});
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"jpeg", *img::EncodeJPEG(p, 90)},
      {"png", *img::EncodePNG(p)},
      {"gif", imgtest::gif(37, 21, {{0, 0, 0}, {255, 255, 255}}, std::vector<uint8_t>(37 * 21))},
      {"webp lossy", imgtest::webpLossy(p, false)},                 // VP8
      {"webp lossless", imgtest::webpLossless(p)},                  // VP8L
      {"webp lossy alpha", imgtest::webpLossy(translucent, true)},  // VP8X
  };
  // Matched to cases by index, so both lists must keep the same order.
  Format want[] = {Format::JPEG, Format::PNG,  Format::GIF,
                   Format::WebP, Format::WebP, Format::WebP};
  for (size_t i = 0; i < std::size(cases); i++) {
    auto h = img::Sniff(cases[i].data);
    ASSERT_TRUE(h) << cases[i].name << ": " << h.error().msg;
    EXPECT_EQ(h->format, want[i]) << cases[i].name;
    EXPECT_EQ(h->w, 37) << cases[i].name;
    EXPECT_EQ(h->h, 21) << cases[i].name;
  }
}

// RawBytes bounds what the library reads of a page: a PNG by its own rows, others by 4 a pixel.
TEST(Sniff, RawBytesOfAPictureStoredWithoutCompression) {
  img::RGBA translucent = imgtest::gradient(37, 21);
  translucent.Set(0, 0, {0, 0, 0, 0});
  std::string rgba = *img::EncodePNG(translucent);
  // A PNG's bit depth is byte 24, after the signature (8), chunk length and type (8), width and
  // height (8). So cut ends just before it, and sixteen changes only that byte, leaving the
  // chunk's checksum stale. Each row counts one filter byte plus its pixels: 37 one-bit pixels
  // fill 5 bytes.
  std::string sixteen = rgba, cut = rgba.substr(0, 24);
  sixteen[24] = 16;
  struct Case {
    const char* name;
    std::string data;
    int64_t raw;
  } cases[] = {
      {"jpeg", *img::EncodeJPEG(imgtest::gradient(37, 21), 90), 37 * 21 * 4},
      {"8-bit rgba png", rgba, 21 * (1 + 37 * 4)},
      {"16-bit rgba png", sixteen, 21 * (1 + 37 * 8)},
      {"1-bit grey png", imgtest::bigPNG(37, 21), 21 * (1 + 5)},
      {"png cut before its depth: the most a pixel can take", cut, 21 * (1 + 37 * 8)},
  };
  for (const Case& c : cases) {
    auto h = img::Sniff(c.data);
    ASSERT_TRUE(h) << c.name;
    EXPECT_EQ(img::RawBytes(*h), c.raw) << c.name;
  }
}

TEST(Sniff, WalksJPEGMarkersBeforeTheFrameHeader) {
  // SOI, an APP1 segment, fill bytes, a restart marker, then SOF2 (progressive) of 300 × 200.
  std::string d = "\xFF\xD8";
  // The explicit length keeps the zero byte, where a plain literal would end. The segment length 6
  // counts its own two bytes and "Exif".
  d += std::string("\xFF\xE1\x00\x06", 4) + "Exif";
  d += "\xFF\xFF\xFF\xD0";
  // Height comes before width: 0x00C8 is 200 and 0x012C is 300. The final 0x03 lies after the
  // width, so the prefix lacking only that byte is left out of the loop below.
  d += std::string("\xFF\xC2\x00\x0B\x08\x00\xC8\x01\x2C\x03", 10);
  auto h = img::Sniff(d);
  ASSERT_TRUE(h) << h.error().msg;
  EXPECT_EQ(h->format, Format::JPEG);
  EXPECT_EQ(h->w, 300);
  EXPECT_EQ(h->h, 200);
  // Every prefix that stops before the width ends fails.
  for (size_t n = 0; n < d.size() - 1; n++) {
    auto r = img::Sniff(d.substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().msg, "not a readable picture");
  }
}

TEST(Sniff, RefusesWhatIsNotAPicture) {
  const std::string cases[] = {
      "",
      "hello world, this is not a picture at all",
      "<html><body>404</body></html>",
      std::string("\xFF\xD8\xFF\xD9", 4),                        // JPEG with no frame header
      std::string("GIF89a\x00\x00\x10\x00", 10),                 // zero width
      "RIFF\x10\x00\x00\x00WEBPJUNK1234567890123456",            // unknown WebP chunk
      std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDX", 16),  // wrong first chunk
  };
  for (const auto& d : cases) {
    auto r = img::Sniff(d);
    EXPECT_FALSE(r) << d;
    // EXPECT_FALSE lets the test continue after a failure, so the error is read only when there is
    // one.
    if (!r) {
      EXPECT_EQ(r.error().msg, "not a readable picture");
    }
  }
}

}  // namespace
