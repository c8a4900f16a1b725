// Internal: one decoder per format, called by Decode after the header has been checked.
#pragma once

#include <string_view>

#include "base/result.h"
#include "img/codec.h"
#include "img/picture.h"

namespace img::detail {

// The largest picture any decoder will read, in pixels; a header claiming more is refused before
// a byte of pixel memory is taken. 60 million pixels (240 MB as RGBA) is the largest comic page
// the reader opens and what the tablet can spare; the picture cache keeps less still.
constexpr int64_t kMaxPixels = 60'000'000;

base::Error unreadable();
base::Error unreadable(std::string_view why);

// scaleNum/scaleDen choose a DCT scaling factor; 1/1 decodes at full size.
base::Result<RGBA> decodeJPEG(std::string_view data, int scaleNum, int scaleDen);
// jpegScale picks the smallest DCT factor whose output still covers minW × minH.
void jpegScale(int w, int h, int minW, int minH, int& num, int& den);
base::Result<RGBA> decodePNG(std::string_view data);
base::Result<RGBA> decodeGIF(std::string_view data);
base::Result<RGBA> decodeWebP(std::string_view data);

// premultiply converts straight-alpha RGBA pixels in place.
void premultiply(RGBA& p);

}  // namespace img::detail
