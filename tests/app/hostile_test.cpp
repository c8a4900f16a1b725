// Sources that misbehave on purpose: the refresh must end with every one of them counted as
// unreachable, and the reader must keep answering page turns while they drag on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "fake.h"
#include "net/fixtures.h"
#include "site.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// RawServer answers each connection on 127.0.0.1 with a handler that writes whatever bytes it
// likes; stopping it shuts every connection down so that handlers blocked on the socket return.
struct RawServer {
  int lfd = -1;
  int port = 0;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<int> conns;
  std::vector<std::thread> threads;
  std::thread acceptor;

  explicit RawServer(std::function<void(int fd, const std::atomic<bool>& stop)> handle) {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(lfd, 16) != 0 ||
        ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    port = ntohs(a.sin_port);
    acceptor = std::thread([this, handle] {
      for (;;) {
        int fd = ::accept(lfd, nullptr, nullptr);
        if (fd < 0) return;
        std::lock_guard lk(mu);
        if (stop) {
          ::close(fd);
          return;
        }
        conns.push_back(fd);
        threads.emplace_back([this, fd, handle] { handle(fd, stop); });
      }
    });
  }
  ~RawServer() {
    stop = true;
    ::shutdown(lfd, SHUT_RDWR);
    acceptor.join();
    std::lock_guard lk(mu);
    for (int fd : conns) ::shutdown(fd, SHUT_RDWR);
    for (auto& t : threads) t.join();
    for (int fd : conns) ::close(fd);
    ::close(lfd);
  }
  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

// readRequest reads up to the end of the request's head.
void readRequest(int fd) {
  std::string got;
  char buf[1024];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    got.append(buf, size_t(n));
  }
}

bool sendAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    s.remove_prefix(size_t(n));
  }
  return true;
}

void pause(const std::atomic<bool>& stop, std::chrono::milliseconds d) {
  for (auto t = std::chrono::steady_clock::now() + d;
       !stop && std::chrono::steady_clock::now() < t;)
    std::this_thread::sleep_for(10ms);
}

TEST(Hostile, EveryMisbehavingSourceFailsAndTurnsAreAnsweredMeanwhile) {
  // Stall: the request is read and never answered.
  RawServer stall([](int fd, const std::atomic<bool>& stop) {
    readRequest(fd);
    pause(stop, 60s);
  });
  // Reset: the connection is torn down with a reset once the request is in.
  RawServer reset([](int fd, const std::atomic<bool>&) {
    readRequest(fd);
    linger lg{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    ::shutdown(fd, SHUT_RDWR);
  });
  // An endless body, as fast as the reader takes it.
  RawServer endless([](int fd, const std::atomic<bool>& stop) {
    readRequest(fd);
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n<rss><channel>"))
      return;
    std::string chunk(64 << 10, 'x');
    while (!stop && sendAll(fd, chunk)) {
    }
  });
  // A header that never ends.
  RawServer header([](int fd, const std::atomic<bool>& stop) {
    readRequest(fd);
    if (!sendAll(fd, "HTTP/1.1 200 OK\r\nX-Filler: ")) return;
    std::string chunk(64 << 10, 'a');
    while (!stop && sendAll(fd, chunk)) {
    }
  });
  // A trickle of one byte a second.
  RawServer trickle([](int fd, const std::atomic<bool>& stop) {
    readRequest(fd);
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\n\r\n<rss>";
    for (char c : head) {
      if (stop || !sendAll(fd, std::string_view(&c, 1))) return;
      pause(stop, 1s);
    }
  });
  // A redirect loop and a certificate nobody vouches for.
  apptest::Site site;
  httplib::Server loop;
  loop.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.path + "x");
  });
  nettest::Serve loopRun(loop);
  auto self = nettest::makeCert("localhost", false, nullptr);
  httplib::SSLServer tls(self->cert, self->key);
  tls.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<rss/>", "application/rss+xml");
  });
  nettest::Serve tlsRun(tls);
  site.Set("/feed", "application/rss+xml",
           apptest::rss({{"Harbor Lights manga ends in March", site.URL("/a1")}}));

  std::string dir = freshDir();
  Saved saved;
  saved.Updated = base::Now();
  for (int i = 0; i < 30; i++) saved.Stories.push_back(story(i));
  ASSERT_TRUE(base::WriteFileAtomic(dir + "/brief.json", encodeBrief(saved)));
  Config cfg;
  cfg.DataDir = dir;
  cfg.Sources = {
      {"Good", site.URL("/feed"), {}},        {"Stall", stall.URL("/feed"), {}},
      {"Reset", reset.URL("/feed"), {}},      {"Endless", endless.URL("/feed"), {}},
      {"Header", header.URL("/feed"), {}},    {"Trickle", trickle.URL("/feed"), {}},
      {"Loop", loopRun.Base() + "/feed", {}}, {"Untrusted", tlsRun.Base("https") + "/feed", {}}};
  cfg.Rel.Base = site.URL("/mu");  // answers 404: the release list fails on its own
  cfg.Client = net::NewClient(3s);
  FakeDisplay d;
  auto a = New(&d, cfg);
  auto ctx = base::Background();
  a->Start(ctx);
  a->Wait();
  a->Refresh(ctx);

  // While the stall and the trickle hold the refresh, swipes still turn the list.
  int turns = 0;
  for (int i = 0; i < 6; i++) {
    int before;
    int64_t page;
    {
      std::lock_guard lk(a->mu);
      before = d.presents;
      page = a->listPage;
    }
    a->Swipe(i % 2 == 0 ? -200 : 200);
    std::lock_guard lk(a->mu);
    if (a->loading && d.presents > before && a->listPage != page) turns++;
  }
  EXPECT_EQ(turns, 6) << "a turn waited for the refresh";

  a->Wait();
  std::lock_guard lk(a->mu);
  EXPECT_FALSE(a->loading);
  // The release service's 404 shows too.
  EXPECT_EQ(a->status, "7 of 8 sites unreachable \u00b7 release list unreachable");
}

}  // namespace
}  // namespace app
