// Text tidying for feed titles and summaries: markup out, references decoded, white space
// collapsed, long text cut at a sentence or word.
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "feeds/entities.h"
#include "feeds/parse.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

constexpr size_t kReadMoreWindow = 128;

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// numericReference decodes "&#..." at s[k]; returns the index after it, or k when it is none.
size_t numericReference(std::string_view s, size_t k, std::string& out) {
  size_t j = k + 2;
  bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) j++;
  size_t digits = j;
  uint32_t v = 0;
  while (j < s.size()) {
    int d = hex ? hexValue(s[j]) : (s[j] >= '0' && s[j] <= '9' ? s[j] - '0' : -1);
    if (d < 0) break;
    v = std::min<uint32_t>(v * (hex ? 16 : 10) + d, 0x110000);
    j++;
  }
  if (j == digits) return k;
  if (j < s.size() && s[j] == ';') j++;
  char32_t r = v;
  if (v >= 0x80 && v <= 0x9F) {
    r = kCP1252[v - 0x80];
  } else if (v == 0 || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) {
    r = base::kReplacement;
  }
  base::AppendRune(out, r);
  return j;
}

// namedReference decodes "&name;" at s[k], or the longest legacy name that begins it ("&copy2024"
// reads as "©2024"); returns k when nothing matches.
size_t namedReference(std::string_view s, size_t k, std::string& out) {
  size_t j = k + 1;
  while (j < s.size() && j - k <= 40 && isAlnum(s[j])) j++;
  if (j == k + 1) return k;
  std::string_view run = s.substr(k + 1, j - k - 1);
  if (j < s.size() && s[j] == ';') {
    std::string_view text = lookupEntity(s.substr(k + 1, j - k));
    if (!text.empty()) {
      out += text;
      return j + 1;
    }
  }
  for (size_t n = std::min(run.size(), kLongestLegacyEntity); n >= 2; n--) {
    std::string_view text = lookupEntity(run.substr(0, n));
    if (!text.empty()) {
      out += text;
      return k + 1 + n;
    }
  }
  return k;
}

// Inline elements sit inside a word's flow ("<i>Life</i>'s"), so removing them must not part
// the text they touch; every other tag, and anything tag-shaped that names no element, separates.
constexpr std::string_view kInlineTags[] = {
    "a",    "abbr",   "b",      "bdi", "bdo", "cite", "code", "data", "del",  "dfn",
    "em",   "font",   "i",      "ins", "kbd", "mark", "q",    "s",    "samp", "small",
    "span", "strike", "strong", "sub", "sup", "time", "tt",   "u",    "var"};

// inlineTag tells whether the markup between "<" and ">" opens or closes an inline element.
bool inlineTag(std::string_view tag) {
  if (!tag.empty() && tag[0] == '/') tag.remove_prefix(1);
  size_t n = 0;
  char name[8];
  while (n < tag.size() && isAlnum(tag[n])) {
    if (n == sizeof name) return false;
    char c = tag[n];
    name[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (n == 0) return false;
  if (n < tag.size() && tag[n] != '/' && !asciiSpace(static_cast<unsigned char>(tag[n]))) {
    return false;
  }
  return inlineElement(std::string_view(name, n));
}

// stripTags removes every match of "(?s)<[^>]*>": inline markup without a trace, other markup
// leaving one space. The leftmost match always runs from a "<" to the first ">" after it, so a
// plain scan finds the same matches as the pattern, without a regular-expression pass over every
// summary.
std::string stripTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (true) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) break;
    size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    out.append(s.data() + i, lt - i);
    if (!inlineTag(s.substr(lt + 1, gt - lt - 1))) out += ' ';
    i = gt + 1;
  }
  out.append(s.data() + i, s.size() - i);
  return out;
}

// collapse splits at runs of Unicode white space and joins the words with single spaces.
std::string collapse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t next = i;
    bool space = false;
    if (c < 0x80) {
      space = asciiSpace(c);
      next++;
    } else {
      space = base::IsSpace(base::DecodeRune(s, next));
    }
    if (space) {
      gap = !out.empty();
      i = next;
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    // Copy the rest of the word at once.
    size_t j = next;
    while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80 &&
           !asciiSpace(static_cast<unsigned char>(s[j]))) {
      j++;
    }
    out.append(s.data() + i, j - i);
    i = j;
  }
  return out;
}

