// Rewriting the data folder's settings files: following and unfollowing a title in series.txt and
// switching sites in sources.txt keep every other line as it was read.
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "feeds/sources.h"
#include "releases/client.h"

namespace {

std::vector<std::string> read(std::string_view text) {
  std::vector<std::string> out;
  for (auto l : base::SettingLines(text)) out.emplace_back(l);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the title, the rest the file.
  size_t nl = input.find('\n');
  std::string_view title = input.substr(0, nl);
  std::string text(nl == input.npos ? std::string_view() : input.substr(nl + 1));

  std::string whole;
  for (const auto& l : base::SettingLinesAt(text)) whole += text.substr(l.begin, l.end - l.begin);
  const bool allRead = whole == text;
  if (!base::HasPrefix(text, whole)) __builtin_trap();

  // Unfollowing drops exactly the lines that watch the title.
  std::vector<std::string> kept;
  for (auto& l : read(text))
    if (!releases::Watching(title, {l})) kept.push_back(l);
  if (read(releases::Unfollow(text, title)) != kept) __builtin_trap();
  // Following adds one line that watches it, when the file is read to its end.
  std::string followed = releases::Follow(text, title);
  if (allRead && !releases::norm(title).empty()) {
    std::vector<std::string> want = read(text);
    want.push_back(releases::followLine(title));
    if (read(followed) != want || !releases::Watching(title, {want.back()})) __builtin_trap();
  }

  // A site switched off and on again gives the file back.
  auto sites = feeds::Sites(text);
  if (sites.empty()) __builtin_trap();
  if (!sites.front().Builtin) {
    for (size_t i = 0; i < sites.size() && i < 8; i++) {
      if (!sites[i].On) continue;
      auto off = feeds::SwitchSite(text, i);
      if (!off) continue;
      auto now = feeds::Sites(*off);
      if (now.size() != sites.size() || now[i].On || now[i].Src.URL != sites[i].Src.URL)
        __builtin_trap();
      auto on = feeds::SwitchSite(*off, i);
      if (!on || *on != text) __builtin_trap();
    }
  }
  return 0;
}
