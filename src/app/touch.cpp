#include "app/app.h"
#include "ui/geometry.h"

namespace app {
namespace {

// Height of the header zone of a document page: taps there leave or do nothing.
constexpr int64_t kDocHeader = 190;
// Every sixth counted screen change asks for a deep refresh.
constexpr int64_t kDeepEvery = 6;

}  // namespace

void App::Tap(const base::Context&, int64_t x, int64_t y) {
  std::unique_lock lk(mu);
  if (inArt) {
    if (ui::backRect.In(x, y)) {
      leaveDoc();
    } else if (y < kDocHeader) {
      if (x < ui::screenW / 2) leaveDoc();
    } else {
      page(x < ui::screenW / 3 ? -1 : +1);
    }
    return;
  }
  if (lay.Exit.In(x, y)) {
    // The exit callback wakes the event loop, which must not find the mutex held.
    auto onExit = cfg.OnExit;
    lk.unlock();
    if (onExit) onExit();
    return;
  }
  if (lay.Prev.In(x, y)) return page(-1);
  if (lay.Next.In(x, y)) return page(+1);
  if (lay.Tabs[0].In(x, y) || lay.Tabs[1].In(x, y) || lay.Tabs[2].In(x, y)) {
    int64_t t = lay.Tabs[1].In(x, y) ? 1 : lay.Tabs[2].In(x, y) ? 2 : 0;
    if (t == tab) return;
    tab = t;
    draw();
    turned();
  }
}

void App::Swipe(int64_t dx) {
  std::lock_guard lk(mu);
  if (dx < 0) {
    page(+1);
  } else if (dx > 0) {
    page(-1);
  }
}

void App::MultiTap() {
  std::lock_guard lk(mu);
  if (inArt) leaveDoc();
}

void App::leaveDoc() {
  inArt = false;
  doc.reset();
  draw();
  turned();
}

void App::page(int64_t delta) {
  if (inArt) {
    if (!doc) return;
    int64_t p = docPage + delta;
    if (p < 0 || p >= doc->Pages()) return;
    docPage = p;
  } else {
    int64_t& counter = curPage();
    int64_t p = counter + delta;
    if (p < 0 || p >= lay.Pages) return;
    counter = p;
  }
  draw();
  turned();
}

void App::turned() {
  turns++;
  if (turns % kDeepEvery == 0) d->DeepRefresh();
}

}  // namespace app
