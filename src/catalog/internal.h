// Helpers shared by the files of package catalog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace catalog::detail {

// Parallel runs task(i) for i = 0 … n-1 on at most workers tasks at once, handing out the
// indices in order; once stop() is true no further index is handed out. It returns when every
// task has ended. Without a thread to be had, the work runs in the calling task.
void Parallel(int64_t n, int workers, const std::function<void(int64_t)>& task,
              const std::function<bool()>& stop = nullptr);

// Atoi reads a whole decimal integer with an optional sign; anything else is 0.
int64_t Atoi(std::string_view s);

// cleanName turns text from a service into one line fit for a file name: separators, NUL and
// other control characters become spaces, white space collapses, and the result is cut to 80
// bytes on a character boundary.
std::string cleanName(std::string_view s);

// freeSpace is the bytes an unprivileged writer may still use on dir's file system.
base::Result<int64_t> freeSpace(const std::string& dir);
// removeAll deletes path with everything below it; a symbolic link is removed, not followed.
void removeAll(const std::string& path);
// existsHere tells whether anything, a dangling symbolic link included, has that path.
bool existsHere(const std::string& path);

}  // namespace catalog::detail
