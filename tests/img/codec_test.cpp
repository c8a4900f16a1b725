#include "img/codec.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <random>

#include "img/bigpng.h"
#include "img/decoders.h"
#include "img/fixtures.h"

namespace {

// The loops run over a's size alone, so b must be at least as wide and high; callers that can't be
// sure of that check W and H first. The result is the largest difference in a single channel byte,
// alpha included, and 0 for an empty a.
int maxDiff(const img::RGBA& a, const img::RGBA& b) {
  int d = 0;
  for (int y = 0; y < a.H(); y++) {
    for (int x = 0; x < a.W() * 4; x++) d = std::max(d, std::abs(a.Row(y)[x] - b.Row(y)[x]));
  }
  return d;
}

// translucent is a picture with every alpha from opaque to clear, premultiplied.
img::RGBA translucent(int w, int h) {
  img::RGBA p(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // Alpha rises with the pixel index, from 0 at the first pixel to 255 at the last: in 33 ×
      // 17, pixel 280 of 0..560 gets 280 * 255 / 560 = 127. The picture needs at least two pixels,
      // or the divisor is zero.
      uint8_t a = uint8_t((x + y * w) * 255 / (w * h - 1));
      // Scaling by a / 255 and rounding down keeps each colour at or below alpha, as premultiplied
      // pixels require: alpha 127 gives red 200 * 127 / 255 = 99.
      p.Set(x, y, {uint8_t(200 * a / 255), uint8_t(100 * a / 255), uint8_t(50 * a / 255), a});
    }
  }
  return p;
}

TEST(Codec, JPEGRoundTrip) {
  img::RGBA p = imgtest::gradient(64, 48);
  auto data = img::EncodeJPEG(p, 95);
  ASSERT_TRUE(data) << data.error().msg;
  auto q = img::Decode(*data);
  ASSERT_TRUE(q) << q.error().msg;
  ASSERT_EQ(q->W(), 64);
  ASSERT_EQ(q->H(), 48);
  // JPEG is lossy even at quality 95, so the test bounds the error instead of asking for equal
  // pixels.
  EXPECT_LE(maxDiff(p, *q), 12);
  // JPEG stores no alpha, so the decoder has to fill in opaque itself.
  EXPECT_EQ(q->At(10, 10).a, 255);
}

TEST(Codec, PNGRoundTripKeepsPremultipliedAlpha) {
  for (const img::RGBA& p : {imgtest::gradient(33, 17), translucent(33, 17)}) {
    auto data = img::EncodePNG(p);
    ASSERT_TRUE(data) << data.error().msg;
    auto q = img::Decode(*data);
    ASSERT_TRUE(q) << q.error().msg;
    // The sizes are asserted, not just expected, because maxDiff below reads q's rows using p's
    // size.
    ASSERT_EQ(q->W(), 33);
    ASSERT_EQ(q->H(), 17);
    EXPECT_LE(maxDiff(p, *q), 1);  // straight alpha in the file loses a little precision
  }
}

// pngFile assembles a PNG by hand, for the pixel layouts the encoder never writes.
std::string pngFile(int w, int h, int depth, int type, const std::string& pixels,
                    const std::string& extra = "") {
  // PNG integers are big-endian: 300 becomes 00 00 01 2C.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  // The length field counts only the data, while the CRC covers the type and the data but not the
  // length.
  auto chunk = [&](const std::string& t, const std::string& d) {
    std::string td = t + d;
    return be32(uint32_t(d.size())) + td +
           be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()))));
  };
  std::string raw;
  // Rows are whole bytes even at low bit depths, so the row length comes from the byte count and
  // not from w: eight 1-bit pixels are one byte. The size of pixels must be a multiple of h.
  size_t rowLen = pixels.size() / size_t(h);
  // Each row starts with its filter type; 0 means the bytes are stored unfiltered.
  for (int y = 0; y < h; y++) raw += '\0' + pixels.substr(size_t(y) * rowLen, rowLen);
  // compressBound gives the worst-case size. compress then overwrites n with the real size, and
  // the resize drops the unused tail, which would otherwise end up in the IDAT chunk.
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()),
           uLong(raw.size()));
  z.resize(n);
  std::string ihdr =
      be32(uint32_t(w)) + be32(uint32_t(h)) + std::string{char(depth), char(type), 0, 0, 0};
  // extra must hold complete chunks, with length and CRC. It goes between IHDR and IDAT because a
  // palette has to come before the pixels that use it.
  return "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + extra + chunk("IDAT", z) + chunk("IEND", "");
}

