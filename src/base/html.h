// HTML pages from the web, parsed into gumbo's HTML5 tree with their markup bounded first.
//
// gumbo scans its stack of open elements for most tags and frees a finished tree recursively, so
// markup nested thousands deep costs quadratic time and can overflow the call stack; a tag with
// thousands of attributes costs quadratic time in its duplicate check. BoundHTML follows the tree
// builder's rules closely enough to know how deep each start tag would nest and how many nodes
// the page makes, and drops what would go too deep or too far before gumbo sees the page.
#pragma once

#include <gumbo.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// The deepest the tree builder may nest elements; real pages stay well below a hundred.
inline constexpr size_t kHTMLDepth = 256;
// Attributes kept of one tag; real tags carry a dozen or so.
inline constexpr size_t kHTMLAttributes = 64;
// Nodes the tree may hold, those the tree builder adds by itself (reopened formatting elements,
// implied table rows) included; a long real page has some tens of thousands.
inline constexpr size_t kHTMLNodes = 100000;

// RawText tells BoundHTML what to do with the raw text of "script", "style" and "iframe"
// elements: text that no reader of the page ever sees, which makes up about half the bytes of a
// news page. Dropped, the elements stay in the tree, empty, and gumbo need not read it.
enum class RawText { Keep, Drop };

// BoundHTML returns the page with every start tag that would nest elements deeper than
// kHTMLDepth replaced by an empty comment (its content stays, one level up), every tag holding
// more than kHTMLAttributes attributes cut after the last one kept, and the page cut where its
// tree would grow past kHTMLNodes nodes. All other bytes are kept as they are, but for the raw
// text that raw asks to drop.
std::string BoundHTML(std::string_view page, RawText raw = RawText::Keep);

// HTMLPage is a parsed page. gumbo's tree points into src, so the two live and die together.
struct HTMLPage {
  std::string src;                      // the bounded page
  GumboOutput* out = nullptr;           // gumbo's result
  const GumboNode* document = nullptr;  // out->document

  // Every block of memory gumbo holds for the page; freed with it.
  struct Block {
    Block* prev;
    Block* next;
  };
  Block blocks{&blocks, &blocks};

  HTMLPage() = default;
  HTMLPage(const HTMLPage&) = delete;
  HTMLPage& operator=(const HTMLPage&) = delete;
  ~HTMLPage();
};
using HTMLDoc = std::unique_ptr<HTMLPage>;

// ParseHTML bounds a page and parses it as an HTML5 document, recording no parse errors; it fails
// with "cannot parse page" when the parser gives up on it.
Result<HTMLDoc> ParseHTML(std::string_view page, RawText raw = RawText::Keep);

}  // namespace base
