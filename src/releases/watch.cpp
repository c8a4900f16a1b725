// The watch list: followed series titles and how a release's title is matched against them.
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "releases/client.h"

namespace releases {
namespace {

// Reading the file stops at a longer line.
constexpr size_t kMaxLine = 64 << 10;
// A title written to the file is cut at this length: its key stays a prefix of the title's.
constexpr size_t kMaxTitle = 1024;

}  // namespace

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

std::string followLine(std::string_view title) {
  std::string out;
  for (size_t i = 0; i < title.size();) {
    char32_t r = base::DecodeRune(title, i);
    // A line break would split the title in two, and a stray BOM is cut when read.
    if (r < 0x20 || r == 0x7f || r == 0x2028 || r == 0x2029 || r == 0xfeff) r = ' ';
    std::string rune;
    base::AppendRune(rune, r);
    if (out.size() + rune.size() > kMaxTitle) break;
    out += rune;
  }
  std::string_view v = base::TrimSpace(out);
  // A leading "#" would make the line a comment; the key has no "#" in it anyway.
  while (!v.empty() && (v.front() == '#' || v.front() == ' ' || v.front() == '\t'))
    v.remove_prefix(1);
  return std::string(base::TrimSpace(v));
}

std::string Follow(std::string_view text, std::string_view title) {
  std::string line = followLine(title);
  if (norm(line).empty()) return std::string(text);
  return base::AppendLine(std::string(text), line);
}

std::string Unfollow(std::string_view text, std::string_view title) {
  std::string out;
  size_t kept = 0;  // text before this is in out or dropped
  for (const base::SettingLine& l : base::SettingLinesAt(text)) {
    if (l.value.empty() || l.value.front() == '#') continue;
    if (!Watching(title, {std::string(l.value)})) continue;
    out.append(text.substr(kept, l.begin - kept));
    // The file's byte-order mark stays when its first line goes, unless the next line has one
    // or would grow past the length where reading stops.
    if (l.begin == 0) {
      std::string_view next = text.substr(l.end);
      next = next.substr(0, next.find('\n'));
      if (!base::HasPrefix(next, "\xEF\xBB\xBF") && next.size() + 3 <= kMaxLine)
        out.append(text.substr(0, size_t(l.body.data() - text.data())));
    }
    kept = l.end;
  }
  out.append(text.substr(kept));
  return out;
}

}  // namespace releases
