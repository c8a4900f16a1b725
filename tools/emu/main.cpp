// panelvane-emu stands in for the tablet's launcher on a desktop: it offers the framebuffer
// socket and shared memory, starts the program, keeps a live picture of the panel and serves it
// on a local web page where the mouse becomes touch input.
//
//   panelvane-emu [-device pro|move] [-port N] [-socket PATH] [-headless] [-script FILE]
//                 [-shots DIR] [-terminate-message] [-stall] -- PROGRAM [ARGS...]
//
// It behaves as the launcher as shipped: the program gets a random QTFB_KEY at every start, a
// connection asking for another tablet's pixel format is closed, a finger held still is reported
// again as a press, and terminate sends SIGTERM (-terminate-message: the newer launchers'
// message). A program still running three seconds after that is killed.
//
// A script holds one command a line, in panel pixels: tap X Y, swipe X1 Y1 X2 Y2, multitap,
// rotate N, wait (until no update for 300 ms), sleep MS, shot NAME.png, stats, terminate,
// signal INT|HUP|TERM and hangup (close the connection without a terminate message). With a script
// or -headless the emulator exits with the program's exit status; with the page alone it keeps
// serving after the program ends, so that the page can start it again, and exits on an interrupt
// with the last exit status.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/flags.h"
#include "launcher.h"
#include "script.h"
#include "web.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

int statusOf(int ws) {
  if (WIFEXITED(ws)) return WEXITSTATUS(ws);
  if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
  return 1;
}

// spawn starts the program with the framebuffer's key and socket in its environment.
base::Result<pid_t> spawn(const std::vector<std::string>& argv, const std::string& sock,
                          uint32_t key) {
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("QTFB_KEY=", 0) == 0 || v.rfind("QTFB_SOCKET=", 0) == 0) continue;
    env.push_back(v);
  }
  env.push_back("QTFB_KEY=" + std::to_string(key));
  env.push_back("QTFB_SOCKET=" + sock);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (err != 0) return base::Fail("cannot start " + argv[0] + ": " + std::strerror(err));
  return pid;
}

// App is the program under the emulator, which the page may start again once it has ended.
struct App {
  std::vector<std::string> argv;
  std::string sock;
  emu::Launcher* l = nullptr;
  bool stayOpen = false;  // the page outlives the program
  std::mutex mu;          // guards pid; taken before the launcher's
  pid_t pid = -1;
  std::atomic<bool> quitting{false};
};

// start runs the program and a thread that records its exit status.
base::Status start(App& a) {
  // As the launcher does: a random decimal key below ten million at every start.
  uint32_t key = std::random_device{}() % 10000000;
  {
    std::lock_guard lk(a.l->mu);
    a.l->key = key;
  }
  auto pid = spawn(a.argv, a.sock, key);
  if (!pid) return base::Fail(pid.error());
  a.pid = *pid;
  {
    std::lock_guard lk(a.l->mu);
    a.l->app = *pid;
  }
  std::thread([&a, p = *pid] {
    int ws = 0;
    while (::waitpid(p, &ws, 0) < 0 && errno == EINTR) {
    }
    int st = statusOf(ws);
    if (a.stayOpen && !a.quitting) {
      std::printf(
          "panelvane-emu: app exited (status %d); the page can start it again, Ctrl-C ends the "
          "emulator\n",
          st);
      std::fflush(stdout);
    }
    a.l->SetExit(st);
  }).detach();
  return base::Ok();
}

base::Status restart(App& a) {
  std::lock_guard lk(a.mu);
  if (a.quitting) return base::Fail("the emulator is ending");
  {
    std::lock_guard ll(a.l->mu);
    if (!a.l->exitStatus) return base::Fail("the app is running");
  }
  a.l->Restart();
  if (auto st = start(a); !st) {
    a.l->SetExit(127);
    return st;
  }
  std::printf("panelvane-emu: app started again\n");
  std::fflush(stdout);
  return base::Ok();
}

}  // namespace

