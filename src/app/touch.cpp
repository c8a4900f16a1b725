/*
 * Turns taps, swipes and multi-finger taps into screen changes. Tap, Swipe and MultiTap take the
 * mutex and then choose by mode first: the reader and the catalog have their own handling, and an
 * empty mode means an open document or the tabbed lists. The helpers below them take no lock, so
 * they must be called with it held. Handlers that change what is shown draw first and then call
 * turned, which counts the change.
 */
#include "app/app.h"
#include "base/utf8.h"
#include "ui/geometry.h"

namespace app {
namespace {

// Height of the header zone of a document page: taps there leave or do nothing.
constexpr int64_t kDocHeader = 190;
// Every sixth counted screen change asks for a deep refresh.
constexpr int64_t kDeepEvery = 6;

}  // namespace

void App::Tap(const base::Context& ctx, int64_t x, int64_t y) {
  std::unique_lock lk(mu);
  if (mode == "reader") return tapReader(x, y);
  if (mode == "catalog") return tapCatalog(ctx, x, y);
  if (!mode.empty()) return;
  if (inArt) {
    if (ui::backRect.In(x, y)) {
      leaveDoc();
    } else if (doc && ui::ButtonRect(r, *doc).In(x, y)) {
      // On other documents a tap on the button's area does nothing, rather than falling through to
      // a page turn.
      if (base::HasPrefix(cur, "series:")) followTap();
    } else if (y < kDocHeader) {
      if (x < ui::screenW / 2) leaveDoc();
    } else if (int64_t s = siteAt(x, y); s >= 0) {
      switchSite(size_t(s));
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
  if (lay.Refresh.In(x, y)) {
    lk.unlock();
    Refresh(ctx);
    return;
  }
  if (lay.Rotate.In(x, y)) return rotate();
  if (tab == 2 && lay.Continue.In(x, y)) return resume();
  if (lay.Status.In(x, y)) {
    openSites();
    turned();
    return;
  }
  if (lay.Prev.In(x, y)) return page(-1);
  if (lay.Next.In(x, y)) return page(+1);
  if (lay.Tabs[0].In(x, y) || lay.Tabs[1].In(x, y) || lay.Tabs[2].In(x, y)) {
    int64_t t = lay.Tabs[1].In(x, y) ? 1 : lay.Tabs[2].In(x, y) ? 2 : 0;
    if (t == tab) return;
    tab = t;
    endSelect();
    if (tab == 2) scan();
    draw();
    turned();
    return;
  }
  if (tab == 2) {
    if (lay.Edit.In(x, y)) {
      // Read before endSelect, so the toggle does not depend on what that call leaves in l.edit.
      bool was = l.edit;
      endSelect();
      l.edit = !was;
      draw();
      return;
    }
    if (lay.Delete.In(x, y)) return tapDelete();
    if (lay.More.In(x, y)) {
      mode = "catalog";
      l.catCtx = ctx;
      if (!l.items.empty()) {
        drawCatalog();
      } else {
        loadCatalog(ctx);
      }
      turned();
      return;
    }
  }
  for (size_t k = 0; k < lay.Rows.size() && k < lay.Index.size(); k++) {
    if (!lay.Rows[k].In(x, y)) continue;
    int64_t i = lay.Index[k];
    if (tab == 0) {
      open(ctx, i);
    } else if (tab == 1 && i >= 0 && i < int64_t(releases.size())) {
      releases::Release rel = releases[size_t(i)];
      openSeries(ctx, rel);
    } else if (tab == 2 && i >= 0 && i < int64_t(l.books.size())) {
      if (l.edit) {
        const std::string& id = l.books[size_t(i)].ID;
        // erase returns 0 when the id was not selected, so one tap adds it and the next removes
        // it.
        if (!l.sel.erase(id)) l.sel.insert(id);
        l.confirm = false;
        draw();
      } else {
        openBook(i);
      }
    }
    return;
  }
}

// Gives the index into sites.list of the switch line at this point, or -1 for any other block, so
// that Tap goes on to turn the page. leaveDoc drops doc but leaves cur as it was, hence both
// checks.
int64_t App::siteAt(int64_t x, int64_t y) const {
  if (cur != kSitesKey || !doc) return -1;
  int64_t b = ui::BlockAt(*doc, docPage, x, y);
  if (b < 0 || b >= int64_t(sites.siteOf.size())) return -1;
  return sites.siteOf[size_t(b)];
}

void App::Swipe(int64_t dx) {
  std::lock_guard lk(mu);
  if (mode == "reader") {
    if (!l.rd || dx == 0) return;
    int64_t forward = dx < 0 ? +1 : -1;
    // In a book not read left to right, a leftward swipe (dx < 0) gives -1 instead of +1.
    return turn(st(l.book).LTR ? forward : -forward);
  }
  if (dx < 0) {
    page(+1);
  } else if (dx > 0) {
    page(-1);
  }
}

void App::MultiTap() {
  std::lock_guard lk(mu);
  if (mode == "reader") return leaveReader();
  if (mode == "catalog") {
    mode.clear();
    scan();
    draw();
    turned();
    return;
  }
  if (mode.empty() && inArt) leaveDoc();
}

void App::leaveDoc() {
  inArt = false;
  doc.reset();
  draw();
  turned();
}

void App::page(int64_t delta) {
  if (mode == "catalog") return;
  if (inArt) {
    if (!doc) return;
    int64_t p = docPage + delta;
    // A step past either end returns before drawing, so it does not count towards the deep
    // refresh.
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
  // Turns 6, 12, 18 and so on ask for it.
  if (turns % kDeepEvery == 0) d->DeepRefresh();
}

}  // namespace app
