#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "img/picture.h"

namespace img {

enum class Format { Unknown, JPEG, PNG, GIF, WebP };

// Header is what the first bytes of a picture tell without decoding any pixel.
struct Header {
  Format format = Format::Unknown;
  int w = 0, h = 0;
  // Bits a pixel takes stored without compression: a PNG's channels × depth (64 when its header
  // is cut before them), 32 for the other formats.
  int bits = 32;
};

// RawBytes is what the pixels of a picture of this header take stored without compression: a
// PNG's rows with their filter bytes, 4 bytes a pixel for the other formats, whose coding never
// needs more for real pictures.
int64_t RawBytes(const Header& h);

// Sniff reads format and size from the header alone; fails with "not a readable picture" for
// anything else, including a header cut short.
base::Result<Header> Sniff(std::string_view data);

// The most pixels a decoded picture has: four frames of the largest tablet (56 MB as RGBA). A
// page shown whole needs one frame at most and a half of a double-page scan two, so only pictures
// far larger than any screen shows are reduced to it, as they are decoded.
inline constexpr int64_t kMaxDecodedPixels = int64_t(4) * 2160 * 1620;

// Decode decodes a JPEG, PNG, GIF (first frame) or WebP picture, chosen by content, at full size,
// or reduced by the least whole factor that brings it within kMaxDecodedPixels (for JPEG 1/2, 1/4
// or 1/8). A damaged or truncated picture gives an error, never a crash or a hang.
base::Result<RGBA> Decode(std::string_view data);
// DecodeAtLeast may return a picture reduced by a whole factor (JPEG by DCT scaling, the others
// by averaging blocks of pixels as rows are decoded, so the full size is never held), but never
// one smaller than minW × minH, unless kMaxDecodedPixels asks for that; for callers that will
// shrink it to that size anyway.
base::Result<RGBA> DecodeAtLeast(std::string_view data, int minW, int minH);

// EncodeJPEG writes a baseline JPEG at quality 1..100; EncodePNG an 8-bit RGBA PNG.
base::Result<std::string> EncodeJPEG(const RGBA& p, int quality);
base::Result<std::string> EncodePNG(const RGBA& p);

// EncodePNGRows writes a w×h 8-bit PNG of 3 (RGB) or 4 (RGBA, straight alpha) channels, asking
// fill for each row of w×channels bytes in turn. Fast trades size for time (the quickest deflate
// and one cheap filter), for pictures that go out as often as a screen changes.
base::Result<std::string> EncodePNGRows(int w, int h, int channels, bool fast,
                                        const std::function<void(int y, uint8_t* row)>& fill);

}  // namespace img
