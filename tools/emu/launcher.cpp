/*
 * Plays the tablet's side of a framebuffer connection: it serves one app at a time over a Unix
 * socket, gives it a shared memory buffer, copies the parts the app announces into a picture of
 * its own and sends input back. Serve's thread does the reading and hands messages to update and
 * note, while other threads send input, take pictures or wait. What they share sits under mu, and
 * cv wakes the waits to look again. Messages go out under sendMu, taken before mu. Open has to
 * succeed before Serve and RepeatHeld start, and both loops end once Close has cleared lfd.
 */
#include "launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace emu {
namespace {

using namespace std::chrono_literals;

// Little-endian whatever the host's byte order or the alignment of p: 0x01020304 is stored as 04
// 03 02 01.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
int32_t get32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}
std::string sysErr(const std::string& what) { return what + ": " + std::strerror(errno); }

}  // namespace

// w and h must be set before the call, as the sizes of the shared memory and the live picture come
// from them.
base::Status Launcher::Open(const std::string& path) {
  sockPath = path;
  sockaddr_un a{};
  // The >= keeps one byte for the terminating zero, which the zeroed address already holds when
  // the path is copied in.
  if (path.size() >= sizeof a.sun_path) return base::Fail("socket path too long: " + path);
  // Only a stale socket is cleared away; any other file at that path is left alone.
  struct stat st;
  // lstat does not follow a symbolic link, so a link at that path is refused even when it points
  // to a socket.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return base::Fail(path + " exists and is not a socket");
    ::unlink(path.c_str());
  }
  // SOCK_SEQPACKET keeps message boundaries: one recv gives one message, so no length prefix is
  // needed.
  lfd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (lfd < 0) return base::Fail(sysErr("socket"));
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    return base::Fail(sysErr("bind " + path));
  if (::listen(lfd, 1) != 0) return base::Fail(sysErr("listen " + path));

  // Two bytes a pixel: a 1620x2160 panel needs 6,998,400 bytes.
  shmSize = size_t(w) * size_t(h) * 2;
  int fd = -1;
  // O_EXCL refuses a name in use, and the loop then tries the next number: if /qtfb_4000 is taken,
  // /qtfb_4001 is made and shmID is 4001, the number the app gets in the reply.
  for (int32_t id = int32_t(::getpid()); fd < 0; id++) {
    shmName = "/qtfb_" + std::to_string(id);
    fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return base::Fail(sysErr("shm_open " + shmName));
    shmID = id;
  }
  // A new shared memory object has length zero; touching the mapping before it is given its size
  // would raise SIGBUS.
  if (::ftruncate(fd, off_t(shmSize)) != 0) {
    ::close(fd);
    return base::Fail(sysErr("ftruncate"));
  }
  void* p = ::mmap(nullptr, shmSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (p == MAP_FAILED) return base::Fail(sysErr("mmap"));
  shm = static_cast<uint8_t*>(p);
  live.assign(size_t(w) * size_t(h), 0xFFFF);
  return base::Ok();
}

void Launcher::Close() {
  // Ends the current connection first, so that a serveOne blocked in recv returns.
  Hangup();
  int fd;
  {
    // lfd is cleared before the descriptor closes, so a loop that looks afterwards sees -1 and not
    // a number the system may have handed out again.
    std::lock_guard lk(mu);
    fd = lfd;
    lfd = -1;
    cv.notify_all();
  }
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);  // wakes Serve's accept
    ::close(fd);
    ::unlink(sockPath.c_str());
  }
  if (shm) {
    ::munmap(shm, shmSize);
    shm = nullptr;
    ::shm_unlink(shmName.c_str());
  }
}

void Launcher::Serve() {
  for (;;) {
    int fd;
    {
      std::lock_guard lk(mu);
      fd = lfd;
    }
    if (fd < 0) return;
    int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // A signal, or a client that gave up while waiting, does not end the serving.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // Close shut the socket
    }
    serveOne(c);
  }
}