TEST(Codec, PNGLayoutsDecodeTo8BitPremultiplied) {
  // Only the lowest length byte is filled in, so d must stay under 256 bytes, or 85 colours of
  // three bytes.
  auto plte = [](const std::string& d) {
    std::string t = "PLTE" + d;
    uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(t.data()), uInt(t.size())));
    return std::string{0, 0, 0, char(d.size())} + t +
           std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
  };
  // The expected colours follow from the samples. Grey C8 with alpha 80 is 200 at 128,
  // premultiplied to 200 * 128 / 255 = 100. In the 1-bit row, 80 sets the top bit, which is the
  // leftmost pixel, and a 1 widens to 255. Palette index 1 picks the second entry, FF 00 00.
  // Strings that hold zero bytes are given an explicit length, since a plain literal would end at
  // the first one.
  struct Case {
    const char* name;
    std::string file;
    img::Color want;
  } cases[] = {
      // 16-bit samples keep their high byte's meaning: no gamma conversion.
      {"rgb16",
       pngFile(1, 1, 16, 2, std::string("\x80\x80\x40\x40\x20\x20", 6)),
       {128, 64, 32, 255}},
      {"grey8", pngFile(1, 1, 8, 0, "\x64"), {100, 100, 100, 255}},
      {"grey alpha", pngFile(1, 1, 8, 4, std::string("\xC8\x80", 2)), {100, 100, 100, 128}},
      {"grey 1-bit", pngFile(8, 1, 1, 0, "\x80"), {255, 255, 255, 255}},
      {"palette",
       pngFile(1, 1, 8, 3, std::string(1, '\1'), plte(std::string("\0\0\0\xFF\x00\x00", 6))),
       {255, 0, 0, 255}},
  };
  for (const auto& c : cases) {
    auto q = img::Decode(c.file);
    ASSERT_TRUE(q) << c.name << ": " << q.error().msg;
    EXPECT_EQ(q->At(0, 0), c.want) << c.name;
  }
}

TEST(Codec, GIFFirstFrameWithTransparency) {
  const int w = 12, h = 10;
  std::vector<uint8_t> idx(w * h);
  // Indices repeat 0, 1, 2 along the picture, so red, blue and transparent pixels sit side by
  // side.
  for (int i = 0; i < w * h; i++) idx[size_t(i)] = uint8_t(i % 3);
  // The third colour is not black, so a decoder that let the palette colour through under a
  // transparent pixel would fail the comparison with {0, 0, 0, 0}.
  std::vector<GifColorType> pal = {{255, 0, 0}, {0, 0, 255}, {9, 9, 9}};
  for (bool interlace : {false, true}) {
    auto q = img::Decode(imgtest::gif(w, h, pal, idx, 2, interlace));
    ASSERT_TRUE(q) << q.error().msg;
    ASSERT_EQ(q->W(), w);
    ASSERT_EQ(q->H(), h);
    for (int i = 0; i < w * h; i++) {
      img::Color want = i % 3 == 0   ? img::Color{255, 0, 0, 255}
                        : i % 3 == 1 ? img::Color{0, 0, 255, 255}
                                     : img::Color{0, 0, 0, 0};
      ASSERT_EQ(q->At(i % w, i / w), want) << "pixel " << i << " interlace " << interlace;
    }
  }
}

