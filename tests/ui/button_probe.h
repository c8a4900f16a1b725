// sameAsButton: whether a screen shows exactly the button the renderer draws for a label.
#pragma once

#include <string>

#include "ui/screens.h"

namespace ui::testing {

inline bool sameAsButton(const img::RGBA& f, Rect rect, const std::string& label, bool filled) {
  img::RGBA want(f.W(), f.H());
  renderer().button(want, rect, label, filled);
  for (int64_t y = rect.Y0; y < rect.Y1; y++) {
    for (int64_t x = rect.X0; x < rect.X1; x++) {
      if (!(f.At(int(x), int(y)) == want.At(int(x), int(y)))) return false;
    }
  }
  return true;
}

}  // namespace ui::testing
