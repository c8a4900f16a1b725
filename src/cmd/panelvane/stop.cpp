/*
 * Blocks the stop signals and collects them with sigwait on a detached thread, so onStop runs as
 * ordinary code, free of signal-handler limits.
 */
#include "cmd/panelvane/stop.h"

#include <pthread.h>

#include <thread>

namespace panelvane {

sigset_t blockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

void watchStopSignals(const sigset_t& set, std::function<void()> onStop) {
  std::thread([set, onStop = std::move(onStop)] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    onStop();
  }).detach();
}

bool lockBy(std::mutex& mu, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Tried before the clock is read, so a free mutex is taken even past the deadline.
    if (mu.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace panelvane
