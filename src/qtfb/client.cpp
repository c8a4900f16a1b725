/*
 * Attaches to the launcher's framebuffer and keeps one receive thread per connection. Connect
 * sends the init message, waits for the reply that gives the shared memory's id and size, maps it,
 * and only then starts readLoop. After that the two directions are separate: update and refresh
 * requests go out through Client::send on the caller's thread, while readLoop hands incoming
 * messages to handle, which fills the Input and Rotation queues. Terminated closes when that loop
 * ends, for whatever reason. Close must wake and join the thread before it releases the mapping
 * and the descriptors.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

#include "qtfb/qtfb.h"

namespace qtfb {
namespace {

// errText is the system's error text in the lower-case form of the program's messages.
std::string errText(int err) {
  std::string s = std::strerror(err);
  // Only a lone capital is lowered: "No such file" becomes "no such file", while a text that
  // starts with two capitals, such as an acronym, is kept.
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
    s[0] = char(s[0] - 'A' + 'a');
  return s;
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

ssize_t recvRetry(int fd, uint8_t* buf, size_t n) {
  for (;;) {
    ssize_t r = ::recv(fd, buf, n, 0);
    if (r >= 0 || errno != EINTR) return r;
  }
}

}  // namespace

Message initMessage(uint32_t key, int32_t format) {
  Message m{};
  m[0] = 0;
  put32(&m[4], key);
  m[8] = uint8_t(format);
  return m;
}

Message updateMessage(bool partial, int32_t x, int32_t y, int32_t w, int32_t h) {
  Message m{};
  m[0] = 1;
  m[4] = partial ? 1 : 0;
  // A full update leaves the rectangle bytes zero, whatever numbers were passed.
  if (partial) {
    put32(&m[8], uint32_t(x));
    put32(&m[12], uint32_t(y));
    put32(&m[16], uint32_t(w));
    put32(&m[20], uint32_t(h));
  }
  return m;
}

Message refreshModeMessage(int32_t mode) {
  Message m{};
  m[0] = 5;
  put32(&m[4], uint32_t(mode));
  return m;
}

Message fullRefreshMessage() {
  Message m{};
  m[0] = 6;
  return m;
}

// Reads as far as msg[27], so the caller needs at least 28 bytes there. The casts bring back
// negative values: ff ff ff ff becomes -1.
InputEvent decodeEvent(const uint8_t* msg) {
  InputEvent e;
  e.Type = int32_t(get32(msg + 8));
  e.DevID = int32_t(get32(msg + 12));
  e.X = int32_t(get32(msg + 16));
  e.Y = int32_t(get32(msg + 20));
  e.D = int32_t(get32(msg + 24));
  return e;
}

uint32_t keyFrom(const char* v) {
  if (v == nullptr || *v == 0) return kDefaultKey;
  std::string_view s(v);
  uint32_t key = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), key, 10);
  // The whole value must be a number that fits: "12x" stops before the end and "4294967296" is out
  // of range, so both give the default key.
  if (ec != std::errc() || p != s.data() + s.size()) return kDefaultKey;
  return key;
}

uint32_t KeyFromEnv() { return keyFrom(std::getenv("QTFB_KEY")); }

int32_t FormatFor(int64_t width, int64_t height) {
  if (width == 1404 && height == 1872) return 0;
  if (width == 954 && height == 1696) return 6;
  return 3;
}

std::pair<int64_t, int64_t> FormatSize(int32_t format) {
  if (format == 0) return {1404, 1872};
  if (format >= 4 && format <= 6) return {954, 1696};
  return {1620, 2160};
}

std::string SocketPath() {
  const char* p = std::getenv("QTFB_SOCKET");
  return p && *p ? p : kSocketPath;
}

base::Result<std::unique_ptr<Client>> Connect(uint32_t key, int32_t format) {
  // Sequenced packets keep message boundaries, so one recv yields one message and no length prefix
  // is needed.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail("socket: " + errText(errno));
  std::string path = SocketPath();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal length is refused too, because the path needs a closing zero byte, which the zeroed
  // addr supplies.
  if (path.size() >= sizeof addr.sun_path) {
    ::close(fd);
    return base::Fail("connect " + path + ": " + errText(ENAMETOOLONG));
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    return base::Fail("connect " + path + ": " + errText(err));
  }
  Message init = initMessage(key, format);
  // Without MSG_NOSIGNAL, a peer that has gone away would raise SIGPIPE, which by default ends the
  // process.
  if (::send(fd, init.data(), init.size(), MSG_NOSIGNAL) < 0) {
    int err = errno;
    ::close(fd);
    return base::Fail("send init: " + errText(err));
  }
  uint8_t reply[32] = {};
  ssize_t n = recvRetry(fd, reply, sizeof reply);
  if (n < 32) {
    int err = n < 0 ? errno : 0;
    std::string msg = "recv init response (n=" + std::to_string(n < 0 ? 0 : n) + ")";
    if (err != 0) msg += ": " + errText(err);
    ::close(fd);
    return base::Fail(msg);
  }
  int32_t id = int32_t(get32(reply + 8));
  uint64_t size = uint64_t(get32(reply + 16)) | uint64_t(get32(reply + 20)) << 32;
  std::string shmPath = "/dev/shm/qtfb_" + std::to_string(id);
  int shmFD = ::open(shmPath.c_str(), O_RDWR | O_CLOEXEC);
  if (shmFD < 0) {
    int err = errno;
    ::close(fd);
    return base::Fail("open " + shmPath + ": " + errText(err));
  }
  // A negative or zero size cannot be mapped; mmap reports it like any other bad length.
  void* p = int64_t(size) <= 0
                ? MAP_FAILED
                : ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, shmFD, 0);
  if (p == MAP_FAILED) {
    // When mmap was skipped, errno says nothing about this failure, so EINVAL stands in.
    int err = int64_t(size) <= 0 ? EINVAL : errno;
    ::close(shmFD);
    ::close(fd);
    return base::Fail("mmap: " + errText(err));
  }
  auto c = std::make_unique<Client>();
  c->fd = fd;
  c->shmFD = shmFD;
  c->Shm = std::span<uint8_t>(static_cast<uint8_t*>(p), size_t(size));
  std::tie(c->Width, c->Height) = FormatSize(format);
  Client* self = c.get();
  // Started last, so that the thread sees every field set. The raw pointer stays good when the
  // unique_ptr is moved, as the Client itself does not move.
  c->reader = std::thread([self] { self->readLoop(); });
  return c;
}

void Client::readLoop() {
  for (;;) {
    // Cleared for each message, so a short one is followed by zeros and not by the previous
    // message's bytes.
    uint8_t buf[32] = {};
    ssize_t n = recvRetry(int(fd), buf, sizeof buf);
    if (n <= 0 || !handle(buf)) break;
  }
  Terminated.Close();
}

bool Client::handle(const uint8_t (&msg)[32]) {
  if (msg[0] == 3) return false;
  if (msg[0] == 4) {
    (void)Input.Offer(decodeEvent(msg));
  } else if (msg[0] == 7 || msg[0] == 8) {
    int32_t o = int32_t(get32(msg + 12));
    if (get32(msg + 8) == 0 && o >= 0 && o <= 3) (void)Rotation.Offer(o);
  }
  return true;
}

base::Status Client::send(const Message& m) {
  if (::send(int(fd), m.data(), m.size(), MSG_NOSIGNAL) < 0) return base::Fail(errText(errno));
  return base::Ok();
}

base::Status Client::FullUpdate() { return send(updateMessage(false, 0, 0, 0, 0)); }

base::Status Client::PartialUpdate(int32_t x, int32_t y, int32_t w, int32_t h) {
  return send(updateMessage(true, x, y, w, h));
}

base::Status Client::SetRefreshMode(int32_t mode) { return send(refreshModeMessage(mode)); }

base::Status Client::RequestFullRefresh() { return send(fullRefreshMessage()); }

void Client::Close() {
  // Wake the receive task before the descriptor goes away, so it never reads a reused number.
  if (fd >= 0) ::shutdown(int(fd), SHUT_RDWR);
  // Not joinable on a Client made by hand or on a second Close. The receive thread must not call
  // Close, as it would be joining itself.
  if (reader.joinable()) reader.join();
  // A Client made by hand has shmFD -1, so the plain memory its Shm points at is never passed to
  // munmap.
  if (shmFD >= 0) {
    if (!Shm.empty()) ::munmap(Shm.data(), Shm.size());
    Shm = {};
    ::close(int(shmFD));
    shmFD = -1;
  }
  if (fd >= 0) {
    ::close(int(fd));
    fd = -1;
  }
}

}  // namespace qtfb
