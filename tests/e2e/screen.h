// Where the home screen puts its controls on the Paper Pro, found from the renderer itself, and
// the emulator's script lines that tap them.
#pragma once

#include <string>
#include <vector>

#include "ui/geometry.h"
#include "ui/home.h"
#include "ui/renderer.h"

namespace e2e {

// The Paper Pro's panel; in landscape the frame is the panel turned a quarter.
constexpr int64_t kPanelW = 1620, kPanelH = 2160;

struct Point {
  int64_t x, y;
};

// Screen finds where the home screen puts its controls, from the renderer itself.
struct Screen {
  bool wide;
  ui::Renderer r = ui::NewRenderer();
  explicit Screen(bool wide) : wide(wide) {}

  ui::ListLayout lay(int64_t tab, size_t books, bool edit = false, bool confirm = false,
                     std::vector<bool> selected = {}) {
    if (wide) {
      ui::Setup(kPanelH, kPanelW);
    } else {
      ui::Setup(kPanelW, kPanelH);
    }
    ui::ListArgs a;
    a.tab = tab;
    a.cells.resize(books, ui::BookCell{"Title", "new", nullptr});
    a.edit = edit;
    a.confirm = confirm;
    a.selected = std::move(selected);
    a.rotate = true;  // offered until the launcher sends a rotation notice
    return ui::List(r, a).second;
  }
  // tap is the script line for a tap at frame point p.
  std::string tap(Point p) const {
    if (wide) p = {kPanelW - 1 - p.y, p.x};
    return "tap " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
  }
  std::string tap(const ui::Rect& r) const {
    return tap(Point{(r.X0 + r.X1) / 2, (r.Y0 + r.Y1) / 2});
  }
  int64_t frameW() const { return wide ? kPanelH : kPanelW; }
};

}  // namespace e2e
