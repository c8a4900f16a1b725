/*
 * Reduces a text to the sorted, duplicate-free words by which two news items are compared. The
 * text is scanned character by character: letters and digits collect in a word, and anything else
 * ends it. A finished word has its plural ending folded and is then checked against the stop
 * words.
 */
#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/utf8.h"
#include "rank/top.h"

namespace rank {

namespace {

// The lookup comes after plural folding, which leaves words of four letters or fewer alone, so
// "days" needs its own entry beside "day".
constexpr std::array<std::string_view, 102> kStopWords = {
    "the",       "and",      "for",     "that",       "with",      "from",      "this",
    "have",      "has",      "had",     "are",        "was",       "were",      "will",
    "would",     "could",    "should",  "after",      "before",    "over",      "into",
    "about",     "amid",     "says",    "said",       "say",       "new",       "news",
    "live",      "update",   "updates", "latest",     "what",      "when",      "where",
    "why",       "how",      "who",     "its",        "his",       "her",       "their",
    "they",      "them",     "than",    "then",       "not",       "but",       "you",
    "your",      "out",      "off",     "more",       "most",      "just",      "also",
    "been",      "being",    "can",     "may",        "might",     "per",       "via",
    "our",       "one",      "two",     "three",      "first",     "last",      "year",
    "years",     "day",      "days",    "week",       "world",     "video",     "watch",
    "explained", "opinion",  "report",  "reports",    "manga",     "anime",     "chapter",
    "chapters",  "volume",   "volumes", "announce",   "announces", "announced", "release",
    "releases",  "released", "season",  "adaptation", "gets",      "get",       "reveal",
    "reveals",   "revealed", "english", "edition",
};

// Built on the first call and then reused. Its views point at string literals, which live as long
// as the program.
const std::unordered_set<std::string_view>& stopWords() {
  static const std::unordered_set<std::string_view> set(kStopWords.begin(), kStopWords.end());
  return set;
}

// Drops a final "s" from words longer than four bytes unless another "s" precedes it: "robots"
// becomes "robot", while "class" stays. Clearing w lets the caller start the next word in the same
// string.
void addWord(std::string& w, std::vector<std::string>& out) {
  if (w.size() > 4 && w.back() == 's' && w[w.size() - 2] != 's') w.pop_back();
  // Length counts bytes, so a single character of three UTF-8 bytes is long enough.
  if (w.size() >= 3 && !stopWords().count(w)) out.push_back(w);
  w.clear();
}

}  // namespace

std::vector<std::string> tokens(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    char32_t r;
    if (b < 0x80) {
      r = b >= 'A' && b <= 'Z' ? b + 32 : b;
      i++;
    } else {
      // The loop moves i nowhere else on this branch: DecodeRune has to advance it past the
      // sequence.
      r = base::ToLowerRune(base::DecodeRune(text, i));
    }
    if (base::IsLetter(r) || base::IsDigit(r)) {
      base::AppendRune(word, r);
    } else if (!word.empty()) {
      addWord(word, out);
    }
  }
  // A text that ends in a letter or digit has no separator to finish its last word.
  if (!word.empty()) addWord(word, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace rank
