// UTF-8 decoding and the Unicode classes the text code relies on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

constexpr char32_t kReplacement = 0xFFFD;

// DecodeRune reads one character at s[i] and advances i; an invalid or truncated sequence reads
// as U+FFFD and advances one byte.
char32_t DecodeRune(std::string_view s, size_t& i);
void AppendRune(std::string& out, char32_t r);
std::u32string ToRunes(std::string_view s);
std::string FromRunes(std::u32string_view r);
// ToValidUTF8 replaces every invalid byte by U+FFFD.
std::string ToValidUTF8(std::string_view s);
bool ValidUTF8(std::string_view s);
size_t RuneCount(std::string_view s);

bool IsLetter(char32_t r);
bool IsDigit(char32_t r);
// IsSpace is Unicode white space (with U+0085 and U+00A0), as Go's unicode.IsSpace.
bool IsSpace(char32_t r);
char32_t ToLowerRune(char32_t r);
std::string ToLower(std::string_view s);

// Fields splits s at runs of Unicode white space; no empty words.
std::vector<std::string> Fields(std::string_view s);
// TrimSpace removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view p);
bool HasSuffix(std::string_view s, std::string_view p);

}  // namespace base