TEST(Codec, WebPRoundTrip) {
  img::RGBA opaque = imgtest::gradient(40, 30);
  auto q = img::Decode(imgtest::webpLossless(opaque));
  ASSERT_TRUE(q) << q.error().msg;
  // Opaque pixels pass through straightRGBA unchanged and the encoding is lossless, so nothing may
  // differ. The translucent picture below is allowed 1 for converting to straight alpha and back.
  EXPECT_EQ(maxDiff(opaque, *q), 0);

  img::RGBA clear = translucent(40, 30);
  q = img::Decode(imgtest::webpLossless(clear));
  ASSERT_TRUE(q) << q.error().msg;
  EXPECT_LE(maxDiff(clear, *q), 1);

  q = img::Decode(imgtest::webpLossy(opaque, false));
  ASSERT_TRUE(q) << q.error().msg;
  EXPECT_EQ(q->W(), 40);
  // The wide tolerance leaves room for lossy WebP, which stores colour at half resolution in each
  // direction.
  EXPECT_LE(maxDiff(opaque, *q), 40);
}

TEST(Codec, GreyAndCMYKJPEGsDecodeToRGBA) {
  // Greyscale, written directly through TurboJPEG.
  img::RGBA p = imgtest::gradient(16, 16);
  tjhandle h = tjInitCompress();
  // With a null buffer TurboJPEG allocates the output itself, and the caller must release it with
  // tjFree once the bytes are copied.
  unsigned char* out = nullptr;
  unsigned long n = 0;
  ASSERT_EQ(tjCompress2(h, p.Pix(), 16, 0, 16, TJPF_RGBA, &out, &n, TJSAMP_GRAY, 95, 0), 0);
  std::string grey(reinterpret_cast<char*>(out), n);
  tjFree(out);
  auto q = img::Decode(grey);
  ASSERT_TRUE(q) << q.error().msg;
  // The source pixel here is red 255, green 0, blue 128, so equal channels can only come from the
  // grey conversion.
  img::Color c = q->At(15, 0);
  EXPECT_EQ(c.r, c.g);
  EXPECT_EQ(c.g, c.b);
  EXPECT_EQ(c.a, 255);

  // CMYK stored inverted, as Adobe writes it: 255 0 255 255 is no cyan, full magenta, no yellow
  // and no black, which is magenta.
  std::vector<uint8_t> cmyk(8 * 8 * 4);
  for (size_t i = 0; i < cmyk.size(); i += 4) {
    cmyk[i] = 255, cmyk[i + 1] = 0, cmyk[i + 2] = 255, cmyk[i + 3] = 255;
  }
  // The pointer was freed above and must be cleared, or tjCompress2 would take it for a buffer to
  // reuse.
  out = nullptr;
  // TJSAMP_444 keeps colour at full resolution. The compressor handle h serves both pictures and
  // is destroyed only after this call.
  ASSERT_EQ(tjCompress2(h, cmyk.data(), 8, 0, 8, TJPF_CMYK, &out, &n, TJSAMP_444, 95, 0), 0);
  std::string ycck(reinterpret_cast<char*>(out), n);
  tjFree(out);
  tjDestroy(h);
  q = img::Decode(ycck);
  ASSERT_TRUE(q) << q.error().msg;
  c = q->At(4, 4);
  EXPECT_GE(c.r, 245);
  EXPECT_LE(c.g, 10);
  EXPECT_GE(c.b, 245);
  EXPECT_EQ(c.a, 255);
}

TEST(Codec, DecodeAtLeastShrinksJPEGsNoFurtherThanAsked) {
  img::RGBA p = imgtest::gradient(800, 1200);
  std::string jpg = *img::EncodeJPEG(p, 80);
  struct Case {
    int minW, minH, wantW, wantH;
  } cases[] = {
      {400, 600, 400, 600},                           // exactly half
      {401, 600, 800, 1200},                          // just over half: full size
      {200, 300, 200, 300},                           // a quarter
      {201, 300, 400, 600},    {100, 100, 100, 150},  // 1/8 is the smallest factor
      {800, 1200, 800, 1200},                         // full size
      {2000, 3000, 800, 1200},                        // never enlarged
  };
  for (const auto& c : cases) {
    auto q = img::DecodeAtLeast(jpg, c.minW, c.minH);
    ASSERT_TRUE(q) << q.error().msg;
    EXPECT_EQ(q->W(), c.wantW) << c.minW << "x" << c.minH;
    EXPECT_EQ(q->H(), c.wantH) << c.minW << "x" << c.minH;
  }
}

