// Package feeds gathers news: it reads RSS 2.0, RSS 1.0 (RDF) and Atom feeds into items and tidies
// the text they carry (Clean, Shorten).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace feeds {

// Item is one news entry read from a feed.
struct Item {
  std::string Source;    // name of the source that yielded it
  std::string Title;     // cleaned, never empty
  std::string Summary;   // cleaned, at most 320 characters plus "…"
  std::string Link;      // begins with "http"
  base::Time Published;  // zero when no date could be read
  std::string Image;     // picture address, or empty
  std::string Tags;      // "term text " for every category, for keyword filtering
};

// Parse reads every "item" or "entry" element of a feed that has a title and a web link. A syntax
// error ends the reading; the items read before it are returned without error. Fails with
// "no items in feed" when nothing usable was found. A relative Atom link is read against the
// xml:base in force and then against address, the feed's own address (when known).
base::Result<std::vector<Item>> Parse(std::string_view input, const std::string& source,
                                      std::string_view address = {});

// Clean removes markup (also markup that arrived escaped), decodes character references, collapses
// white space and drops a trailing "read more" invitation.
std::string Clean(std::string_view text);

// Shorten cuts text to at most n characters at a sentence end, or at a word end followed by "…".
std::string Shorten(std::string_view text, size_t n);

}  // namespace feeds
