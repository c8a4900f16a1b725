// Files of the data folder that matter are replaced atomically: written under a name unique to
// the writer, then renamed over the old one, so a crash leaves the old or the new file whole.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace base {

// MkdirAll creates path and its parents with mode 0755.
Status MkdirAll(const std::string& path);
// WriteFileAtomic writes data to path with mode 0644 through a temporary file and a rename;
// parent folders are created.
Status WriteFileAtomic(const std::string& path, std::string_view data);
// RemoveStaleTemps deletes the temporaries that WriteFileAtomic left in dir (not below it) when
// its process was killed between writing and renaming: those of processes no longer running.
void RemoveStaleTemps(const std::string& dir);
// WriteFile writes in place (for files whose loss costs nothing).
Status WriteFile(const std::string& path, std::string_view data);
Result<std::string> ReadFile(const std::string& path);
bool Exists(const std::string& path);

}  // namespace base
