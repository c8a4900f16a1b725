// Documents: the paged reading view of news articles and series pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "article/block.h"
#include "img/picture.h"
#include "ui/renderer.h"

namespace ui {

// line is one laid-out line of a document, measured once when the document is made.
struct line {
  std::string text;
  Face f;
  img::Color col;
  int64_t before = 0;
  int64_t h = 0;
  bool keep = false;
  bool rule = false;
  Picture img;
  int64_t iw = 0;
  int64_t ih = 0;
  int64_t block = -1;  // index of the block it belongs to; -1 for title, meta, rule and note
};

// Doc is an immutable paginated document.
struct Doc {
  std::string Source;
  std::vector<std::vector<line>> pages;
  // Button is the label of the one control a document may have, drawn at the top right
  // (filled when ButtonOn); empty: none.
  std::string Button;
  bool ButtonOn = false;

  int64_t Pages() const { return int64_t(pages.size()); }
};

// NewDoc lays out and paginates a document against the current geometry.
Doc NewDoc(Renderer& r, const std::string& title, const std::string& source,
           const std::string& meta, const std::vector<article::Block>& blocks,
           const std::string& note);

// Article draws page p of a document as a full frame.
img::RGBA Article(Renderer& r, const Doc& d, int64_t p);

// ButtonRect is where Article draws the document's control, mirroring BACK at the right
// margin; empty when it has none.
Rect ButtonRect(const Renderer& r, const Doc& d);

// BlockAt is the index of the block whose line Article draws at (x, y) on page p, counting
// the space above a line as the line's; -1 outside every block.
int64_t BlockAt(const Doc& d, int64_t p, int64_t x, int64_t y);

}  // namespace ui
