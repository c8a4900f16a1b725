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

// Sha1Hex is the lower-case hex SHA-1 digest of data.
std::string Sha1Hex(std::string_view data);

}  // namespace base
