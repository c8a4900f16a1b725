// Names in the order a person expects: page2 before page10, Vol 9 before vol 10.
#include <array>

#include "base/utf8.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {
namespace detail {

// Both names are walked together: where each has a digit the whole runs are compared as numbers,
// elsewhere single bytes are.
bool naturalLower(std::string_view a, std::string_view b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ie++;
      while (je < b.size() && digit(b[je])) je++;
      std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
      // Leading zeros say nothing about the value: 007 and 7 are the same number.
      x.remove_prefix(std::min(x.find_first_not_of('0'), x.size()));
      // For a run of zeros find_first_not_of gives npos, which min turns into the full length, so
      // "000" becomes empty and equals "0".
      y.remove_prefix(std::min(y.find_first_not_of('0'), y.size()));
      // Without leading zeros the longer run is the larger number, and equal lengths compare
      // correctly as text. So "2" precedes "10", and no run is too long, since nothing is
      // converted to an integer.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      i = ie, j = je;
      continue;
    }
    // Unsigned bytes put non-ASCII UTF-8 after ASCII even where char is signed.
    auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb;
    i++, j++;
  }
  // The name that ran out first sorts first. Equal remainders give false, as std::sort requires,
  // so "p007" and "p7" tie.
  return a.size() - i < b.size() - j;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace detail

bool Natural(std::string_view a, std::string_view b) {
  return detail::naturalLower(base::ToLower(a), base::ToLower(b));
}

bool isImage(std::string_view name) {
  size_t slash = name.rfind('/');
  // Only the part after the last slash counts, so a dot in a folder name is not taken for an
  // extension.
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (file.empty() || file[0] == '.') return false;
  size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string ext = base::ToLower(file.substr(dot));
  static constexpr std::array<std::string_view, 5> kExts = {".jpg", ".jpeg", ".png", ".gif",
                                                            ".webp"};
  for (auto e : kExts)
    if (ext == e) return true;
  return false;
}

}  // namespace library
