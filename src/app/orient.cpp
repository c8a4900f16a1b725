#include <algorithm>

#include "app/app.h"
#include "base/utf8.h"
#include "ui/geometry.h"

namespace app {

std::pair<int64_t, int64_t> Canvas(bool move, int64_t orient) {
  bool wide = orient == 1 || orient == 2;
  int64_t w = move ? 1080 : 1620, h = move ? 1920 : 2160;
  if (wide) std::swap(w, h);
  return {w, h};
}

void Layout(int64_t w, int64_t h) { ui::Setup(w, h); }

std::string OrientName(int64_t o) {
  static const char* names[] = {"portrait", "landscape", "flipped", "upside-down"};
  return names[std::clamp<int64_t>(o, 0, 3)];
}

}  // namespace app

namespace app {

int64_t ParseOrient(std::string_view text) {
  std::string t = base::ToLower(base::TrimSpace(text));
  if (t == "1" || t == "landscape") return 1;
  if (t == "2" || t == "flipped" || t == "landscape-flipped") return 2;
  if (t == "3" || t == "upside-down") return 3;
  return 0;
}

}  // namespace app
