// A stand-in for the app in the emulator's tests: it connects as the program does, shows one
// frame, writes every input event, every gesture the program's reader makes of them and every
// rotation notice to LOG, and exits with STATUS when the launcher ends it (by message, hang-up or
// SIGTERM, SIGINT or SIGHUP).
//   emu_recorder LOG STATUS
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmd/panelvane/loop.h"
#include "qtfb/qtfb.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: emu_recorder LOG STATUS\n");
    return 2;
  }
  sigset_t stops;
  sigemptyset(&stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  int sfd = signalfd(-1, &stops, SFD_CLOEXEC);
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
  pollfd fds[4] = {{(*fb)->Terminated.Fd(), POLLIN, 0},
                   {(*fb)->Input.Fd(), POLLIN, 0},
                   {(*fb)->Rotation.Fd(), POLLIN, 0},
                   {sfd, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 4, -1) < 0 && errno != EINTR) break;
    if ((*fb)->Terminated.Closed()) break;
    if (fds[3].revents & POLLIN) {
      signalfd_siginfo si{};
      if (::read(sfd, &si, sizeof si) == sizeof si)
        std::fprintf(log, "signal %s\n", sigabbrev_np(int(si.ssi_signo)));
      break;
    }
    if (auto r = (*fb)->Rotation.Take()) {
      std::fprintf(log, "rotate %lld\n", static_cast<long long>(*r));
      std::fflush(log);
      continue;
    }
    auto e = (*fb)->Input.Take();
    if (!e) continue;
    std::fprintf(log, "event %d %d %d\n", e->Type, e->X, e->Y);
    auto g = gs.feed(e->Type, e->X, e->Y, panelvane::Clock::now(), panelvane::pointID(*e));
    using K = panelvane::Gesture::Kind;
    if (g.kind == K::Tap) std::fprintf(log, "tap %d %d\n", g.x, g.y);
    if (g.kind == K::Swipe) std::fprintf(log, "swipe %d\n", g.dx);
    if (g.kind == K::MultiTap) std::fprintf(log, "multitap\n");
    std::fflush(log);
  }
  std::fclose(log);
  return status;
}