// The other formats are reduced by any whole factor, block averages made as rows are decoded;
// the result is what the full picture reduced afterwards would be.
TEST(Codec, DecodeAtLeastReducesEveryFormat) {
  const img::RGBA opaque = imgtest::gradient(403, 601), clear = translucent(403, 601);
  std::vector<uint8_t> idx(403 * 601);
  for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t(i % 601 * 3 % 4);
  struct Case {
    const char* name;
    std::string data;
    int tolerance;  // libwebp scales with its own rounding
  } cases[] = {
      {"png", *img::EncodePNG(opaque), 0},
      {"png with alpha", *img::EncodePNG(clear), 0},
      {"1-bit png", imgtest::bigPNG(403, 601), 0},
      {"interlaced png", imgtest::bigPNG(403, 601, true), 0},
      {"gif", imgtest::gif(403, 601, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, idx, 3),
       0},
      {"webp", imgtest::webpLossless(clear), 2},
  };
  struct Want {
    int minW, minH, k, w, h;
  } wants[] = {
      {100, 150, 4, 101, 151},  // the last column and row from partial blocks
      {101, 150, 3, 135, 201},  // 4 would leave 101 × 151, no wider than asked
      {403, 1, 1, 403, 601},    // as wide as it is: whole
      {0, 0, 1, 403, 601},      // nothing asked: whole
      {1, 1, 256, 2, 3},        // the most it is reduced by
  };
  for (const Case& c : cases) {
    auto whole = img::Decode(c.data);
    ASSERT_TRUE(whole) << c.name << ": " << whole.error().msg;
    ASSERT_EQ(whole->W(), 403) << c.name;
    for (const Want& w : wants) {
      auto q = img::DecodeAtLeast(c.data, w.minW, w.minH);
      ASSERT_TRUE(q) << c.name << ": " << q.error().msg;
      EXPECT_EQ(q->W(), w.w) << c.name << " at least " << w.minW << "x" << w.minH;
      EXPECT_EQ(q->H(), w.h) << c.name << " at least " << w.minW << "x" << w.minH;
      if (q->W() != w.w || q->H() != w.h) continue;
      const img::RGBA want = w.k == 1 ? whole->Clone() : img::detail::shrink(*whole, w.k);
      // libwebp's scaler shares the edge out evenly instead: alike only where blocks are small.
      if (c.tolerance == 0 || w.k <= 4) {
        EXPECT_LE(maxDiff(want, *q), c.tolerance) << c.name << " by " << w.k;
      }
      for (int y = 0; y < q->H(); y++) {
        for (int x = 0; x < q->W(); x++) {
          img::Color px = q->At(x, y);
          ASSERT_TRUE(px.r <= px.a && px.g <= px.a && px.b <= px.a) << c.name;
        }
      }
    }
  }
}

