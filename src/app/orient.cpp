// Orientation: the frame size of each orientation, the saved choice in orientation.txt, the
// ROTATE control, the launcher's rotation notices, and laying every screen out again after a turn.
#include <algorithm>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "ui/geometry.h"

namespace app {

std::pair<int64_t, int64_t> Canvas(bool move, int64_t orient) {
  bool wide = orient == 1 || orient == 2;
  int64_t w = move ? 1080 : 1620, h = move ? 1920 : 2160;
  if (wide) std::swap(w, h);
  return {w, h};
}

void Layout(int64_t w, int64_t h) {
  ui::Setup(w, h);
  // Catalog listings are requested a screenful at a time.
  catalog::PageSize = ui::catPerPage;
}

std::string OrientName(int64_t o) {
  static const char* names[] = {"portrait", "landscape", "flipped", "upside-down"};
  return names[std::clamp<int64_t>(o, 0, 3)];
}

int64_t ParseOrient(std::string_view text) {
  std::string t = base::ToLower(base::TrimSpace(text));
  if (t == "1" || t == "landscape") return 1;
  if (t == "2" || t == "flipped" || t == "landscape-flipped") return 2;
  if (t == "3" || t == "upside-down") return 3;
  return 0;
}

std::string orientPath(const std::string& dataDir) { return dataDir + "/orientation.txt"; }

int64_t LoadOrient(const std::string& dataDir) {
  auto text = base::ReadFile(orientPath(dataDir));
  if (!text) return 0;
  // The first line that is neither empty nor a comment holds the name.
  auto lines = base::SettingLines(*text);
  return lines.empty() ? 0 : ParseOrient(lines.front());
}

void App::rotate() {
  // Upside-down is reached only through the flag or the file; the control leaves it for portrait.
  int64_t next = orient == 3 ? 0 : (orient + 1) % 3;
  turnTo(next);
  // A file that cannot be written leaves the new orientation to this run.
  (void)base::WriteFile(orientPath(cfg.DataDir), OrientName(next) + "\n");
}

void App::Turned(int64_t r) {
  std::lock_guard lk(mu);
  bool was = follow;
  follow = true;
  if (r != orient) return turnTo(r);
  // The first notice takes the ROTATE control off the screen.
  if (!was) draw();
}

void App::turnTo(int64_t o) {
  if (!cfg.Rotate) return;
  auto [w, h] = cfg.Rotate(o);
  orient = o;
  // Each list shows its page's first item again, on whichever page holds it now.
  int64_t news = listPage * ui::perPage, rels = relPage * ui::relPerPage,
          books = l.page * ui::gridPerPage;
  Layout(w, h);
  listPage = news / ui::perPage;
  relPage = rels / ui::relPerPage;
  l.page = books / ui::gridPerPage;
  {
    // Frames of the old size are of no use any more, nor is a pre-render still making one.
    std::lock_guard lk(l.fmu);
    l.frames.clear();
    l.want.reset();
    l.gen++;
  }
  // A listing was cut into pages of the old size; a showing catalog lists its shelf again.
  resetCatalog();
  if (inArt && docArgs) {
    docSrc s = std::move(*docArgs);
    std::string button = doc ? doc->Button : std::string();
    bool on = doc && doc->ButtonOn;
    doc = newDoc(s.title, s.source, s.meta, s.blocks, s.note);
    doc->Button = std::move(button);
    doc->ButtonOn = on;
    docPage = std::max<int64_t>(0, std::min(docPage, doc->Pages() - 1));
  }
  draw();
  d->DeepRefresh();
}

}  // namespace app
