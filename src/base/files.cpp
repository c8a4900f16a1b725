/*
 * Reads and writes whole files through POSIX calls; the writers and ReadFile report failures as
 * Status or Result errors. Both writers create the parent folders first and push their bytes
 * through writeAll. WriteFileAtomic then syncs, closes and renames, while WriteFile truncates the
 * target itself. RemoveStaleTemps parses the temporary names that WriteFileAtomic builds, so the
 * two must change together.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace base {
namespace {

// Reads errno, so it has to run before another call can overwrite it.
Error sysError(const std::string& what, const std::string& path) {
  return Error{what + " " + path + ": " + std::strerror(errno),
               errno == ENOENT ? ErrorKind::NotFound : ErrorKind::Other};
}

// "a/b" gives "a", "/a" gives "/", and a bare "a" gives the empty string, which MkdirAll accepts
// as nothing to do.
std::string parentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// One write may take only part of the data, so the loop drops what was taken and goes on; an
// interrupted call is repeated.
Status writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(sysError("write", path));
    }
    data.remove_prefix(size_t(n));
  }
  return Ok();
}

}  // namespace

Status MkdirAll(const std::string& path) {
  if (path.empty()) return Ok();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return Fail("mkdir " + path + ": not a directory");
  }
  std::string parent = parentOf(path);
  // The parent of "/" is "/" itself, so the comparison keeps the recursion from running forever.
  if (!parent.empty() && parent != path) {
    if (auto s = MkdirAll(parent); !s) return s;
  }
  // EEXIST is accepted because another task may have made the folder since the stat above.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Fail(sysError("mkdir", path));
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data) {
  if (auto s = MkdirAll(parentOf(path)); !s) return s;
  // Unique per writer: two tasks saving the same file never share a temporary.
  static std::atomic<uint64_t> seq{0};
  std::string tmp = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(++seq);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(sysError("create", tmp));
  Status st = writeAll(fd, data, tmp);
  // The data is synced before the rename, so that the final name is not given to contents still
  // unwritten.
  if (st && ::fsync(fd) != 0) st = Fail(sysError("sync", tmp));
  // The close runs even after a failure, to release the descriptor, but the first error is the one
  // kept.
  if (::close(fd) != 0 && st) st = Fail(sysError("close", tmp));
  if (st && ::rename(tmp.c_str(), path.c_str()) != 0) st = Fail(sysError("rename", path));
  if (!st) ::unlink(tmp.c_str());
  return st;
}

void RemoveStaleTemps(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    // "<name>.tmp<pid>-<seq>"
    size_t at = name.rfind(".tmp");
    if (at == std::string_view::npos || at == 0) continue;
    std::string_view rest = name.substr(at + 4);
    size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
    // At most nine digits pass, so stol cannot overflow.
    auto digits = [](std::string_view t) {
      return !t.empty() && t.size() < 10 &&
             std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) continue;
    pid_t pid = pid_t(std::stol(std::string(rest.substr(0, dash))));
    // Signal 0 only tests whether the process exists. A refusal such as EPERM still means it does,
    // so only ESRCH marks its file as stale.
    if (pid == ::getpid() || (pid > 0 && (::kill(pid, 0) == 0 || errno != ESRCH))) continue;
    stale.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& n : stale) {
    std::string p = dir + "/" + n;
    struct stat st;
    // lstat does not follow links, so symbolic links and folders with a matching name stay.
    if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(p.c_str());
  }
}

Status WriteFile(const std::string& path, std::string_view data) {
  if (auto s = MkdirAll(parentOf(path)); !s) return s;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(sysError("create", path));
  Status st = writeAll(fd, data, path);
  if (::close(fd) != 0 && st) st = Fail(sysError("close", path));
  return st;
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", path));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is built before close, which may change errno.
      Error e = sysError("read", path);
      ::close(fd);
      return Fail(e);
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace base
