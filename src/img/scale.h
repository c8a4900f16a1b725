#pragma once

#include "img/picture.h"

namespace img {

enum class Compose {
  Replace,    // destination pixels are replaced by the scaled source
  OverWhite,  // the scaled source is composited over white (for pictures with transparency)
};

// ScaleCatmullRom resamples the source rectangle sr of src into the destination rectangle dr of
// dst with a Catmull-Rom kernel (both rectangles are clipped to their pictures).
void ScaleCatmullRom(RGBA& dst, Bounds dr, const RGBA& src, Bounds sr,
                     Compose mode = Compose::Replace);
// ScaleBilinear does the same with a bilinear kernel; cheaper, for previews.
void ScaleBilinear(RGBA& dst, Bounds dr, const RGBA& src, Bounds sr,
                   Compose mode = Compose::Replace);

}  // namespace img
