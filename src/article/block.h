// Package article turns a story's web page into a list of headings, paragraphs and pictures.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace article {

// Block is one unit of a document: a paragraph, a section heading, or a picture with a caption.
struct Block {
  bool Heading = false;
  std::string Image;  // absolute http(s) address when the block is a picture
  std::string Text;   // paragraph or heading text, or the picture's caption

  bool operator==(const Block&) const = default;
};

void to_json(base::OrderedJson& j, const Block& b);
void from_json(const base::Json& j, Block& b);

}  // namespace article
