/*
 * Converts between UTF-8 bytes and code points, and builds trimming, splitting, lowercasing and
 * character tests on that. The forward loops hand DecodeRune an index, which each call moves by at
 * least one byte, so they end on malformed input too. Callers that need the source bytes save the
 * index first and compare it with the advanced one. AppendRune goes the other way and writes only
 * well-formed sequences. No state is kept between calls.
 */
#include "base/utf8.h"

#include <utf8proc.h>

namespace base {

// The caller must ensure i < s.size(), since the first byte is read unchecked.
char32_t DecodeRune(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    i++;
    return b0;
  }
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t k) { return char32_t(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  // Lead bytes C0 and C1 are left out because they could only spell values below 0x80. For C3 A9,
  // 3 << 6 gives 0xC0, and 0x29 from the second byte makes 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    char32_t r = (char32_t(b0 & 0x1F) << 6) | at(1);
    i += 2;
    return r;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = (char32_t(b0 & 0x0F) << 12) | (at(1) << 6) | at(2);
    // Overlong forms and surrogates fall through to the one-byte step at the end, so their
    // remaining bytes are read again on their own. E2 82 AC passes as 0x2000 | 0x80 | 0x2C =
    // 0x20AC.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) {
      i += 3;
      return r;
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = (char32_t(b0 & 0x07) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    if (r >= 0x10000 && r <= 0x10FFFF) {
      i += 4;
      return r;
    }
  }
  i++;
  return kReplacement;
}

void AppendRune(std::string& out, char32_t r) {
  // Values that UTF-8 cannot carry are replaced before a length is chosen, so the branches below
  // need no further checks.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kReplacement;
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

std::u32string ToRunes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += DecodeRune(s, i);
  return out;
}

std::string FromRunes(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) AppendRune(out, c);
  return out;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    // U+FFFD can also be real text. Only the three bytes EF BF BD count as that; a replacement
    // that consumed one byte marks an error.
    if (DecodeRune(s, i) == kReplacement && !(i - j == 3 && s.substr(j, 3) == "\xEF\xBF\xBD"))
      return false;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    char32_t r = DecodeRune(s, i);
    if (r == kReplacement && i - j == 1) {
      AppendRune(out, r);
    } else {
      out.append(s.substr(j, i - j));
    }
  }
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); n++) DecodeRune(s, i);
  return n;
}

bool IsLetter(char32_t r) {
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, while '@' (0x40)
  // becomes 0x60 and stays outside the range.
  if (r < 0x80) return (r | 0x20) >= 'a' && (r | 0x20) <= 'z';
  switch (utf8proc_category(utf8proc_int32_t(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
      return true;
    default:
      return false;
  }
}

bool IsDigit(char32_t r) {
  if (r < 0x80) return r >= '0' && r <= '9';
  return utf8proc_category(utf8proc_int32_t(r)) == UTF8PROC_CATEGORY_ND;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return (r >= 'A' && r <= 'Z') ? r + 32 : r;
  return char32_t(utf8proc_tolower(utf8proc_int32_t(r)));
}

std::string ToLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out += char(b >= 'A' && b <= 'Z' ? b + 32 : b);
      i++;
      continue;
    }
    AppendRune(out, ToLowerRune(DecodeRune(s, i)));
  }
  return out;
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  // npos means no word is open; otherwise this is the byte offset where the current word began.
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    bool sp = IsSpace(DecodeRune(s, i));
    if (sp) {
      if (start != std::string_view::npos) out.emplace_back(s.substr(start, j - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = j;
    }
  }
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string_view TrimSpace(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t i = b;
    if (!IsSpace(DecodeRune(s, i))) break;
    b = i;
  }
  size_t e = s.size();
  // Only the tail is decoded, at most four bytes back and never before b. For a final E3 80 80
  // (U+3000), k stops at E3, decoding ends exactly at e, and all three bytes are dropped.
  while (e > b) {
    // Step back to the start of the last character.
    size_t k = e - 1;
    while (k > b && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80 && e - k < 4) k--;
    size_t i = k;
    char32_t r = DecodeRune(s, i);
    if (i != e) k = e - 1, r = kReplacement;  // not a whole character: not space
    if (!IsSpace(r)) break;
    e = k;
  }
  return s.substr(b, e - b);
}

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool HasSuffix(std::string_view s, std::string_view p) {
  // The size test must come first, or the subtraction would wrap around and substr would throw.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace base
