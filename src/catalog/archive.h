// The Archive shelf: comics held by the Internet Archive, listed through its advanced search
// (most downloaded first) and resolved through each item's metadata into rendered page scans,
// loose page pictures, comic archives, or probing of rendered pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/rawjson.h"
#include "catalog/catalog.h"

namespace catalog {

inline constexpr std::string_view ArchiveBase = "https://archive.org";

struct Archive : Shelf {
  std::string Label;
  std::string Base{ArchiveBase};         // without a trailing "/"
  std::vector<std::string> Collections;  // searched when Query is empty
  std::string Query;                     // the Archive's query language
  std::string Credit;
  bool LTR = false;

  base::Result<Listing> List(const base::Context& ctx, const Client& c,
                             int64_t page) const override;
  std::string Name() const override { return Label; }
  base::Status Resolve(const base::Context& ctx, const Client& c, Item& item) const override;
};

// text is the display text of a JSON value: a string's text, a list's non-empty texts joined by
// ", ", null empty, anything else its JSON text; trimmed.
std::string text(const base::RawJson& v);
// isPic tells a page picture's name: .jpg, .jpeg, .png or .webp, and no "thumb" in it.
bool isPic(std::string_view name);
// escape percent-encodes each "/"-separated part of a file name as a path segment.
std::string escape(std::string_view name);
// validID tells an identifier that is safe to place in addresses as it stands.
bool validID(std::string_view id);

}  // namespace catalog
