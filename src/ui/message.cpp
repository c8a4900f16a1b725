// The plain message screen, for what cannot be shown otherwise.
#include <string>

#include "ui/library.h"
#include "ui/paste.h"

namespace ui {

img::RGBA Message(Renderer& r, std::string_view s) {
  img::RGBA frame = blankFrame(screenW, screenH);
  r.button(frame, backRect, "< BACK", false);
  const auto lines = wrap(r.sum, r.clean(s), screenW - 2 * margin - 100, 0);
  for (size_t j = 0; j < lines.size(); j++) {
    text(frame, r.sum, grey, (screenW - width(r.sum, lines[j])) / 2, screenH / 2 + 52 * int64_t(j),
         lines[j]);
  }
  return frame;
}

}  // namespace ui
