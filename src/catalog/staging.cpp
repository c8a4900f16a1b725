// The hidden folders downloads work in, and the room they may use.
#include <sys/statvfs.h>

#include <filesystem>
#include <system_error>

#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/internal.h"

namespace catalog {

namespace fs = std::filesystem;

void CleanStaging(const std::string& libDir) {
  std::error_code ec;
  for (fs::directory_iterator it(libDir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!base::HasPrefix(name, kStagingPrefix)) continue;
    // remove_all takes a symbolic link away without following it.
    std::error_code rm;
    fs::remove_all(it->path(), rm);
  }
}

namespace detail {

base::Result<int64_t> freeSpace(const std::string& dir) {
  struct statvfs st;
  if (::statvfs(dir.c_str(), &st) != 0) return base::Errorf("statvfs " + dir + " failed");
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

void removeAll(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool existsHere(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace detail
}  // namespace catalog
