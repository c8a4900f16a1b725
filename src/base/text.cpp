/*
 * Escapes, shortens, splits and extends text, and hashes bytes. Quote and CutChars walk their
 * input with DecodeRune, which moves the index past each character itself, so their loops have no
 * increment of their own. SettingLines filters what SettingLinesAt returns, which keeps both on
 * the same line-splitting rules.
 */
#include "base/text.h"

#include <openssl/sha.h>
#include <utf8proc.h>

#include <cstdio>

#include "base/utf8.h"

namespace base {
namespace {

bool isPrint(char32_t r) {
  // The plain space is in category ZS, so it must pass before the switch; other spaces, such as
  // U+00A0, end up escaped.
  if (r == ' ') return true;
  switch (utf8proc_category(utf8proc_int32_t(r))) {
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    char32_t r = DecodeRune(s, i);
    // A genuine U+FFFD in the input takes three bytes, so a replacement that used up one byte
    // marks an invalid byte, which is printed raw: 0xFF gives \xff.
    if (r == kReplacement && i - j == 1) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[j]));
      out += buf;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      default:
        break;
    }
    if (isPrint(r)) {
      out.append(s.substr(j, i - j));
    } else if (r < ' ' || r == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(r));
      out += buf;
    } else if (r < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(r));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(r));
      out += buf;
    }
  }
  out += '"';
  return out;
}

std::vector<SettingLine> SettingLinesAt(std::string_view text) {
  constexpr size_t kMaxLine = 64 << 10;
  std::vector<SettingLine> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    size_t end = nl == text.npos ? text.size() : nl + 1;
    // The view leaves out the newline while end counts it: "a\r\nb" gives [0,3) with body "a",
    // then [3,4) with body "b".
    std::string_view line = text.substr(at, (nl == text.npos ? text.size() : nl) - at);
    // Measured before the CR and byte-order mark come off, so both count towards the limit.
    if (line.size() > kMaxLine) break;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (HasPrefix(line, "\xEF\xBB\xBF")) line.remove_prefix(3);
    out.push_back(SettingLine{TrimSpace(line), line, at, end});
    at = end;
  }
  return out;
}

std::string CutChars(std::string_view s, size_t n) {
  size_t i = 0;
  for (size_t k = 0; k < n && i < s.size(); k++) DecodeRune(s, i);
  // Nothing was dropped, so no ellipsis: with n = 3, "abc" stays as it is and "abcd" becomes
  // "abc…", n + 1 characters long.
  if (i == s.size()) return std::string(s);
  return std::string(s.substr(0, i)) + "\u2026";
}

std::vector<std::string_view> SettingLines(std::string_view text) {
  std::vector<std::string_view> out;
  for (const SettingLine& l : SettingLinesAt(text)) {
    // The empty test must come first, since front() needs a character. The value is already
    // trimmed, so an indented "#" also counts as a comment.
    if (l.value.empty() || l.value.front() == '#') continue;
    out.push_back(l.value);
  }
  return out;
}

std::string AppendLine(std::string text, std::string_view line) {
  size_t nl = text.find('\n');
  // Chosen before text grows; without any newline in text it is LF. "a\r\nb" plus "c" gives
  // "a\r\nb\r\nc\r\n".
  std::string_view ending = nl != text.npos && nl > 0 && text[nl - 1] == '\r' ? "\r\n" : "\n";
  if (!text.empty() && text.back() != '\n') text += ending;
  text += line;
  text += ending;
  return text;
}

std::string Sha1Hex(std::string_view data) {
  unsigned char md[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), md);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : md) {
    // High half first: 0xAF gives "af".
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace base