// A picture with more pixels than the budget (four frames of the largest tablet) is decoded
// reduced, whatever the caller asks: a page of 7000 × 8500 used to take 238 MB while it lasted.
TEST(Codec, PicturesOverTheBudgetAreDecodedReduced) {
  img::RGBA grey(4400, 3300);
  grey.Fill(grey.Rect(), {90, 90, 90, 255});
  struct Case {
    const char* name;
    std::string data;
    int w, h;
  } cases[] = {
      {"jpeg", *img::EncodeJPEG(grey, 80), 2200, 1650},
      {"png", imgtest::bigPNG(5000, 4000), 2500, 2000},
      {"png of 60 million pixels", imgtest::bigPNG(6000, 10000), 2000, 3334},
      // Interlaced: the pixels of the first five passes, every other one both ways.
      {"interlaced png", imgtest::bigPNG(5000, 4000, true), 2500, 2000},
  };
  for (const Case& c : cases) {
    for (bool atLeast : {false, true}) {
      auto q = atLeast ? img::DecodeAtLeast(c.data, 5000, 5000) : img::Decode(c.data);
      ASSERT_TRUE(q) << c.name << ": " << q.error().msg;
      EXPECT_EQ(q->W(), c.w) << c.name;
      EXPECT_EQ(q->H(), c.h) << c.name;
      EXPECT_LE(int64_t(q->W()) * q->H(), img::kMaxDecodedPixels) << c.name;
    }
  }
  // Each reduced pixel stands for its block: averaged rows, or the sample of the passes.
  auto avg = img::Decode(imgtest::bigPNG(5000, 4000));
  auto sample = img::Decode(imgtest::bigPNG(5000, 4000, true));
  ASSERT_TRUE(avg && sample);
  for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {32, 5}, {5, 32}, {33, 33}, {2499, 1999}}) {
    bool ink = imgtest::bigInk(2 * x, 2 * y);
    EXPECT_EQ(sample->At(x, y).r, ink ? 0 : 255) << x << "," << y;
    int inked = 0;
    for (int k = 0; k < 4; k++) inked += imgtest::bigInk(2 * x + k % 2, 2 * y + k / 2);
    EXPECT_NEAR(avg->At(x, y).r, 255 * (4 - inked) / 4, 1) << x << "," << y;
    EXPECT_EQ(avg->At(x, y).a, 255);
  }
}

TEST(Codec, TruncatedPicturesFailAtEveryCut) {
  img::RGBA p = imgtest::gradient(50, 40);
  std::vector<uint8_t> idx(50 * 40);
  for (size_t i = 0; i < idx.size(); i++) idx[i] = uint8_t(i * 7 % 5);
  const std::string files[] = {
      *img::EncodeJPEG(p, 90),
      *img::EncodePNG(translucent(50, 40)),
      imgtest::gif(50, 40, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}}, idx),
      imgtest::webpLossless(p),
      imgtest::webpLossy(p, true),
  };
  for (const std::string& f : files) {
    auto whole = img::Decode(f);
    ASSERT_TRUE(whole) << whole.error().msg;
    // The cuts run from the empty string to one byte short of the whole file.
    for (size_t n = 0; n < f.size(); n++) {
      auto r = img::Decode(std::string_view(f).substr(0, n));
      // IEND takes 12 bytes: length, type and CRC of 4 each, with no data. A decode that succeeds
      // there must still give the pixels of the whole file.
      if (r) {
        // Only a cut after the last pixel (a PNG's closing IEND chunk) may still decode.
        EXPECT_GE(n, f.size() - 12) << int(img::Sniff(f)->format);
        EXPECT_EQ(maxDiff(*whole, *r), 0);
        continue;
      }
      // rfind with position 0 matches only at the start, so the message may go on with a detail
      // after this prefix.
      EXPECT_EQ(r.error().msg.rfind("not a readable picture", 0), 0u) << r.error().msg;
    }
  }
}

TEST(Codec, DamagedPicturesNeverCrash) {
  img::RGBA p = imgtest::gradient(40, 40);
  std::vector<uint8_t> idx(40 * 40, 1);
  const std::string files[] = {
      *img::EncodeJPEG(p, 90),
      *img::EncodePNG(p),
      imgtest::gif(40, 40, {{0, 0, 0}, {255, 255, 255}}, idx),
      imgtest::webpLossless(p),
      imgtest::webpLossy(p, false),
  };
  // The fixed seed gives the same damage on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (const std::string& f : files) {
    for (int trial = 0; trial < 300; trial++) {
      std::string d = f;
      // Positions may repeat and a new byte may equal the old one, so up to four bytes change.
      for (int k = 0; k < 4; k++) d[rng() % d.size()] = char(rng());
      auto r = img::Decode(d);
      // Damage may leave a file that still decodes, so both outcomes pass: a picture with some
      // width, or the usual error.
      if (r) {
        EXPECT_GT(r->W(), 0);
      } else {
        EXPECT_EQ(r.error().msg.rfind("not a readable picture", 0), 0u) << r.error().msg;
      }
    }
  }
}

