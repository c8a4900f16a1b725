// Benchmarks that measure a whole process (its start-up, its peak memory) run themselves again
// with "--fresh-process" (or arguments of their own); the child prints its figures on standard
// output. Also the readings of the process's own memory.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace benchutil {

inline constexpr const char* kFreshFlag = "--fresh-process";

// runSelf runs this program again with the given arguments and returns what it printed.
inline std::string runSelf(std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  char self[] = "/proc/self/exe";
  std::vector<char*> argv{self};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &fa, nullptr, argv.data(), environ) != 0) std::abort();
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

// runFresh runs this program with kFreshFlag and returns what it printed.
inline std::string runFresh() { return runSelf({kFreshFlag}); }

// statusKiB reads a line such as "VmHWM:" of /proc/self/status, in KiB; -1 when it is missing.
inline int64_t statusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::strlen(key));
  }
  return -1;
}

// resetPeak makes VmHWM start again from the present resident size.
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace benchutil
