// Bringing feed bodies to UTF-8: gzip, byte-order marks, UTF-16, declared legacy encodings and
// undeclared legacy bytes.
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

std::string singleByte(std::string_view in, bool cp1252) {
  std::string out;
  out.reserve(in.size() + in.size() / 8);
  for (char ch : in) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      base::AppendRune(out, cp1252 && b < 0xA0 ? kCP1252[b - 0x80] : char32_t{b});
    }
  }
  return out;
}

// The names glibc's iconv knows for the labels feeds use; the supersets the web reads them as.
std::string iconvName(const std::string& label) {
  if (label == "gb2312" || label == "gbk" || label == "x-gbk" || label == "chinese" ||
      label == "csgb2312" || label == "gb_2312-80") {
    return "GB18030";
  }
  if (label == "euc-kr" || label == "ks_c_5601-1987" || label == "korean" ||
      label == "windows-949") {
    return "CP949";
  }
  if (label == "shift_jis" || label == "shift-jis" || label == "sjis" || label == "x-sjis" ||
      label == "ms_kanji" || label == "windows-31j" || label == "csshiftjis") {
    return "CP932";
  }
  if (label == "big5") return "BIG5-HKSCS";
  return label;
}

// convert runs iconv over the whole input; undecodable bytes become U+FFFD.
std::optional<std::string> convert(const std::string& from, std::string_view in) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t used = 0;
  while (srcLeft > 0) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    used = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {
      // EILSEQ or a sequence cut short at the end.
      if (out.size() - used < 4) out.resize(out.size() * 2);
      out.replace(used, 3, "\xEF\xBF\xBD");
      used += 3;
      src++;
      srcLeft--;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  out.resize(used);
  return out;
}

std::string fromUTF16(std::string_view in, bool bigEndian) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  auto unit = [&](size_t k) -> char32_t {
    auto a = static_cast<unsigned char>(in[k]), b = static_cast<unsigned char>(in[k + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  while (i + 1 < in.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size()) {
      char32_t lo = unit(i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        i += 2;
        u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = base::kReplacement;
    base::AppendRune(out, u);
  }
  return out;
}

// declaredEncoding reads encoding="..." from a leading XML declaration.
std::string declaredEncoding(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos || s.substr(b, 5) != "<?xml") return "";
  size_t e = s.find("?>", b);
  if (e == std::string_view::npos || e - b > 1024) return "";
  std::string_view decl = s.substr(b, e - b);
  size_t k = decl.find("encoding");
  if (k == std::string_view::npos) return "";
  k = decl.find_first_not_of(" \t\r\n", k + 8);
  if (k == std::string_view::npos || decl[k] != '=') return "";
  k = decl.find_first_not_of(" \t\r\n", k + 1);
  if (k == std::string_view::npos || (decl[k] != '"' && decl[k] != '\'')) return "";
  size_t q = decl.find(decl[k], k + 1);
  if (q == std::string_view::npos) return "";
  return std::string(decl.substr(k + 1, q - k - 1));
}

// validUTF8 skips ASCII eight bytes at a time: most feeds are mostly ASCII.
bool validUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    uint64_t w;
    while (i + 8 <= s.size()) {
      std::memcpy(&w, s.data() + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
      continue;
    }
    size_t k = i;
    if (base::DecodeRune(s, k) == base::kReplacement && k - i != 3) return false;
    i = k;
  }
  return true;
}

// Undeclared legacy text shows no valid multi-byte sequence at all; UTF-8 with a stray bad byte
// has some.
bool looksLegacy(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      i++;
      continue;
    }
    size_t k = i;
    char32_t r = base::DecodeRune(s, k);
    if (r != base::kReplacement || k - i == 3) return false;
    i = k;
  }
  return true;
}

}  // namespace

base::Result<std::string> charsetReader(std::string_view label, std::string_view input) {
  std::string l = base::ToLower(label);
  if (l == "latin1" || l == "us-ascii" || l == "iso-8859-1") return singleByte(input, false);
  if (l == "windows-1252" || l == "cp1252" || l == "x-cp1252") return singleByte(input, true);
  // Other labels go through iconv when it knows them. A 16- or 32-bit label on a body that reached
  // here is a false declaration: the bytes are read as UTF-8, as for labels nobody knows.
  if (!l.starts_with("utf") && !l.starts_with("ucs")) {
    if (auto out = convert(iconvName(l), input)) return std::move(*out);
  }
  return std::string(input);
}

std::string toUTF8(std::string_view in) {
  auto byteAt = [&](size_t k) { return k < in.size() ? static_cast<unsigned char>(in[k]) : 0x100; };
  if (byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) {
    std::string_view rest = in.substr(3);
    return validUTF8(rest) ? std::string(rest) : base::ToValidUTF8(rest);
  }
  if (byteAt(0) == 0xFF && byteAt(1) == 0xFE) return fromUTF16(in.substr(2), false);
  if (byteAt(0) == 0xFE && byteAt(1) == 0xFF) return fromUTF16(in.substr(2), true);
  if (byteAt(0) == '<' && byteAt(1) == 0 && byteAt(2) == '?' && byteAt(3) == 0) {
    return fromUTF16(in, false);
  }
  if (byteAt(0) == 0 && byteAt(1) == '<' && byteAt(2) == 0 && byteAt(3) == '?') {
    return fromUTF16(in, true);
  }
  std::string label = declaredEncoding(in);
  std::string lower = base::ToLower(label);
  std::string out;
  if (!label.empty() && lower != "utf-8" && lower != "utf8") {
    out = charsetReader(label, in).value_or(std::string(in));
  } else {
    out.assign(in);
  }
  if (validUTF8(out)) return out;
  // Bytes that are not UTF-8 under no declaration (or a false one) are most often windows-1252.
  if (looksLegacy(out)) return singleByte(out, true);
  return base::ToValidUTF8(out);
}

}  // namespace feeds
