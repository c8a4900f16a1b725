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
};

// Sniff reads format and size from the header alone; fails with "not a readable picture" for
// anything else, including a header cut short.
base::Result<Header> Sniff(std::string_view data);

// Decode decodes a JPEG, PNG, GIF (first frame) or WebP picture, chosen by content. A damaged or
// truncated picture gives an error, never a crash or a hang.
base::Result<RGBA> Decode(std::string_view data);
// DecodeAtLeast may return a smaller picture than the source (JPEG DCT scaling) but never one
// smaller than minW × minH, for callers that will shrink it to that size anyway.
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
