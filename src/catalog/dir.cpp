// The library folder name of a catalog item.
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/internal.h"

namespace catalog {
namespace {

constexpr size_t kMaxDirBytes = 80;
// For an item whose title and ID both clean to nothing; IDs are unique, so this stays rare.
constexpr std::string_view kFallbackDir = "book";

}  // namespace

namespace detail {

std::string cleanName(std::string_view s) {
  std::string spaced;
  spaced.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r = base::DecodeRune(s, i);
    if (r == '/' || r == '\\' || r == ':' || r < 32 || r == 127) r = ' ';
    base::AppendRune(spaced, r);
  }
  std::string out;
  for (const std::string& w : base::Fields(spaced)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  if (out.size() > kMaxDirBytes) {
    size_t cut = kMaxDirBytes;
    // Back up over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) cut--;
    out = std::string(base::TrimSpace(std::string_view(out).substr(0, cut)));
  }
  return out;
}

}  // namespace detail

std::string Dir(const Item& item) {
  std::string t = detail::cleanName(item.Title);
  if (!t.empty() && t[0] != '.') return t;
  // A leading "." would hide the book from the library, and "." or ".." would not be a folder
  // of its own.
  std::string id = detail::cleanName(item.ID);
  size_t lead = id.find_first_not_of(". ");
  if (lead == std::string::npos) return std::string(kFallbackDir);
  return id.substr(lead);
}

}  // namespace catalog
