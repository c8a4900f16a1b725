// Start-up pieces of the entry: device detection, the data folder, screen.log and log lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace panelvane {

// isMove tells a Paper Pro Move from a Paper Pro; why is the reason for screen.log. root is
// prefixed to every system path read, so tests can point it at a fake tree.
std::pair<bool, std::string> isMove(std::string_view device, const std::string& root = "");

// dataFolder is the -data value if given, else the executable's folder, else TMPDIR or /tmp.
// exe is the executable's path, empty when it cannot be determined.
std::string dataFolder(const std::string& flag, const std::string& exe);
// executablePath is the running program's path, or empty.
std::string executablePath();

// screenLine is the one line of screen.log.
std::string screenLine(int64_t pw, int64_t ph, int64_t fw, int64_t fh, int64_t orient,
                       const std::string& why);
// writeScreenLog replaces screen.log in dir; nothing is written when dir does not exist.
void writeScreenLog(const std::string& dir, const std::string& line);

// logLine writes one line to standard error, prefixed with the local date and time.
void logLine(const std::string& msg);

}  // namespace panelvane
