// A stand-in for the app in the emulator's tests: it connects as the program does, shows one
// frame, writes every input event, every gesture the program's reader makes of them and every
// rotation notice to LOG, and exits with STATUS when the launcher ends it.
//   emu_recorder LOG STATUS
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cmd/panelvane/loop.h"
#include "qtfb/qtfb.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: emu_recorder LOG STATUS\n");
    return 2;
  }
  FILE* log = std::fopen(argv[1], "a");
  if (!log) return 2;
  int status = std::atoi(argv[2]);
  auto fb = qtfb::Connect(qtfb::KeyFromEnv(), qtfb::FormatFor(1620, 2160));
  if (!fb) {
    std::fprintf(stderr, "emu_recorder: %s\n", fb.error().msg.c_str());
    return 1;
  }
  std::fprintf(log, "start\n");
  std::fflush(log);
  (void)(*fb)->FullUpdate();
  panelvane::gestures gs;
  pollfd fds[3] = {{(*fb)->Terminated.Fd(), POLLIN, 0},
                   {(*fb)->Input.Fd(), POLLIN, 0},
                   {(*fb)->Rotation.Fd(), POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 3, -1) < 0 && errno != EINTR) break;
    if ((*fb)->Terminated.Closed()) break;
    if (auto r = (*fb)->Rotation.Take()) {
      std::fprintf(log, "rotate %lld\n", static_cast<long long>(*r));
      std::fflush(log);
      continue;
    }
    auto e = (*fb)->Input.Take();
    if (!e) continue;
    std::fprintf(log, "event %d %d %d\n", e->Type, e->X, e->Y);
    auto g = gs.feed(e->Type, e->X, e->Y, panelvane::Clock::now());
    using K = panelvane::Gesture::Kind;
    if (g.kind == K::Tap) std::fprintf(log, "tap %d %d\n", g.x, g.y);
    if (g.kind == K::Swipe) std::fprintf(log, "swipe %d\n", g.dx);
    if (g.kind == K::MultiTap) std::fprintf(log, "multitap\n");
    std::fflush(log);
  }
  std::fclose(log);
  return status;
}
