#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// Quote renders s as a double-quoted literal the way Go's %q does: printable characters as they
// are, \a \b \f \n \r \t \v \\ \" escaped, other control and invalid bytes as \xNN or \uNNNN.
std::string Quote(std::string_view s);

// SettingLines reads a settings file of the data folder the way all of them are read: line by
// line (LF or CRLF), a byte-order mark removed from the start of a line, each line trimmed, empty
// lines and lines starting with "#" skipped. A line longer than 64 KiB ends the reading; the lines
// before it stay. The views point into text.
std::vector<std::string_view> SettingLines(std::string_view text);

// CutChars keeps the first n characters of s (an invalid byte counting as one) and, when that
// drops any, ends what it keeps with "…". Text from outside passes through it before it is laid
// out or stored, so that what it costs does not grow with what was sent.
std::string CutChars(std::string_view s, size_t n);

// kTitleChars bounds titles and the other one- and two-line texts from outside (names, credits,
// second lines): none is drawn on more than two lines, and a line of the widest screen holds
// under 300 characters even of the narrowest letters, so the cut never shows.
inline constexpr size_t kTitleChars = 1000;
// kNoteChars bounds the hover text printed below a comic strip: real ones run to a few hundred
// characters; this is some twenty-five lines of the page.
inline constexpr size_t kNoteChars = 2000;

// SettingLine is one line of a settings file where it lies in the text, for rewriting the file
// with every other byte kept: value is what SettingLines reads of it (possibly empty or a
// comment), [begin, end) the whole line with its ending, and body the line without its ending
// and without a leading byte-order mark.
struct SettingLine {
  std::string_view value, body;
  size_t begin = 0, end = 0;
};
// SettingLinesAt is every line SettingLines reads, comments and blank lines included, with the
// same stop at a line longer than 64 KiB.
std::vector<SettingLine> SettingLinesAt(std::string_view text);
// AppendLine adds line at the end of a settings file's text, first ending an unended last line;
// the new line ends the way the text's first line does (CRLF or LF).
std::string AppendLine(std::string text, std::string_view line);

// Sha1Hex is the lower-case hex SHA-1 digest of data.
std::string Sha1Hex(std::string_view data);

}  // namespace base