// withJPEGSize rewrites the frame header of a baseline JPEG to claim another size.
std::string withJPEGSize(std::string jpeg, int w, int h) {
  // FF C0 is followed by a two-byte length and one precision byte, which puts the height at offset
  // 5 and the width at 7, both big-endian: 10000 is 27 10. The input must contain this marker.
  size_t sof = jpeg.find("\xFF\xC0");
  jpeg[sof + 5] = char(h >> 8), jpeg[sof + 6] = char(h);
  jpeg[sof + 7] = char(w >> 8), jpeg[sof + 8] = char(w);
  return jpeg;
}

// Width and height sit at 16 and 20, after the 8-byte signature and IHDR's length and type. The
// chunk's CRC is left as it was, so the size has to be judged before a CRC mismatch is reported.
std::string withPNGSize(std::string png, uint32_t w, uint32_t h) {
  for (int i = 0; i < 4; i++) {
    png[16 + i] = char(w >> (24 - 8 * i));
    png[20 + i] = char(h >> (24 - 8 * i));
  }
  return png;
}

// A few bytes claiming a huge picture are refused before any pixel memory is taken (a 12 KB PNG
// of 10000 × 10000 used to take 400 MB); the budget is 60 million pixels, the largest comic page.
TEST(Codec, HugePicturesAreRefusedFromTheHeader) {
  const std::string tooLarge = "not a readable picture: picture is too large";
  std::string jpeg = *img::EncodeJPEG(imgtest::gradient(16, 16), 80);
  std::string png = *img::EncodePNG(imgtest::gradient(2, 2));
  // 6000 × 10001 is 60,010,000 pixels, just over the budget; the check after the loop uses 6000 ×
  // 10000, exactly on it. The GIF ends after its screen descriptor, so its size can come only from
  // there.
  struct Case {
    const char* name;
    std::string data;
  } refused[] = {
      {"gif 65535 x 65535", std::string("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00", 13)},
      {"png 20000 x 20000", withPNGSize(png, 20000, 20000)},
      {"png 10000 x 10000", withPNGSize(png, 10000, 10000)},
      {"jpeg 10000 x 10000", withJPEGSize(jpeg, 10000, 10000)},
      {"jpeg 6000 x 10001", withJPEGSize(jpeg, 6000, 10001)},
  };
  for (const Case& c : refused) {
    auto whole = img::Decode(c.data);
    ASSERT_FALSE(whole) << c.name;
    EXPECT_EQ(whole.error().msg, tooLarge) << c.name;
    // Asking for 1 × 1 must not get round the budget: 10000 × 10000 at 1/8 would be only 1250 ×
    // 1250, yet the claimed size is what counts.
    auto shrunk = img::DecodeAtLeast(c.data, 1, 1);
    ASSERT_FALSE(shrunk) << c.name;
    EXPECT_EQ(shrunk.error().msg, tooLarge) << c.name;
  }
  // At the budget the picture is read (and here found damaged).
  auto r = img::DecodeAtLeast(withJPEGSize(jpeg, 6000, 10000), 1, 1);
  // Success or another error is fine here; only the size refusal would be wrong.
  if (!r) {
    EXPECT_NE(r.error().msg, tooLarge);
  }
}

TEST(Codec, EncodersRefuseEmptyPictures) {
  img::RGBA empty;
  // A picture without pixels must give an error, not an empty file.
  EXPECT_FALSE(img::EncodeJPEG(empty, 90));
  EXPECT_FALSE(img::EncodePNG(empty));
}

}  // namespace
