// Internal: folder listing without following links, bounded file reads, the shared state of an
// open book.
#pragma once

#include <zip.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "library/library.h"

namespace library::detail {

// sysError reads like "open /x/y: no such file or directory", from errno.
base::Error sysError(std::string_view what, const std::string& path);

// Entry is one direct entry of a folder. Symbolic links are never listed: neither a link to a
// folder nor one to a file, so nothing outside the library is reached through one.
struct Entry {
  std::string name;
  bool dir = false;
};
// listDir lists the folder open at fd (which stays open and owned by the caller), without "." and
// "..".
base::Result<std::vector<Entry>> listDir(int fd);

// readAt reads the regular file name inside folder dirfd (AT_FDCWD for a plain path), not
// following a final link and never blocking on a pipe or device. With cut set it returns at most
// limit bytes; otherwise a file over limit bytes fails with tooLarge.
base::Result<std::string> readAt(int dirfd, const std::string& name, int64_t limit, bool cut);
base::Error tooLarge(int64_t limit);

// readInfoAt reads "book.json" in the folder open at dirfd; any failure gives an empty Info.
Info readInfoAt(int dirfd);

// readInfoFile reads "book.json" in the folder open at dirfd; nothing when it is missing,
// unreadable or not a JSON object.
std::optional<Info> readInfoFile(int dirfd);
// zipComicInfo reads "ComicInfo.xml" of archive z; nothing when it has none or it is too large
// or unreadable.
std::optional<ComicInfo> zipComicInfo(zip_t* z);
// folderComicInfo reads file name (a "ComicInfo.xml" in any case) in the folder open at dirfd.
std::optional<ComicInfo> folderComicInfo(int dirfd, const std::string& name);
// archiveComicInfo opens archive name in the folder open at dirfd, through no link, and reads
// its "ComicInfo.xml".
std::optional<ComicInfo> archiveComicInfo(int dirfd, const std::string& name);

// naturalLower is Natural on strings already lower-cased.
bool naturalLower(std::string_view a, std::string_view b);
// joinPath joins a folder and a name with one "/".
std::string joinPath(const std::string& dir, std::string_view name);

// Handle is what every copy of a Reader shares. mu serialises all use of the archive (libzip
// handles are not safe to use from two threads at once) and guards zip and closed; the page
// lists never change after Open.
struct Handle {
  std::mutex mu;
  zip_t* zip = nullptr;
  bool closed = false;
  std::vector<zip_uint64_t> members;  // archive book: page members in page order
  std::vector<std::string> paths;     // folder book: page files in page order

  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (zip) zip_discard(zip);
  }
};

}  // namespace library::detail
