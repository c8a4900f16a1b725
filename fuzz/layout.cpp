// Laying out text from outside: any bytes, cleaned or not, wrapped and fitted into any width.
// The results must keep the fitting rules, and for short texts agree with measuring every
// candidate again from its start, as the rules are written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "base/utf8.h"
#include "ui/renderer.h"

namespace {

const std::string kEllipsis = "\u2026";

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<std::string> slowWrapWords(const ui::Face& f, std::string_view s, int64_t m,
                                       int64_t n) {
  std::vector<std::string> out;
  std::string line;
  for (const std::string& word : base::Fields(s)) {
    std::string cand = line.empty() ? word : line + " " + word;
    if (line.empty() || ui::width(f, cand) <= m) {
      line = std::move(cand);
      continue;
    }
    if (n > 0 && int64_t(out.size()) == n - 1) {
      while (ui::width(f, line + kEllipsis) > m && line.rfind(' ') != std::string::npos) {
        line.resize(line.rfind(' '));
      }
      while (!line.empty() && std::string_view(" ,;:").find(line.back()) != std::string::npos) {
        line.pop_back();
      }
      out.push_back(line + kEllipsis);
      return out;
    }
    out.push_back(std::move(line));
    line = word;
  }
  if (!line.empty()) out.push_back(std::move(line));
  return out;
}

std::string slowFitLine(const ui::Face& f, std::string_view s, int64_t m) {
  if (ui::width(f, s) <= m) return std::string(s);
  if (base::HasSuffix(s, kEllipsis)) s.remove_suffix(kEllipsis.size());
  std::vector<size_t> ends;
  for (size_t i = 0; i < s.size();) {
    base::DecodeRune(s, i);
    ends.push_back(i);
  }
  size_t k = ends.size();
  while (k > 1 && ui::width(f, std::string(s.substr(0, ends[k - 1])) + kEllipsis) > m) k--;
  return std::string(s.substr(0, k == 0 ? 0 : ends[k - 1])) + kEllipsis;
}

// fitted tells a line fitLine may give for m: within it, or at most one character and the
// ellipsis.
bool fitted(const ui::Face& f, const std::string& l, int64_t m) {
  if (ui::width(f, l) <= m) return true;
  return base::HasSuffix(l, kEllipsis) && base::RuneCount(l) <= 2;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static ui::Renderer* r = new ui::Renderer(ui::NewRenderer());
  const ui::Face* faces[] = {&r->head, &r->libT, &r->meta, &r->note, &r->btn};
  const ui::Face& f = *faces[data[0] % 5];
  const int64_t m = int64_t(data[1]) * 8;  // 0 to 2040 pixels, past the widest screen
  const int64_t n = data[2] % 5;
  const std::string_view raw(reinterpret_cast<const char*>(data) + 3, size - 3);

  for (const std::string& s : {std::string(raw), r->clean(raw, base::kTitleChars)}) {
    const std::string line = ui::fitLine(f, s, m);
    check(fitted(f, line, m));
    if (ui::width(f, s) <= m) check(line == s);

    const std::vector<std::string> words = ui::wrapWords(f, s, m, n);
    if (n > 0) check(int64_t(words.size()) <= n);
    if (n == 0) {
      // Unlimited, the lines hold every word in order.
      std::string joined;
      for (const std::string& l : words) joined += (joined.empty() ? "" : " ") + l;
      std::string all;
      for (const std::string& w : base::Fields(s)) all += (all.empty() ? "" : " ") + w;
      check(joined == all);
    }
    const std::vector<std::string> lines = ui::wrap(f, s, m, n);
    check(lines.size() == words.size());
    for (const std::string& l : lines) check(fitted(f, l, m));

    if (s.size() <= 512) {
      check(line == slowFitLine(f, s, m));
      check(words == slowWrapWords(f, s, m, n));
    }
  }
  return 0;
}