int main(int argc, char** argv) {
  std::string device = "pro", sock, script, shots;
  int64_t port = 8642;
  bool headless = false, terminateMessage = false, stall = false;
  base::FlagSet fs("panelvane-emu");
  fs.String(&device, "device", "tablet: pro (1620x2160) or move (954x1696)");
  fs.Int(&port, "port", "web page port on 127.0.0.1 (0: any free port)");
  fs.String(&sock, "socket", "framebuffer socket path (default: a fresh one in /tmp)");
  fs.Bool(&headless, "headless", "no web page");
  fs.String(&script, "script", "run the commands of this file");
  fs.String(&shots, "shots", "folder for the shot command's pictures");
  fs.Bool(&terminateMessage, "terminate-message",
          "end the program with the terminate message of newer launchers instead of SIGTERM");
  fs.Bool(&stall, "stall",
          "sleep a second after each refresh-mode and full-refresh message, as the launcher's "
          "thread for the app does");
  fs.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc));
  const auto& prog = fs.Args();
  if (prog.empty() || (device != "pro" && device != "move") || port < 0 || port > 65535) {
    std::fprintf(stderr, "usage: panelvane-emu [flags] -- PROGRAM [ARGS...]\n%s",
                 fs.Usage().c_str());
    return 2;
  }
  std::string scriptText;
  if (!script.empty()) {
    auto t = base::ReadFile(script);
    if (!t) {
      std::fprintf(stderr, "panelvane-emu: %s\n", t.error().msg.c_str());
      return 2;
    }
    scriptText = *t;
  }
  if (sock.empty()) sock = "/tmp/panelvane-emu-" + std::to_string(::getpid()) + ".sock";

  emu::Launcher l;
  l.w = device == "move" ? 954 : 1620;
  l.h = device == "move" ? 1696 : 2160;
  l.format = device == "move" ? emu::kFormatMove : emu::kFormatPro;
  l.terminateMessage = terminateMessage;
  l.stallAfterRefresh = stall;
  if (auto st = l.Open(sock); !st) {
    std::fprintf(stderr, "panelvane-emu: %s\n", st.error().msg.c_str());
    l.Close();
    return 1;
  }

  // Interrupts are taken by one thread that asks the program to stop, as the launcher would.
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  App app;
  app.argv = prog;
  app.sock = sock;
  app.l = &l;
  app.stayOpen = !headless && scriptText.empty();

  // The page's port is taken before the program starts, so a busy one ends the emulator before
  // anything else has happened.
  std::unique_ptr<emu::Web> web;
  if (!headless) {
    emu::WebHooks hooks;
    // A scripted run ends with the program, so there is nothing to start again.
    if (app.stayOpen) hooks.Restart = [&app] { return restart(app); };
    auto w = emu::startWeb(l, int(port), std::move(hooks));
    if (!w) {
      std::fprintf(stderr, "panelvane-emu: %s\n", w.error().msg.c_str());
      l.Close();
      return 1;
    }
    web = std::move(*w);
  }

  {
    std::lock_guard lk(app.mu);
    if (auto st = start(app); !st) {
      std::fprintf(stderr, "panelvane-emu: %s\n", st.error().msg.c_str());
      if (web) emu::stopWeb(*web);
      l.Close();
      // The page's thread may still be winding down; leave without running destructors.
      std::fflush(nullptr);
      std::_Exit(1);
    }
  }
  std::thread([&l] { l.Serve(); }).detach();
  std::thread([&l] { l.RepeatHeld(); }).detach();
  std::thread([&l, &app, sigs] {
    int sig = 0;
    sigwait(&sigs, &sig);
    {
      std::lock_guard lk(app.mu);
      app.quitting = true;
    }
    const char* why = sig == SIGINT ? "Ctrl-C" : "asked to stop";
    {
      std::lock_guard lk(l.mu);
      l.cv.notify_all();
      if (l.exitStatus) {
        std::printf("panelvane-emu: %s: the app had ended (status %d)\n", why, *l.exitStatus);
        std::fflush(stdout);
        return;
      }
    }
    std::printf("panelvane-emu: %s: ending the app with %s\n", why,
                l.terminateMessage ? "the terminate message" : "SIGTERM");
    std::fflush(stdout);
    l.Terminate();
  }).detach();

  if (web) {
    std::printf("panelvane-emu: open http://127.0.0.1:%d/\n", web->port);
    std::fflush(stdout);
  }

  int rc = -1;
  if (!scriptText.empty()) {
    if (!l.WaitFirstUpdate(60s)) {
      std::fprintf(stderr, "panelvane-emu: no picture from the program\n");
    } else if (auto st = emu::runScript(scriptText, {&l, shots, app.pid, stdout}); !st) {
      std::fprintf(stderr, "panelvane-emu: %s\n", st.error().msg.c_str());
      l.Terminate();
      rc = 2;
    }
  }
  {
    std::unique_lock lk(l.mu);
    l.cv.wait(lk, [&] { return l.exitStatus.has_value() && (!app.stayOpen || app.quitting); });
    if (rc < 0) rc = *l.exitStatus;
  }
  if (web) emu::stopWeb(*web);
  l.Close();
  std::fflush(nullptr);
  std::_Exit(rc);
}