// Owns c and closes it on every path. The first message must have type 0 and at least 24 bytes,
// with the key at offset 4 and the pixel format at 8. A wrong key is only reported; a wrong format
// ends the connection.
void Launcher::serveOne(int c) {
  uint8_t m[32] = {};
  ssize_t n = ::recv(c, m, sizeof m, 0);
  if (n < 24 || m[0] != 0) {
    std::fprintf(stderr, "panelvane-emu: bad initialise message (%zd bytes)\n", n);
    ::close(c);
    return;
  }
  uint32_t k = uint32_t(get32(m + 4)), want;
  {
    std::lock_guard lk(mu);
    want = key;
  }
  if (k != want) std::fprintf(stderr, "panelvane-emu: app asked for key %u, not %u\n", k, want);
  // The launcher makes the buffer the format asks for; one of the other tablet's size, or of
  // another pixel layout, is not this panel, and the connection is closed.
  if (m[8] != format) {
    std::fprintf(stderr,
                 "panelvane-emu: app asked for pixel format %d, but this %s panel takes %d; "
                 "connection closed\n",
                 m[8], format == kFormatMove ? "Move" : "Paper Pro", format);
    ::close(c);
    return;
  }
  uint8_t reply[32] = {};
  put32(reply + 8, uint32_t(shmID));
  // The size goes out as a 64-bit little-endian number, low half first.
  put32(reply + 16, uint32_t(uint64_t(shmSize)));
  put32(reply + 20, uint32_t(uint64_t(shmSize) >> 32));
  {
    std::lock_guard lk(mu);
    conn = c;
    connected = true;
    ended = false;
    changes++;
    cv.notify_all();
  }
  {
    std::lock_guard lk(sendMu);
    (void)::send(c, reply, sizeof reply, MSG_NOSIGNAL);
  }
  for (;;) {
    // Cleared before each read, so the fields a short message leaves out read as zero and not as
    // the previous message's.
    std::memset(m, 0, sizeof m);
    n = ::recv(c, m, sizeof m, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (m[0] == 1) {
      update(m[4] == 1, get32(m + 8), get32(m + 12), get32(m + 16), get32(m + 20));
      continue;
    }
    {
      std::lock_guard lk(mu);
      if (m[0] == 5) {
        // Set before note, which copies the mode into the entry.
        counters.mode = get32(m + 4);
        note(Shown::Mode, 0, 0, 0, 0);
      }
      if (m[0] == 6) {
        counters.refreshes++;
        note(Shown::Deep, 0, 0, w, h);
      }
      // Every message counts as activity, even one of an unknown type, and so prolongs WaitQuiet.
      lastActivity = Clock::now();
      cv.notify_all();
    }
    // Nothing more of the app's is read meanwhile, as with the launcher's thread asleep.
    if (stallAfterRefresh && (m[0] == 5 || m[0] == 6)) std::this_thread::sleep_for(1s);
  }
  // Both locks: no send may be under way on the descriptor as it closes.
  std::scoped_lock lk(sendMu, mu);
  connected = false;
  ended = true;
  conn = -1;
  ::close(c);
  changes++;
  cv.notify_all();
}

void Launcher::update(bool partial, int64_t x, int64_t y, int64_t uw, int64_t uh) {
  if (!partial) x = 0, y = 0, uw = w, uh = h;
  // Clips to the panel: on a 1620 wide one, x 1600 and width 50 give columns 1600 to 1619. A
  // negative width gives an empty rectangle, since x1 cannot fall below x0. The 64-bit sums cannot
  // overflow from 32-bit fields.
  int64_t x0 = std::clamp<int64_t>(x, 0, w), y0 = std::clamp<int64_t>(y, 0, h);
  int64_t x1 = std::clamp<int64_t>(x + uw, x0, w), y1 = std::clamp<int64_t>(y + uh, y0, h);
  std::lock_guard lk(mu);
  // The panel shows the shared memory as it is when the update arrives.
  for (int64_t r = y0; r < y1; r++)
    std::memcpy(live.data() + r * w + x0, shm + (r * w + x0) * 2, size_t(x1 - x0) * 2);
  (partial ? counters.partial : counters.full)++;
  counters.area += (x1 - x0) * (y1 - y0);
  version++;
  note(partial ? Shown::Partial : Shown::Full, x0, y0, x1, y1);
  lastActivity = Clock::now();
  cv.notify_all();
}

// x1 and y1 lie just past the rectangle. shownSeq is never reset, not even by Restart, so a reader
// can tell by seq which entries are new to it.
void Launcher::note(Shown::Kind k, int64_t x, int64_t y, int64_t x1, int64_t y1) {
  Shown s;
  s.seq = ++shownSeq;
  s.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count();
  s.kind = k;
  s.x = int32_t(x), s.y = int32_t(y), s.w = int32_t(x1 - x), s.h = int32_t(y1 - y);
  s.mode = counters.mode;
  if (shown.size() >= kShownKept) shown.pop_front();
  shown.push_back(s);
  changes++;
}

void Launcher::send(const uint8_t* m, size_t n) {
  // Held until the message is out, so serveOne cannot close the descriptor in between. mu is let
  // go before the send, which may block on a slow app while the reading thread needs mu.
  std::lock_guard sl(sendMu);
  int c;
  {
    std::lock_guard lk(mu);
    c = connected ? conn : -1;
    lastInput = Clock::now();
    // Only input messages enter the history. The offsets are those sendInput writes, so the two
    // must change together.
    if (c >= 0 && m[0] == 4) {
      if (sent.size() >= kSentKept) sent.pop_front();
      sent.push_back({++sentSeq, get32(m + 8), get32(m + 16), get32(m + 20), get32(m + 24)});
    }
  }
  if (c < 0) return;
  (void)::send(c, m, n, MSG_NOSIGNAL);
}

void Launcher::sendInput(int32_t type, int32_t x, int32_t y, int32_t slot) {
  uint8_t m[32] = {};
  m[0] = 4;
  put32(m + 8, uint32_t(type));
  put32(m + 12, uint32_t(slot));
  put32(m + 16, uint32_t(x));
  put32(m + 20, uint32_t(y));
  put32(m + 24, uint32_t(slot));
  send(m, sizeof m);
}

// With slots 0 and 1 down, a move of slot 1 sends that move, then a press for slot 0 at its stored
// place. Pen events leave held alone. Sending waits until mu is released, because send takes
// sendMu and then mu itself.
void Launcher::Input(int32_t type, int32_t x, int32_t y, int32_t slot) {
  bool touch = type == kTouchDown || type == kTouchUp || type == kTouchMove;
  std::vector<Held> others;
  if (touch) {
    std::lock_guard lk(mu);
    auto now = Clock::now();
    auto it = std::find_if(held.begin(), held.end(), [&](const Held& h) { return h.slot == slot; });
    if (type == kTouchUp) {
      if (it != held.end()) held.erase(it);
    } else if (it == held.end()) {
      held.push_back({slot, x, y, now});
    } else {
      *it = {slot, x, y, now};
    }
    for (Held& h : held) {
      if (h.slot == slot) continue;
      others.push_back(h);
      // It is about to be reported, so its repeat interval starts afresh.
      h.at = now;
    }
  }
  sendInput(type, x, y, slot);
  // Each touch report carries every point down; the ones that did not change come as presses.
  for (const Held& h : others) sendInput(kTouchDown, h.x, h.y, h.slot);
}

void Launcher::RepeatHeld() {
  for (;;) {
    std::vector<Held> due;
    {
      std::unique_lock lk(mu);
      // Looks at least every 50 ms, a fifth of the repeat interval, and sooner when cv is
      // notified; the time check below keeps early wakes from repeating too soon.
      cv.wait_for(lk, kHeldRepeat / 5);
      if (lfd < 0) return;
      auto now = Clock::now();
      for (Held& h : held) {
        if (now - h.at < kHeldRepeat) continue;
        due.push_back(h);
        h.at = now;
      }
    }
    for (const Held& h : due) sendInput(kTouchDown, h.x, h.y, h.slot);
  }
}

void Launcher::Tap(int32_t x, int32_t y) {
  Input(kTouchDown, x, y);
  Input(kTouchUp, x, y);
}

void Launcher::Swipe(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Input(kTouchDown, x1, y1);
  // Seven moves at eighths of the way: from 100 to 180 they fall on 110, 120 and so on to 170, and
  // the release lands on 180.
  for (int i = 1; i < 8; i++) Input(kTouchMove, x1 + (x2 - x1) * i / 8, y1 + (y2 - y1) * i / 8);
  Input(kTouchUp, x2, y2);
}

void Launcher::MultiTap(int32_t x, int32_t y) {
  // Slots 0 to 3, 60 pixels apart: x 100 gives 100, 160, 220 and 280. All are down before the
  // first is lifted.
  for (int i = 0; i < 4; i++) Input(kTouchDown, x + 60 * i, y, i);
  for (int i = 0; i < 4; i++) Input(kTouchUp, x + 60 * i, y, i);
}

void Launcher::Rotate(int32_t n) {
  uint8_t m[32] = {};
  m[0] = 7;
  put32(m + 12, uint32_t(n));
  send(m, sizeof m);
  std::lock_guard lk(mu);
  rotation = n;
  changes++;
  cv.notify_all();
}

void Launcher::Terminate() {
  if (terminateMessage) {
    uint8_t m[32] = {};
    m[0] = 3;
    send(m, sizeof m);
    pid_t pid;
    {
      std::lock_guard lk(mu);
      // Once an exit status is recorded the process has been reaped and its number may be reused;
      // -1 makes stopLater do nothing.
      pid = exitStatus ? -1 : app;
    }
    stopLater(pid, "the terminate message");
    return;
  }
  Signal(SIGTERM);
}

void Launcher::Signal(int sig) {
  pid_t pid;
  {
    std::lock_guard lk(mu);
    pid = exitStatus ? -1 : app;
  }
  // kill takes 0 and negative numbers as process groups or all processes, so they must not get
  // through.
  if (pid <= 0) return;
  ::kill(pid, sig);
  const char* name = sigabbrev_np(sig);
  stopLater(pid, name ? std::string("SIG") + name : "signal " + std::to_string(sig));
}

// The detached thread uses this, so the Launcher must outlive the grace period.
void Launcher::stopLater(pid_t pid, const std::string& what) {
  if (pid <= 0) return;
  std::thread([this, pid, what, asked = Clock::now()] {
    std::unique_lock lk(mu);
    // A different app number means a newer run has begun, which must not be killed for the old
    // one's sake.
    if (cv.wait_for(lk, kStopGrace, [&] { return exitStatus.has_value() || app != pid; })) {
      if (app == pid && exitStatus)
        std::fprintf(stderr, "panelvane-emu: the app ended %.2f s after %s (status %d)\n",
                     std::chrono::duration<double>(Clock::now() - asked).count(), what.c_str(),
                     *exitStatus);
      return;
    }
    std::fprintf(stderr, "panelvane-emu: the app did not end within %llds of %s; killing it\n",
                 (long long)std::chrono::duration_cast<std::chrono::seconds>(kStopGrace).count(),
                 what.c_str());
    ::kill(pid, SIGKILL);
  }).detach();
}

void Launcher::Hangup() {
  std::lock_guard lk(mu);
  // Only shut down, not closed: serveOne's recv then returns, and it closes the descriptor and
  // updates the state.
  if (conn >= 0) ::shutdown(conn, SHUT_RDWR);
}

img::RGBA Launcher::Picture() {
  img::RGBA p(w, h);
  std::lock_guard lk(mu);
  for (int y = 0; y < h; y++) {
    uint8_t* row = p.Row(y);
    const uint16_t* src = live.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; x++) {
      uint16_t v = src[x];
      uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
      // Repeating the top bits in the low ones spreads 5 or 6 bits over the full range: 31 becomes
      // 255, 16 becomes 132 and 0 stays 0.
      row[4 * x] = uint8_t(r << 3 | r >> 2);
      row[4 * x + 1] = uint8_t(g << 2 | g >> 4);
      row[4 * x + 2] = uint8_t(b << 3 | b >> 2);
      row[4 * x + 3] = 255;
    }
  }
  return p;
}

