// Folder listing, file reading and deletion for books: no link is followed, no read is
// unbounded and no delete reaches outside the library folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "library/internal.h"

namespace library::detail {

base::Error sysError(std::string_view what, const std::string& path) {
  // errno is copied before anything else, because building strings or calling strerror may
  // overwrite it. For the same reason callers build this error before they close a descriptor.
  int e = errno;
  std::string msg = std::strerror(e);
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = char(msg[0] + 32);
  return base::Error{std::string(what) + " " + path + ": " + msg,
                     e == ENOENT ? base::ErrorKind::NotFound : base::ErrorKind::Other};
}

base::Error tooLarge(int64_t limit) {
  return base::Error{"page is too large (over " + std::to_string(limit) + " bytes)"};
}

base::Result<std::vector<Entry>> listDir(int fd) {
  // closedir also closes the descriptor its stream was made from, so the stream gets a duplicate
  // and the caller's fd stays open. The duplicate shares its read position with fd, hence the
  // rewind before reading.
  int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return base::Fail(sysError("read", "folder"));
  DIR* d = ::fdopendir(own);
  if (!d) {
    base::Error e = sysError("read", "folder");
    ::close(own);
    return base::Fail(e);
  }
  ::rewinddir(d);
  std::vector<Entry> out;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells them apart. It is
    // cleared on every turn because a failed fstatat below may have set it.
    errno = 0;
    dirent* de = ::readdir(d);
    if (!de) break;
    std::string_view name = de->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = de->d_type;
    // Some file systems do not report a type, so the entry itself is examined, not a link's
    // target. One that cannot be examined is skipped. Whatever is neither link nor folder counts
    // as a file here; readAt later refuses pipes and devices.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    out.push_back({std::string(name), type == DT_DIR});
  }
  if (errno != 0) {
    base::Error e = sysError("read", "folder");
    ::closedir(d);
    return base::Fail(e);
  }
  ::closedir(d);
  return out;
}

base::Result<std::string> readAt(int dirfd, const std::string& name, int64_t limit, bool cut) {
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return base::Fail(sysError("open", name));
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    base::Error e = sysError("stat", name);
    ::close(fd);
    return base::Fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail("open " + name + ": not a regular file");
  }
  if (!cut && st.st_size > limit) {
    ::close(fd);
    return base::Fail(tooLarge(limit));
  }
  // The file may grow after the check; one byte past the limit tells us so.
  int64_t want = cut ? limit : limit + 1;
  std::string out;
  // One byte beyond the reported size leaves room to see the end without growing. With limit 100
  // and a 40-byte file, want is 101 and the buffer 41: the first read can bring 40 bytes, the next
  // returns 0.
  out.resize(size_t(std::min<int64_t>(want, std::max<int64_t>(st.st_size, 0) + 1)));
  size_t n = 0;
  for (;;) {
    if (n == out.size()) {
      if (int64_t(n) >= want) break;
      // Doubling keeps the number of reads low, and the added 64 KiB lifts a file that reports
      // size 0 from 1 byte to 65538, or to want if that is less.
      out.resize(size_t(std::min<int64_t>(want, int64_t(n) * 2 + 65536)));
    }
    ssize_t r = ::read(fd, out.data() + n, out.size() - n);
    if (r < 0) {
      if (errno == EINTR) continue;
      base::Error e = sysError("read", name);
      ::close(fd);
      return base::Fail(e);
    }
    if (r == 0) break;
    n += size_t(r);
  }
  ::close(fd);
  out.resize(n);
  if (!cut && int64_t(n) > limit) return base::Fail(tooLarge(limit));
  return out;
}

}  // namespace library::detail

namespace library {
namespace {

// Fds closes the folders it holds.
struct Fds {
  std::vector<int> fds;
  ~Fds() {
    for (int fd : fds) ::close(fd);
  }
};

base::Error refused(std::string_view rel, std::string_view why) {
  return base::Errorf("not deleted: " + std::string(rel) + ": " + std::string(why));
}

}  // namespace

base::Status Remove(const std::string& root, std::string_view rel, bool zip) {
  std::vector<std::string> parts;
  for (size_t at = 0; at <= rel.size();) {
    size_t end = std::min(rel.find('/', at), rel.size());
    parts.emplace_back(rel.substr(at, end - at));
    at = end + 1;
  }
  for (const auto& p : parts) {
    if (p.empty() || p == "." || p == ".." || p.find('\0') != std::string::npos) {
      return base::Fail(refused(rel, "not a path inside the library"));
    }
  }
  // The library folder itself may be a link; nothing below it may.
  Fds open;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(detail::sysError("open", root));
  open.fds.push_back(fd);
  // open.fds[k] is the folder holding parts[k].
  for (size_t k = 0; k + 1 < parts.size(); k++) {
    fd = ::openat(open.fds.back(), parts[k].c_str(),
                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return base::Fail(refused(rel, "a folder on its path is a link or gone"));
    open.fds.push_back(fd);
  }
  int parent = open.fds.back();
  const std::string& last = parts.back();
  struct stat st;
  if (::fstatat(parent, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return base::Fail(detail::sysError("stat", std::string(rel)));
  }
  if (zip) {
    if (!S_ISREG(st.st_mode)) return base::Fail(refused(rel, "no longer an archive"));
    // unlinkat never follows a link: should the name change meanwhile, only the name goes.
    ::unlinkat(parent, last.c_str(), 0);
  } else {
    if (!S_ISDIR(st.st_mode)) return base::Fail(refused(rel, "no longer a folder"));
    int book = ::openat(parent, last.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (book < 0) return base::Fail(refused(rel, "no longer a folder"));
    open.fds.push_back(book);
    // What the book showed: its pages (links are never pages) and its metadata.
    if (auto entries = detail::listDir(book)) {
      for (const auto& e : *entries) {
        if (!e.dir && (isImage(e.name) || e.name == "book.json")) {
          ::unlinkat(book, e.name.c_str(), 0);
        }
      }
    }
    // Fails, as it should, while anything else is left inside.
    ::unlinkat(parent, last.c_str(), AT_REMOVEDIR);
  }
  // Folders left empty go, up to the library folder; the first that is not empty stops it.
  for (size_t k = parts.size() - 1; k-- > 0;) {
    if (::unlinkat(open.fds[k], parts[k].c_str(), AT_REMOVEDIR) != 0) break;
  }
  return base::Ok();
}

}  // namespace library