const RE2& readMorePattern() {
  static const RE2 re(
      "(?i)\\s*(continue reading|read more|read the full (story|article))\\s*(\\.\\.\\.|…)?\\s*$");
  return re;
}

}  // namespace

static std::string cleanDecoded(std::string s);

bool inlineElement(std::string_view name) {
  return std::find(std::begin(kInlineTags), std::end(kInlineTags), name) != std::end(kInlineTags);
}

std::string unescapeHTML(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, amp));
  out.reserve(s.size());
  size_t i = amp;
  while (i < s.size()) {
    if (s[i] != '&') {
      size_t next = s.find('&', i);
      if (next == std::string_view::npos) next = s.size();
      out.append(s.data() + i, next - i);
      i = next;
      continue;
    }
    size_t j = i + 1 < s.size() && s[i + 1] == '#' ? numericReference(s, i, out)
                                                   : namedReference(s, i, out);
    if (j == i) {
      out += '&';
      j = i + 1;
    }
    i = j;
  }
  return out;
}

std::string Clean(std::string_view text) { return cleanDecoded(unescapeHTML(text)); }

// cleanDecoded is Clean after the first decoding of references.
static std::string cleanDecoded(std::string s) {
  if (s.find('<') != std::string::npos) s = stripTags(s);
  if (s.find('&') != std::string::npos) s = unescapeHTML(s);
  s = collapse(s);
  // A match is anchored at the end and, with spaces collapsed, short: searching the tail finds
  // the same leftmost match as searching everything.
  size_t from = s.size() > kReadMoreWindow ? s.size() - kReadMoreWindow : 0;
  while (from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) from--;
  re2::StringPiece tail(s.data() + from, s.size() - from), m;
  if (readMorePattern().Match(tail, 0, tail.size(), RE2::UNANCHORED, &m, 1)) {
    s.erase(m.data() - s.data(), m.size());
  }
  return std::string(base::TrimSpace(s));
}

std::string shortClean(std::string_view text, size_t n) {
  // Only the first n characters of the cleaned text and whether there are more matter. Cleaning
  // a prefix gives the same characters except near its end (a cut tag or reference, white space,
  // a read-on phrase), so a prefix that still yields a safe margin beyond n is enough.
  constexpr size_t kMargin = 64;
  for (size_t len = 4 * n + 256; len < text.size(); len *= 2) {
    size_t cut = len;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    size_t amp = text.rfind('&', cut);
    if (amp != std::string_view::npos && cut - amp < 48) cut = amp;
    std::string s = unescapeHTML(text.substr(0, cut));
    // Markup that the prefix cuts open would be removed in the whole text: drop it.
    for (size_t lt = s.find('<'); lt != std::string::npos; lt = s.find('<', lt + 1)) {
      size_t gt = s.find('>', lt + 1);
      if (gt == std::string::npos) {
        s.resize(lt);
        break;
      }
      lt = gt;
    }
    std::string cleaned = cleanDecoded(std::move(s));
    if (base::RuneCount(cleaned) > n + kMargin) return Shorten(cleaned, n);
  }
  return Shorten(Clean(text), n);
}

std::string Shorten(std::string_view text, size_t n) {
  size_t cutBytes = 0;
  size_t count = 0;
  while (cutBytes < text.size() && count < n) {
    base::DecodeRune(text, cutBytes);
    count++;
  }
  if (cutBytes >= text.size()) return std::string(text);
  std::string_view cut = text.substr(0, cutBytes);
  size_t mark = cut.find_last_of(".!?");
  if (mark != std::string_view::npos && mark > n / 2) return std::string(cut.substr(0, mark + 1));
  size_t space = cut.rfind(' ');
  if (space != std::string_view::npos && space > 0) cut = cut.substr(0, space);
  size_t end = cut.find_last_not_of(" ,;:-");
  cut = end == std::string_view::npos ? std::string_view() : cut.substr(0, end + 1);
  return std::string(cut) + "…";
}

}  // namespace feeds
