// The emulator's web page: the live panel, scaled to the window, and the tablet's input.
#pragma once

#include <sys/types.h>

#include <memory>

#include "launcher.h"

namespace httplib {
class Server;
}

namespace emu {

struct Web {
  std::unique_ptr<httplib::Server> srv;
  int port = 0;
  ~Web();
};

// startWeb serves the page on 127.0.0.1:port (0: any free port) on a thread of its own; the
// bound port is in the result. Null when the port cannot be bound.
std::unique_ptr<Web> startWeb(Launcher& l, pid_t app, int port);
void stopWeb(Web& w);

}  // namespace emu
