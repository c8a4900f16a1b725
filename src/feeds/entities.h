// The HTML named character reference table, shared by the feed reader and the text cleaner.
#pragma once

#include <cstddef>
#include <string_view>

namespace feeds {

struct Entity {
  std::string_view name;  // without the leading "&", with the ";" when the form has one
  std::string_view text;  // UTF-8 replacement
};

extern const Entity kEntities[];
extern const size_t kEntityCount;

// Longest name without a trailing ";" that HTML still accepts (e.g. "frac34").
constexpr size_t kLongestLegacyEntity = 6;

// lookupEntity finds an exact name ("amp;", "copy"); empty when unknown.
std::string_view lookupEntity(std::string_view name);

}  // namespace feeds
