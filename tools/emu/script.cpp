/*
 * Runs a text script against the launcher one line at a time and stops at the first line that
 * fails. runScript splits a line into fields, matches the first against the command names, has
 * ints parse numeric arguments and calls the launcher directly, so one call returns before the
 * next line is read. Counters and pictures go through statsLine and writeShot, which also work
 * without a script.
 */
#include "script.h"

#include <signal.h>

#include <charconv>
#include <sstream>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/utf8.h"
#include "img/codec.h"

namespace emu {
namespace {

using namespace std::chrono_literals;

// f[0] is the command word, so "tap 10 20" has three fields for n = 2. out is overwritten even on
// failure, so read it only after true.
bool ints(const std::vector<std::string>& f, size_t n, std::vector<int32_t>& out) {
  if (f.size() != n + 1) return false;
  out.clear();
  for (size_t i = 1; i <= n; i++) {
    int32_t v = 0;
    auto [p, ec] = std::from_chars(f[i].data(), f[i].data() + f[i].size(), v);
    // The end pointer rejects trailing text such as "12px"; ec catches empty fields and values
    // beyond 32 bits.
    if (ec != std::errc() || p != f[i].data() + f[i].size()) return false;
    out.push_back(v);
  }
  return true;
}

// vmHWM is the peak resident memory of a process in KiB, or -1.
int64_t vmHWM(pid_t pid) {
  auto s = base::ReadFile("/proc/" + std::to_string(pid) + "/status");
  if (!s) return -1;
  size_t at = s->find("VmHWM:");
  if (at == std::string::npos) return -1;
  return std::strtoll(s->c_str() + at + 6, nullptr, 10);
}

}  // namespace

std::string statsLine(Launcher& l, pid_t app) {
  Counters c;
  {
    // Copying under the lock keeps the figures consistent with each other, and the lock is
    // released before /proc is read.
    std::lock_guard lk(l.mu);
    c = l.counters;
  }
  std::string s = "stats: full=" + std::to_string(c.full) +
                  " partial=" + std::to_string(c.partial) + " area=" + std::to_string(c.area) +
                  " refresh=" + std::to_string(c.refreshes);
  if (int64_t kb = app > 0 ? vmHWM(app) : -1; kb >= 0) s += " vmhwm_kb=" + std::to_string(kb);
  return s;
}

base::Status writeShot(Launcher& l, const std::string& dir, const std::string& name) {
  // "." and ".." contain no slash, so they need their own test.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
    return base::Fail("shot name must be a plain file name: " + name);
  if (dir.empty()) return base::Fail("shot needs -shots DIR");
  auto png = img::EncodePNG(l.Picture());
  if (!png) return base::Fail(png.error().msg);
  if (auto st = base::MkdirAll(dir); !st) return st;
  return base::WriteFile(dir + "/" + name, *png);
}

base::Status runScript(const std::string& text, const ScriptEnv& env) {
  Launcher& l = *env.l;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  std::vector<int32_t> a;
  while (std::getline(in, line)) {
    // Blank and comment lines count too, so the number in an error matches the script's text.
    n++;
    std::vector<std::string> f;
    for (auto w : base::Fields(line)) f.emplace_back(w);
    if (f.empty() || f[0][0] == '#') continue;
    const std::string& cmd = f[0];
    base::Status st;
    // When ints fails, the chain falls through to the last else, so bad arguments and unknown
    // commands give the same error.
    if (cmd == "tap" && ints(f, 2, a)) {
      l.Tap(a[0], a[1]);
    } else if (cmd == "swipe" && ints(f, 4, a)) {
      l.Swipe(a[0], a[1], a[2], a[3]);
    } else if (cmd == "multitap" && (f.size() == 1 || ints(f, 2, a))) {
      if (f.size() == 1) a = {l.w / 4, l.h / 2};
      l.MultiTap(a[0], a[1]);
    } else if (cmd == "rotate" && ints(f, 1, a)) {
      l.Rotate(a[0]);
    } else if (cmd == "wait" && (f.size() == 1 || (ints(f, 1, a) && a[0] > 0))) {
      l.WaitQuiet(f.size() == 1 ? 300ms : std::chrono::milliseconds(a[0]), 60s);
    } else if (cmd == "sleep" && ints(f, 1, a)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(a[0]));
    } else if (cmd == "shot" && f.size() == 2) {
      st = writeShot(l, env.shots, f[1]);
    } else if (cmd == "stats" && f.size() == 1) {
      std::fprintf(env.out, "%s\n", statsLine(l, env.app).c_str());
      std::fflush(env.out);
    } else if (cmd == "terminate" && f.size() == 1) {
      l.Terminate();
    } else if (cmd == "signal" && f.size() == 2 &&
               (f[1] == "INT" || f[1] == "HUP" || f[1] == "TERM")) {
      l.Signal(f[1] == "INT" ? SIGINT : f[1] == "HUP" ? SIGHUP : SIGTERM);
    } else if (cmd == "hangup" && f.size() == 1) {
      l.Hangup();
    } else {
      st = base::Fail("unknown command or bad arguments");
    }
    // Only shot and the final else assign st; after other commands it keeps its default, which
    // must test as success.
    if (!st) return base::Fail("script line " + std::to_string(n) + ": " + st.error().msg);
  }
  return base::Ok();
}

}  // namespace emu
