// Internal: one decoder per format, called by Decode after the header has been checked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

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

// No picture is reduced by more than this; 60 million pixels reduced by it are under a thousand.
constexpr int kMaxReduction = 256;

// reduced is a side of d pixels reduced by k, rounded up.
inline int reduced(int d, int k) { return int((int64_t(d) + k - 1) / k); }

// reduction is the whole factor a w × h picture is decoded reduced by: the largest whose result
// still covers minW × minH (1 when both are 0), raised until the result has no more than
// kMaxDecodedPixels. JPEG offers only 1, 2, 4 and 8, the factors with fast reduced transforms.
int reduction(int w, int h, int minW, int minH, bool jpeg);

// Each decoder reduces by reduction() of its own header; minW = minH = 0 is full size within the
// budget.
base::Result<RGBA> decodeJPEG(std::string_view data, int minW, int minH);
base::Result<RGBA> decodePNG(std::string_view data, int minW, int minH);
base::Result<RGBA> decodeGIF(std::string_view data, int minW, int minH);
base::Result<RGBA> decodeWebP(std::string_view data, int minW, int minH);

// Shrinker averages each k × k block of a w × h picture, whose rows it is given one at a time
// from the top, into one pixel of a reduced(w, k) × reduced(h, k) picture; the blocks cut by the
// right and bottom edges average the pixels they have.
class Shrinker {
 public:
  Shrinker(int w, int h, int k);
  // Add takes the next row: w premultiplied RGBA pixels.
  void Add(const uint8_t* row);
  // Take gives the picture once every row was added.
  RGBA Take() { return std::move(out_); }

 private:
  void emit();
  int w_, h_, k_, y_ = 0, band_ = 0;
  RGBA out_;
  std::vector<uint32_t> sum_;
};

// shrink reduces p by k with a Shrinker.
RGBA shrink(const RGBA& p, int k);

// premultiply converts straight-alpha RGBA pixels in place.
void premultiply(RGBA& p);

}  // namespace img::detail
