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
};

// Doc is an immutable paginated document.
struct Doc {
  std::string Source;
  std::vector<std::vector<line>> pages;

  int64_t Pages() const { return int64_t(pages.size()); }
};

// NewDoc lays out and paginates a document against the current geometry.
Doc NewDoc(Renderer& r, const std::string& title, const std::string& source,
           const std::string& meta, const std::vector<article::Block>& blocks,
           const std::string& note);

// Article draws page p of a document as a full frame.
img::RGBA Article(Renderer& r, const Doc& d, int64_t p);

}  // namespace ui
