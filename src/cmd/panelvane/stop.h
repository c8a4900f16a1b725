// Stop signals: the launcher as shipped ends an app with SIGTERM rather than a message, and a
// terminal sends SIGINT or SIGHUP. Each ends the program through its usual exit path.
#pragma once

#include <signal.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace panelvane {

// blockStopSignals blocks SIGTERM, SIGINT and SIGHUP in the calling thread and returns them. Call
// it first in main, before any thread starts, so that every thread inherits the mask and only
// the watcher ever takes them.
sigset_t blockStopSignals();

// watchStopSignals starts a thread that waits for one of the signals in set and then calls
// onStop, once. onStop is expected to end the process.
void watchStopSignals(const sigset_t& set, std::function<void()> onStop);

// lockBy tries to take mu until the deadline; a holder busy past it (a page decode on the main
// thread, say) must not hold the exit up.
bool lockBy(std::mutex& mu, std::chrono::steady_clock::time_point deadline);

}  // namespace panelvane
