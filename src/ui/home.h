// The home screen: header with masthead, date line, tabs and buttons; the NEWS and RELEASES
// lists (the LIBRARY grid is in library.h); the footer with page controls.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/time.h"
#include "img/picture.h"
#include "rank/story.h"
#include "releases/release.h"
#include "ui/geometry.h"
#include "ui/library.h"
#include "ui/renderer.h"

namespace ui {

// ListArgs is everything the home screen shows; a frame is built from it alone.
struct ListArgs {
  int64_t tab = 0;              // 0 NEWS, 1 RELEASES, 2 LIBRARY
  std::vector<BookCell> cells;  // one per book, in library order
  bool edit = false;
  std::vector<bool> selected;
  bool confirm = false;
  // The last book read and its page, offered as CONTINUE on the LIBRARY tab; empty for none.
  std::string resume;
  std::vector<releases::Release> releases;
  int64_t sources = 0;
  bool watching = false;
  std::vector<rank::Story> stories;
  int64_t page = 0;
  base::Time updated;
  base::Time now;
  std::string status;
  bool loading = false;
  bool rotate = false;
  // The last refresh reached some server, so an empty list is not the network's fault; relFailed
  // is what the release service's failure was when it answered.
  bool heard = false;
  std::string relFailed;
};

// ListLayout records every rectangle the home screen drew, for hit-testing the next tap.
struct ListLayout {
  Rect Tabs[3];
  Rect More;
  Rect Edit;
  Rect Delete;
  Rect Continue;
  int64_t Pages = 1;
  std::vector<Rect> Rows;
  std::vector<int64_t> Index;
  Rect Refresh;
  Rect Status;  // the date and status line: opens the SITES page
  Rect Exit;
  Rect Rotate;
  Rect Prev;
  Rect Next;
};

// storyGeom is one story wrapped for a news column.
struct storyGeom {
  std::vector<std::string> head;
  std::vector<std::string> sum;
  int64_t h = 0;
  Picture thumb;
};

// List draws the home screen.
std::pair<img::RGBA, ListLayout> List(Renderer& r, const ListArgs& a);

void header(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a);
void footer(Renderer& r, img::RGBA& frame, ListLayout& lay, int64_t page, int64_t pages);
storyGeom geom(Renderer& r, int64_t x0, int64_t x1, const rank::Story& s);
void releaseList(Renderer& r, img::RGBA& frame, ListLayout& lay, const ListArgs& a);
// dateLine is the header's date, "Wednesday, July 3, 2024", then how long ago the brief was
// refreshed, if it ever was.
std::string dateLine(const ListArgs& a);
// dateLines are the date line and ever shorter forms of it, down to nothing, for making room.
std::vector<std::string> dateLines(const ListArgs& a);
// storyMeta is a news row's line of sources, age and offline mark, fitted to max pixels.
std::string storyMeta(Renderer& r, const rank::Story& s, const base::Time& now, int64_t max);
// releaseMeta is a release row's groups and day ("Wed, Jul 3"), before cleaning.
std::string releaseMeta(const releases::Release& rel);
// emptyText is what the NEWS or RELEASES tab says when it has nothing to list.
std::string emptyText(const ListArgs& a);
// pages splits count items into [start, end) ranges of perPage.
std::vector<std::pair<int64_t, int64_t>> pages(int64_t count, int64_t per);

}  // namespace ui
