/*
 * Tests the qtfb client against a launcher driven by hand in the same process, over a real Unix
 * socket and a real file under /dev/shm. A FakeLauncher must exist before Connect is called, since
 * its constructor starts listening and puts the socket path in QTFB_SOCKET. Connect blocks until
 * the launcher replies, so where a reply is needed it runs through std::async while the test
 * thread accepts and answers. After the handshake the test thread exchanges raw messages on conn
 * and checks the client's queues, signals and mapped memory. The environment is shared by the
 * whole process, so these tests cannot run in parallel threads.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "gtest/gtest.h"
#include "qtfb/qtfb.h"

namespace qtfb {
namespace {

// Little-endian whatever the host's byte order: 0x01020304 is stored as 04 03 02 01. Negative
// values passed through a cast keep their two's complement bits.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  // The bytes are widened before the shift, because p[3] << 24 on a promoted int would run into
  // the sign bit from 0x80 up.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// FakeLauncher listens where QTFB_SOCKET points and plays the launcher's side by hand.
struct FakeLauncher {
  std::string path;
  // A test that closes one of these itself sets it back to -1, or the destructor could close a
  // number that has since been reused.
  int lfd = -1, conn = -1;
  int32_t id = 0;
  std::string shmPath;

  FakeLauncher() {
    static std::atomic<int> n{0};
    int k = n++;
    path = "/tmp/pv-qtfb-test-" + std::to_string(::getpid()) + "-" + std::to_string(k) + ".sock";
    // Sixteen ids per process: pid 100 gets 1600 to 1615 and pid 101 starts at 1616, so k has to
    // stay below 16 to keep the shared memory names apart.
    id = int32_t(::getpid()) * 16 + k;
    shmPath = "/dev/shm/qtfb_" + std::to_string(id);
    ::unlink(path.c_str());
    // SOCK_SEQPACKET keeps message boundaries, so one recv returns one whole message and a reply
    // cut short is seen as short.
    lfd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, path.c_str());
    EXPECT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Listening starts before the constructor returns, so a Connect on another thread can queue in
    // the backlog before acceptInit gets to accept.
    EXPECT_EQ(::listen(lfd, 1), 0);
    ::setenv("QTFB_SOCKET", path.c_str(), 1);
  }
  ~FakeLauncher() {
    if (conn >= 0) ::close(conn);
    ::close(lfd);
    ::unlink(path.c_str());
    ::unlink(shmPath.c_str());
    ::unsetenv("QTFB_SOCKET");
  }
  // Has to run before reply, as Connect opens the file once it has the id. A failed ASSERT here
  // returns from this helper alone; the calling test goes on.
  void makeShm(size_t size) {
    int fd = ::open(shmPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
    ::close(fd);
  }
  // acceptInit takes the connection and returns the initialise message.
  std::string acceptInit() {
    conn = ::accept(lfd, nullptr, nullptr);
    // Larger than the 24 bytes expected, so that a message that is too long shows up in the size
    // check instead of being cut to fit.
    uint8_t buf[64];
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    // An error (-1) and the end of the stream (0) both come back as an empty string.
    return std::string(reinterpret_cast<char*>(buf), size_t(std::max<ssize_t>(n, 0)));
  }
  // The id sits at byte 8 and the 64-bit size at byte 16, low half first. A len below 32 sends a
  // truncated reply; above 32 it would read past r.
  void reply(int32_t shmID, int64_t size, size_t len = 32) {
    uint8_t r[32] = {};
    put32(r + 8, uint32_t(shmID));
    put32(r + 16, uint32_t(uint64_t(size)));
    put32(r + 20, uint32_t(uint64_t(size) >> 32));
    ASSERT_EQ(::send(conn, r, len, 0), ssize_t(len));
  }
  // The ints fill the message from byte 8 in steps of four, so {0, 2} puts the 2 in bytes 12 to
  // 15. Six of them fit in the 32 bytes.
  void sendMsg(uint8_t type, std::initializer_list<int32_t> ints, size_t len = 32) {
    uint8_t m[32] = {};
    m[0] = type;
    size_t off = 8;
    for (int32_t v : ints) {
      put32(m + off, uint32_t(v));
      off += 4;
    }
    ASSERT_EQ(::send(conn, m, len, 0), ssize_t(len));
  }
  std::string recvMsg() {
    uint8_t buf[64];
    ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    return std::string(reinterpret_cast<char*>(buf), size_t(std::max<ssize_t>(n, 0)));
  }
};

// connected runs Connect against the fake launcher with a shared memory of size bytes.
std::unique_ptr<Client> connected(FakeLauncher& l, int64_t size = 64) {
  l.makeShm(size_t(size));
  auto f = std::async(std::launch::async, [] { return Connect(7, 3); });
  l.acceptInit();
  l.reply(l.id, size);
  auto c = f.get();
  EXPECT_TRUE(c) << (c ? "" : c.error().msg);
  return c ? std::move(*c) : nullptr;
}

// The receive task closes the signal on its own time, so this polls every 10 ms and gives up after
// 500 rounds, about five seconds.
bool waitClosed(const Signal& s) {
  for (int i = 0; i < 500 && !s.Closed(); i++) ::usleep(10000);
  return s.Closed();
}

TEST(KeyFromEnv, ParsesUnsigned32OrFallsBack) {
  struct {
    const char* v;
    uint32_t want;
  } cases[] = {{"4294967295", 4294967295u}, {"12", 12},
               {"4294967296", kDefaultKey}, {"-1", kDefaultKey},
               {"abc", kDefaultKey},        {"", kDefaultKey},
               {"12x", kDefaultKey},        {nullptr, kDefaultKey}};
  for (const auto& c : cases) EXPECT_EQ(keyFrom(c.v), c.want) << (c.v ? c.v : "(unset)");
  ::setenv("QTFB_KEY", "4294967295", 1);
  EXPECT_EQ(KeyFromEnv(), 4294967295u);
  ::unsetenv("QTFB_KEY");
  EXPECT_EQ(KeyFromEnv(), kDefaultKey);
}

TEST(FormatFor, PanelSizes) {
  EXPECT_EQ(FormatFor(1404, 1872), 0);
  EXPECT_EQ(FormatFor(954, 1696), 6);
  EXPECT_EQ(FormatFor(1620, 2160), 3);
  // Width and height are not interchangeable: 954 by 1696 gives 6, but the same panel turned on
  // its side gives 3.
  EXPECT_EQ(FormatFor(1696, 954), 3);
}

TEST(FormatSize, EachCodeItsPanel) {
  struct {
    int32_t format;
    int64_t w, h;
  } cases[] = {{0, 1404, 1872}, {1, 1620, 2160}, {2, 1620, 2160}, {3, 1620, 2160},
               {4, 954, 1696},  {5, 954, 1696},  {6, 954, 1696}};
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.format), std::make_pair(c.w, c.h)) << c.format;
  for (int64_t w : {1620, 954}) {
    int64_t h = w == 1620 ? 2160 : 1696;
    EXPECT_EQ(FormatSize(FormatFor(w, h)), std::make_pair(w, h));
  }
}

TEST(Connect, HandshakeMapsTheSharedMemory) {
  FakeLauncher l;
  l.makeShm(4096);
  auto f = std::async(std::launch::async, [] { return Connect(4294967295u, 6); });
  std::string init = l.acceptInit();
  ASSERT_EQ(init.size(), 24u);
  auto* b = reinterpret_cast<const uint8_t*>(init.data());
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(get32(b + 4), 4294967295u);
  EXPECT_EQ(b[8], 6);
  l.reply(l.id, 4096);
  auto c = f.get();
  ASSERT_TRUE(c) << c.error().msg;
  EXPECT_EQ((*c)->Shm.size(), 4096u);
  // Format 6 is the Move's buffer.
  EXPECT_EQ((*c)->Width, 954);
  EXPECT_EQ((*c)->Height, 1696);
  // Writes reach the launcher's side of the shared memory.
  (*c)->Shm[100] = 0xAB;
  // Reading through a separate descriptor proves that the mapping is shared; with a private one
  // the file would still hold 0 here.
  int fd = ::open(l.shmPath.c_str(), O_RDONLY);
  uint8_t v = 0;
  ASSERT_EQ(::pread(fd, &v, 1, 100), 1);
  ::close(fd);
  EXPECT_EQ(v, 0xAB);
}

TEST(Connect, Failures) {
  {
    FakeLauncher l;
    std::string path = l.path;
    ::close(l.lfd);
    l.lfd = -1;
    ::unlink(path.c_str());
    // No second thread is needed, as this call fails before there is a reply to wait for.
    auto c = Connect(1, 3);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().msg, "connect " + path + ": no such file or directory");
  }
  {
    FakeLauncher l;
    auto f = std::async(std::launch::async, [] { return Connect(1, 3); });
    l.acceptInit();
    l.reply(l.id, 64, 31);
    auto c = f.get();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().msg, "recv init response (n=31)");
  }
  {
    FakeLauncher l;
    auto f = std::async(std::launch::async, [] { return Connect(1, 3); });
    l.acceptInit();
    ::close(l.conn);
    l.conn = -1;
    auto c = f.get();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().msg, "recv init response (n=0)");
  }
  {
    FakeLauncher l;  // no shared memory made
    auto f = std::async(std::launch::async, [] { return Connect(1, 3); });
    l.acceptInit();
    // The id is signed on the wire: -5 must come back as -5 in the file name, not as 4294967291.
    l.reply(-5, 64);
    auto c = f.get();
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().msg, "open /dev/shm/qtfb_-5: no such file or directory");
  }
}

TEST(Client, SendsTheFixedMessages) {
  FakeLauncher l;
  auto c = connected(l);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->FullUpdate());
  ASSERT_TRUE(c->PartialUpdate(1, 2, 3, -4));
  ASSERT_TRUE(c->SetRefreshMode(3));
  ASSERT_TRUE(c->RequestFullRefresh());
  std::string m[4];
  for (auto& s : m) {
    s = l.recvMsg();
    ASSERT_EQ(s.size(), 24u);
  }
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  EXPECT_EQ(m[0], std::string(24, '\0').replace(0, 1, 1, '\1'));
  // Both updates have type 1; byte 4 tells the partial one apart, and its four numbers follow from
  // byte 8.
  EXPECT_EQ(bytes(m[1])[0], 1);
  EXPECT_EQ(bytes(m[1])[4], 1);
  EXPECT_EQ(int32_t(get32(bytes(m[1]) + 8)), 1);
  EXPECT_EQ(int32_t(get32(bytes(m[1]) + 12)), 2);
  EXPECT_EQ(int32_t(get32(bytes(m[1]) + 16)), 3);
  EXPECT_EQ(int32_t(get32(bytes(m[1]) + 20)), -4);
  EXPECT_EQ(bytes(m[2])[0], 5);
  EXPECT_EQ(get32(bytes(m[2]) + 4), 3u);
  EXPECT_EQ(m[3], std::string(24, '\0').replace(0, 1, 1, '\6'));
}

TEST(Client, QueuesInputAndValidRotations) {
  FakeLauncher l;
  auto c = connected(l);
  ASSERT_TRUE(c);
  // Types 7 and 8 both queue a rotation, which is why the 2 is taken first below.
  l.sendMsg(8, {0, 2});
  l.sendMsg(7, {1, 1});  // bytes 8..11 not zero
  l.sendMsg(7, {0, 4});  // no such orientation
  l.sendMsg(7, {0, -1});
  l.sendMsg(9, {0, 1});  // unknown type
  // Sixteen bytes are enough here, since the orientation ends at byte 15.
  l.sendMsg(7, {0, 3}, 16);
  for (int i = 0; i < 65; i++) l.sendMsg(4, {16 + i % 2, 7, i, 2 * i, -i});
  // Messages arrive in order, so once type 3 has closed Terminated the ones before it have been
  // handled and the queues can be checked without a race.
  l.sendMsg(3, {});
  ASSERT_TRUE(waitClosed(c->Terminated));
  EXPECT_EQ(c->Rotation.Take(), 2);
  EXPECT_EQ(c->Rotation.Take(), 3);
  EXPECT_FALSE(c->Rotation.Take());
  for (int i = 0; i < 64; i++) {
    auto e = c->Input.Take();
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(e->Type, 16 + i % 2);
    EXPECT_EQ(e->DevID, 7);
    EXPECT_EQ(e->X, i);
    EXPECT_EQ(e->Y, 2 * i);
    EXPECT_EQ(e->D, -i);
  }
  EXPECT_FALSE(c->Input.Take());  // the 65th found the queue full
}

TEST(Client, EndOfStreamClosesTerminated) {
  FakeLauncher l;
  auto c = connected(l);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->Terminated.Closed());
  ::close(l.conn);
  l.conn = -1;
  EXPECT_TRUE(waitClosed(c->Terminated));
  EXPECT_FALSE(c->FullUpdate());  // sends after the end fail, and nobody minds
  c->Close();
  EXPECT_TRUE(c->Shm.empty());
  EXPECT_EQ(c->fd, -1);
}

TEST(Client, CloseWhileConnectedStopsTheReceiveTask) {
  FakeLauncher l;
  auto c = connected(l);
  ASSERT_TRUE(c);
  c->Close();
  // Checked without waitClosed: the signal must be closed by the time Close returns.
  EXPECT_TRUE(c->Terminated.Closed());
  EXPECT_EQ(l.recvMsg(), "");  // the launcher sees the end of the stream
}

}  // namespace
}  // namespace qtfb
