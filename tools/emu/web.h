// The emulator's web page: the live panel, scaled to the window, and the tablet's input.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"
#include "launcher.h"

namespace httplib {
class Server;
}

namespace emu {

// Sequencer puts the page's input back in the order the page sent it. The browser sends each
// event as a request of its own and requests may overtake each other; a release delivered before
// its press is a finger the app thinks never lifted.
struct Sequencer {
  struct Stream {
    int64_t next = 0;  // the number of the event due next
    int waiting = 0;   // requests holding on for an earlier one
    uint64_t used = 0;
  };
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Stream> streams;  // one per page (a reload is a new one)
  uint64_t tick = 0;
};

// inOrder runs deliver for event n of stream id once every earlier event of that stream has been
// delivered, or once gap has passed without the one missing (a lost request must not hold the
// rest back for good). False, without delivering, when a later event has already gone out.
bool inOrder(Sequencer& q, const std::string& id, int64_t n, std::chrono::milliseconds gap,
             const std::function<void()>& deliver);

struct Web {
  std::unique_ptr<httplib::Server> srv;
  int port = 0;
  Sequencer seq;
  Launcher* l = nullptr;
  // Guarded by the launcher's mu:
  std::deque<uint64_t> pages;  // the pages' streams of updates open, oldest first
  uint64_t lastPage = 0;
  bool stopping = false;
  ~Web();
};

// WebHooks are what the page asks of the emulator beyond the launcher's messages.
struct WebHooks {
  // Restart starts the app again on the same command line; an error when it cannot.
  std::function<base::Status()> Restart;
};

// startWeb binds the page to 127.0.0.1:port (0: any free port) and serves it on a thread of its
// own; the bound port is in the result. A port already in use is an error, never shared.
base::Result<std::unique_ptr<Web>> startWeb(Launcher& l, int port, WebHooks hooks);
void stopWeb(Web& w);

}  // namespace emu
