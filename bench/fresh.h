// Benchmarks that measure a whole process (its start-up, its peak memory) run themselves again
// with "--fresh-process"; the child prints its figures on standard output.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

extern char** environ;

namespace benchutil {

inline constexpr const char* kFreshFlag = "--fresh-process";

// runFresh runs this program with kFreshFlag and returns what it printed.
inline std::string runFresh() {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  char self[] = "/proc/self/exe";
  std::string flag = kFreshFlag;
  char* argv[] = {self, flag.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &fa, nullptr, argv, environ) != 0) std::abort();
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  char buf[256];
  for (ssize_t k; (k = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(k));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

}  // namespace benchutil
