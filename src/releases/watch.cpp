// The watch list: followed series titles and how a release's title is matched against them.
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "releases/client.h"

namespace releases {

std::string norm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t r = base::ToLowerRune(base::DecodeRune(text, i));
    if (base::IsLetter(r) || base::IsDigit(r)) base::AppendRune(out, r);
  }
  return out;
}

bool Watching(std::string_view title, const std::vector<std::string>& watch) {
  std::string key;
  bool keyed = false;
  for (const std::string& w : watch) {
    std::string prefix = norm(w);
    // A title of punctuation alone would otherwise match every series.
    if (prefix.empty()) continue;
    if (!keyed) {
      key = norm(title);
      keyed = true;
    }
    if (base::HasPrefix(key, prefix)) return true;
  }
  return false;
}

std::vector<std::string> LoadWatch(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return {};
  std::vector<std::string> out;
  for (std::string_view line : base::SettingLines(*data)) out.emplace_back(line);
  return out;
}

}  // namespace releases