std::vector<uint16_t> Launcher::Pixels(int32_t px, int32_t py, int32_t pw, int32_t ph) {
  std::vector<uint16_t> out(size_t(pw) * size_t(ph));
  std::lock_guard lk(mu);
  for (int32_t y = 0; y < ph; y++)
    std::memcpy(out.data() + size_t(y) * size_t(pw),
                live.data() + size_t(py + y) * size_t(w) + size_t(px), size_t(pw) * 2);
  return out;
}

bool Launcher::WaitFirstUpdate(Clock::duration limit) {
  std::unique_lock lk(mu);
  // True also when the app has ended after an update; false when it ended or the time ran out
  // without one.
  return cv.wait_for(lk, limit, [&] { return version > 0 || ended || exitStatus; }) && version > 0;
}

void Launcher::WaitQuiet(Clock::duration quiet, Clock::duration limit) {
  auto start = Clock::now(), end = start + limit;
  std::unique_lock lk(mu);
  cv.wait_until(lk, std::min(lastInput + std::chrono::seconds(2), end),
                [&] { return ended || exitStatus || lastActivity > lastInput; });
  while (!ended && !exitStatus) {
    // Quiet is counted from the call at the earliest: the answer to a tap just sent may not
    // have begun to arrive yet.
    auto until = std::max(lastActivity, start) + quiet;
    auto now = Clock::now();
    if (now >= until || now >= end) return;
    // Each message wakes this and moves the deadline: with quiet at 300 ms and updates 100 and 250
    // ms after the call, the wait ends at about 550 ms.
    cv.wait_until(lk, std::min(until, end));
  }
}

void Launcher::SetExit(int status) {
  std::lock_guard lk(mu);
  exitStatus = status;
  changes++;
  cv.notify_all();
}

void Launcher::ResetCounters() {
  std::lock_guard lk(mu);
  // The refresh mode is the app's setting, not a count.
  Counters fresh;
  fresh.mode = counters.mode;
  counters = fresh;
  changes++;
  cv.notify_all();
}

void Launcher::Restart() {
  std::unique_lock lk(mu);
  // The last run's closing messages are read before its counts are forgotten.
  cv.wait_for(lk, std::chrono::seconds(2), [&] { return !connected; });
  exitStatus.reset();
  ended = false;
  counters = Counters{};
  live.assign(live.size(), 0xFFFF);
  // Raised and not reset, so that the blank picture counts as a new one.
  version++;
  // Comes after the counters are reset, so the entry carries mode -1.
  note(Shown::Cleared, 0, 0, w, h);
  cv.notify_all();
}

}  // namespace emu
