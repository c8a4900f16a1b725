// The launcher half of the emulator: the framebuffer socket, the shared memory, a live copy of
// the panel as the app last asked for it to be shown, and the messages a tablet would send.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "img/picture.h"

namespace emu {

using Clock = std::chrono::steady_clock;

// Input event types: the launcher's touch and pen press, release and movement.
inline constexpr int32_t kTouchDown = 16, kTouchUp = 17, kTouchMove = 18;
inline constexpr int32_t kPenDown = 32, kPenUp = 33, kPenMove = 34;

struct Counters {
  int64_t full = 0, partial = 0;
  int64_t area = 0;       // panel pixels covered by all updates
  int64_t refreshes = 0;  // requests for a full refresh
  int64_t mode = -1;      // last refresh mode set
};

// Shown is one entry of the panel's recent history, as the page's log and overlay show it.
struct Shown {
  enum Kind { Full, Partial, Deep, Mode, Cleared };
  uint64_t seq = 0;  // rises with every entry
  int64_t ms = 0;    // wall clock, milliseconds since the epoch
  Kind kind = Full;
  int32_t x = 0, y = 0, w = 0, h = 0;  // the panel pixels it covers, clamped to the panel
  int64_t mode = -1;                   // the refresh mode in force
};

// Sent is one input message as it went to the app.
struct Sent {
  uint64_t seq = 0;
  int32_t type = 0, x = 0, y = 0, slot = 0;
};

inline constexpr size_t kShownKept = 200, kSentKept = 256;

// The launcher's pixel format codes for an RGB565 buffer of each tablet's panel; the app only
// ever writes RGB565.
inline constexpr uint8_t kFormatPro = 3, kFormatMove = 6;

// How long after a stop request an app that is still running is killed.
inline constexpr auto kStopGrace = std::chrono::seconds(3);
// How often a finger held still is reported again as a press.
inline constexpr auto kHeldRepeat = std::chrono::milliseconds(250);

struct Launcher {
  int w = 0, h = 0;             // panel, native portrait position
  uint8_t format = kFormatPro;  // the one the app must ask for
  // As shipped, the launcher ends an app with SIGTERM; newer ones may send a message instead.
  bool terminateMessage = false;
  // Newer launchers' habit, off unless asked for: the app's thread sleeps about a second after a
  // refresh-mode or full-refresh message, so that its cost can be seen.
  bool stallAfterRefresh = false;
  std::string sockPath;
  int lfd = -1;  // once Serve runs, read and cleared under mu
  int32_t shmID = 0;
  std::string shmName;
  uint8_t* shm = nullptr;
  size_t shmSize = 0;

  std::mutex mu;  // guards everything below
  std::condition_variable cv;
  int conn = -1;
  bool connected = false, ended = false;
  std::vector<uint16_t> live;  // what the panel shows
  Counters counters;
  uint64_t version = 0;     // rises with every update
  uint64_t changes = 0;     // rises with every change the page shows (picture, counters, state)
  std::deque<Shown> shown;  // the last kShownKept entries
  std::deque<Sent> sent;    // the last kSentKept input messages
  uint64_t shownSeq = 0, sentSeq = 0;
  int32_t rotation = -1;  // the last rotation notice sent, -1 before any
  Clock::time_point lastActivity = Clock::now();
  Clock::time_point lastInput;    // when the last message went to the app
  std::optional<int> exitStatus;  // the app's, once it has ended
  uint32_t key = 0;               // the app's framebuffer key, new at every start
  pid_t app = -1;                 // the app's process, once started
  // Fingers down, by slot: where each is and when it was last reported to the app.
  struct Held {
    int32_t slot = 0, x = 0, y = 0;
    Clock::time_point at;
  };
  std::vector<Held> held;

  std::mutex sendMu;  // keeps messages whole; taken before mu when both are held

  // Open listens on path and creates the shared memory; Close removes both.
  base::Status Open(const std::string& path);
  void Close();
  // Serve accepts the app, answers its initialise message and reads its updates until the
  // connection ends, then waits for the next start of the app, until Close. Run it on a thread
  // of its own.
  void Serve();

  // What a tablet sends. Sends fail quietly when no app is connected.
  void Input(int32_t type, int32_t x, int32_t y, int32_t slot = 0);
  void Tap(int32_t x, int32_t y);
  void Swipe(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void MultiTap(int32_t x, int32_t y);
  void Rotate(int32_t n);
  // Terminate asks the app to end, by SIGTERM or by the message, and kills it when it is still
  // running kStopGrace later.
  void Terminate();
  // Signal sends the app a signal of the caller's choosing (SIGINT, SIGHUP), with the same grace.
  void Signal(int sig);
  // RepeatHeld reports fingers held still again as presses, as the launcher does, until Close.
  // Run it on a thread of its own.
  void RepeatHeld();
  // Hangup ends the connection without a terminate message.
  void Hangup();

  // Picture is the panel as shown, as RGBA.
  img::RGBA Picture();
  // Pixels copies the part x, y, w, h of the panel, inside it, in the panel's format.
  std::vector<uint16_t> Pixels(int32_t x, int32_t y, int32_t w, int32_t h);
  // ResetCounters starts the counters from zero.
  void ResetCounters();
  // WaitFirstUpdate waits for the app's first update, its end, or the time limit.
  bool WaitFirstUpdate(Clock::duration limit);
  // WaitQuiet waits until nothing has arrived for quiet since the call (or the app ended, or
  // limit passed). When nothing has arrived since the last message sent to the app, it first
  // gives the app up to two seconds to begin answering, so a slow build is not taken for a
  // quiet one.
  void WaitQuiet(Clock::duration quiet, Clock::duration limit);
  // SetExit records the app's exit status and wakes waiters.
  void SetExit(int status);
  // Restart forgets the last run (exit status, counters, picture) before the app starts again.
  void Restart();

 private:
  void serveOne(int c);
  void send(const uint8_t* m, size_t n);
  void sendInput(int32_t type, int32_t x, int32_t y, int32_t slot);
  // stopLater kills the app if it has not ended kStopGrace from now.
  void stopLater(pid_t pid, const std::string& what);
  void update(bool partial, int64_t x, int64_t y, int64_t uw, int64_t uh);
  // note adds an entry to shown; mu must be held.
  void note(Shown::Kind k, int64_t x, int64_t y, int64_t x1, int64_t y1);
};

}  // namespace emu
