/*
 * Exercises the HTTP client against real servers on the local machine. One set of routes is
 * registered on three servers: plain HTTP, TLS with a certificate signed by a test CA, and TLS
 * with a self-signed one. The servers are started once for the suite and shared by its tests,
 * which send requests through Get, Do and Stream and check bodies, final URLs, error texts and
 * elapsed time. Routes that send slowly or fall silent let the tests tell cancellation, deadlines
 * and stalls apart.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "dnsfix/responder.h"
#include "net/fixtures.h"
#include "net/net.h"

namespace net {
namespace {

using namespace std::chrono_literals;
using nettest::Serve;

// Set at teardown and polled by the slow routes, which run on server threads; hence atomic.
// Without it a handler could go on sending or sleeping while its server is being taken down.
std::atomic<bool> stopping{false};

void routes(httplib::Server& s) {
  s.Get("/ok", [](const httplib::Request&, httplib::Response& r) {
    r.set_content("hello", "text/plain");
  });
  s.Get("/ua", [](const httplib::Request& q, httplib::Response& r) {
    r.set_content(q.get_header_value("User-Agent") + "|" + q.get_header_value("Accept"),
                  "text/plain");
  });
  s.Get("/missing", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_content("not here", "text/plain");
  });
  // /r/N redirects N times before answering; odd steps use a relative Location.
  s.Get(R"(/r/(\d+))", [](const httplib::Request& q, httplib::Response& r) {
    // The route's pattern admits digits alone, so stoi has a number to parse. From /r/3 the steps
    // are "2" (relative, resolved to /r/2), then an absolute URL for /r/1, then "0".
    int n = std::stoi(q.matches[1]);
    if (n == 0) return r.set_content("done", "text/plain");
    std::string next = std::to_string(n - 1);
    r.status = 302;
    r.set_header(
        "Location",
        n % 2 ? next : "http://127.0.0.1:" + q.get_header_value("Host").substr(10) + "/r/" + next);
  });
  s.Get("/to-other", [](const httplib::Request& q, httplib::Response& r) {
    std::string host = q.get_header_value("Host");
    r.status = 301;
    r.set_header("Location", "https://other.test" + host.substr(host.find(':')) + "/ok");
  });
  s.Get("/no-location", [](const httplib::Request&, httplib::Response& r) { r.status = 302; });
  s.Post("/echo", [](const httplib::Request& q, httplib::Response& r) {
    // Method, content type and body come back in one string, which shows what survived a redirect.
    r.set_content(q.method + " " + q.get_header_value("Content-Type") + " " + q.body, "text/plain");
  });
  s.Get("/echo", [](const httplib::Request& q, httplib::Response& r) {
    r.set_content(q.method + " " + q.body, "text/plain");
  });
  s.Post("/see-other", [](const httplib::Request&, httplib::Response& r) {
    r.status = 303;
    r.set_header("Location", "/echo");
  });
  s.Post("/temporary", [](const httplib::Request&, httplib::Response& r) {
    r.status = 307;
    r.set_header("Location", "/echo");
  });
  // /slow sends one byte every 50 ms for a long while.
  s.Get("/slow", [](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
      // The provider is called again as long as it returns true and never marks the body as done,
      // so the response ends when the client goes away or the suite stops.
      if (stopping || !sink.write("x", 1)) return false;
      std::this_thread::sleep_for(50ms);
      return true;
    });
  });
  // /stall sends 100 bytes of a longer body and then nothing more.
  s.Get("/stall", [](const httplib::Request&, httplib::Response& r) {
    // The declared length is 1000, so after the first 100 bytes the client still expects 900. The
    // next call, at offset 100, waits up to 100 × 20 ms = 2 s in short naps, so that it notices
    // stopping soon, then gives up.
    r.set_content_provider(1000, "text/plain", [](size_t off, size_t, httplib::DataSink& sink) {
      if (off == 0) return sink.write(std::string(100, 'x').data(), 100);
      for (int i = 0; i < 100 && !stopping; i++) std::this_thread::sleep_for(20ms);
      return false;
    });
  });
  // /trickle sends one byte every 50 ms for a long while, uncompressed.
  s.Get("/trickle", [](const httplib::Request&, httplib::Response& r) {
    // At 50 ms a byte the declared 100000 bytes would take over an hour, far beyond any limit the
    // tests set.
    r.set_content_provider(100000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      if (stopping || !sink.write("x", 1)) return false;
      std::this_thread::sleep_for(50ms);
      return true;
    });
  });
}

class ClientTest : public ::testing::Test {
 protected:
  // Order matters: the CA must exist before it signs the leaf, the certificates before the TLS
  // servers that use them, and the routes are registered before Serve starts handling requests.
  static void SetUpTestSuite() {
    ca = nettest::makeCert("Test CA", true, nullptr).release();
    leaf = nettest::makeCert("localhost", false, ca).release();
    self = nettest::makeCert("localhost", false, nullptr).release();
    plain = new httplib::Server;
    tls = new httplib::SSLServer(leaf->cert, leaf->key);
    selfTLS = new httplib::SSLServer(self->cert, self->key);
    // The casts give the list a single element type; a braced list mixing Server and SSLServer
    // pointers could not be deduced.
    for (httplib::Server* s :
         {plain, static_cast<httplib::Server*>(tls), static_cast<httplib::Server*>(selfTLS)}) {
      routes(*s);
    }
    plainRun = new Serve(*plain);
    tlsRun = new Serve(*tls);
    selfRun = new Serve(*selfTLS);
  }
  // Undoes the setup in reverse. The flag comes first so that running handlers finish, then the
  // Serve objects go before the servers they refer to, and the certificates last.
  static void TearDownTestSuite() {
    stopping = true;
    delete plainRun;
    delete tlsRun;
    delete selfRun;
    delete plain;
    delete tls;
    delete selfTLS;
    delete leaf;
    delete self;
    delete ca;
  }
  static std::string url(const std::string& path) { return plainRun->Base() + path; }
  // Returns a client whose roots are replaced by the test CA. The check is an EXPECT because
  // ASSERT macros return without a value and can't be used in a function that returns one.
  static Client testCAClient() {
    Client c = NewClient(5s);
    auto roots = certs::FromPEM(ca->PEM());
    EXPECT_TRUE(roots);
    c.Roots = *roots;
    return c;
  }

  static inline nettest::KeyCert *ca, *leaf, *self;
  static inline httplib::Server* plain;
  static inline httplib::SSLServer *tls, *selfTLS;
  static inline Serve *plainRun, *tlsRun, *selfRun;
};

TEST_F(ClientTest, GetsBodyWithUserAgent) {
  auto r = Get(base::Background(), NewClient(), url("/ok"), 1 << 20);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Status, 200);
  EXPECT_EQ(r->Body, "hello");
  EXPECT_EQ(r->URL, url("/ok"));
  // The lookup ignores case: the server sends the name as "Content-Type".
  EXPECT_EQ(HeaderValue(r->Header, "content-type"), "text/plain");

  r = Get(base::Background(), NewClient(), url("/ua"), 1 << 20, {{"Accept", "text/html, */*"}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, std::string(UserAgent) + "|text/html, */*");
  r = Get(base::Background(), NewClient(), url("/ua"), 1 << 20, {{"User-Agent", "other"}});
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, "other|*/*");
}

TEST_F(ClientTest, StatusOtherThan200Fails) {
  for (const char* path : {"/missing", "/no-location"}) {
    auto r = Get(base::Background(), NewClient(), url(path), 1 << 20);
    ASSERT_FALSE(r) << path;
    // The second character tells the paths apart: 'm' is /missing. A 302 without a Location can't
    // be followed, so it is reported like any other failing status.
    EXPECT_EQ(r.error().msg, std::string("HTTP ") + (path[1] == 'm' ? "404" : "302"));
  }
}

TEST_F(ClientTest, FollowsRedirectsUpToTheLimit) {
  // Nine redirects make ten requests, the most one call sends.
  auto r = Get(base::Background(), NewClient(), url("/r/9"), 100);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, "done");
  EXPECT_EQ(r->URL, url("/r/0"));

  r = Get(base::Background(), NewClient(), url("/r/1"), 100);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->URL, url("/r/0"));

  r = Get(base::Background(), NewClient(), url("/r/10"), 100);
  ASSERT_FALSE(r);
  // /r/10 would need an eleventh request. The error names /r/0, the address that was next in line
  // and not the one first asked for.
  EXPECT_EQ(r.error().msg, "Get \"" + url("/r/0") + "\": stopped after 10 redirects");
}

// One request object is reused with just its URL changed, so the 307 check relies on the method
// and body still being those of the POST after the 303 call.
TEST_F(ClientTest, PostAndRedirectMethods) {
  Request q;
  q.Method = "POST";
  q.URL = url("/echo");
  q.Body = R"({"a":1})";
  q.Header = {{"Content-Type", "application/json"}};
  auto r = Do(base::Background(), NewClient(), q, 1000);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, R"(POST application/json {"a":1})");

  // 303 turns into a GET without the body; 307 repeats the POST.
  q.URL = url("/see-other");
  r = Do(base::Background(), NewClient(), q, 1000);
  ASSERT_TRUE(r) << r.error().msg;
  // The trailing space is the route's separator, followed by an empty body.
  EXPECT_EQ(r->Body, "GET ");
  q.URL = url("/temporary");
  r = Do(base::Background(), NewClient(), q, 1000);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, R"(POST application/json {"a":1})");
  EXPECT_EQ(r->URL, url("/echo"));
}

TEST_F(ClientTest, CancelStopsASlowTransferPromptly) {
  auto ctx = base::WithCancel(base::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  auto t0 = base::Clock::now();
  // With no client timeout, and a byte limit that would take hours to reach at 20 bytes a second,
  // the cancel is what ends this call.
  auto r = Get(ctx, WithoutTimeout(NewClient()), url("/slow"), 1 << 20);
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable terminates the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::Canceled)) << r.error().msg;
  EXPECT_EQ(r.error().msg, "Get \"" + url("/slow") + "\": context canceled");
  EXPECT_LT(base::Clock::now() - t0, 3s);  // the transfer itself never ends

  // A context cancelled beforehand sends nothing.
  r = Get(ctx, NewClient(), url("/ok"), 100);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::Canceled));
}

TEST_F(ClientTest, TimeoutCoversTheWholeRequest) {
  auto t0 = base::Clock::now();
  // Bytes keep arriving every 50 ms, so a limit on silence would not fire here; the 300 ms must
  // count from the start of the request.
  auto r = Get(base::Background(), NewClient(300ms), url("/slow"), 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::DeadlineExceeded)) << r.error().msg;
  EXPECT_NE(r.error().msg.find("client timeout exceeded"), std::string::npos);
  auto took = base::Clock::now() - t0;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);

  // The caller's own deadline reads as such.
  r = Get(base::WithTimeout(base::Background(), 200ms), NewClient(), url("/slow"), 1 << 20);
  ASSERT_FALSE(r);
  // Both limits share one error kind, so the text is what tells the caller's deadline from the
  // client's timeout.
  EXPECT_NE(r.error().msg.find("context deadline exceeded"), std::string::npos);
}

TEST_F(ClientTest, SilenceEndsARequestThatATrickleDoesNot) {
  Client c = WithoutTimeout(NewClient());
  c.Stall = 300ms;
  auto t0 = base::Clock::now();
  std::string got;
  auto r = Stream(base::Background(), c, Request{"GET", url("/stall"), {}, ""},
                  [&](std::string_view chunk) {
                    got += chunk;
                    return base::Ok();
                  });
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrorKind::DeadlineExceeded)) << r.error().msg;
  EXPECT_EQ(r.error().msg, "download stalled");
  // What arrived before the silence has already been handed to the callback.
  EXPECT_EQ(got.size(), 100u);
  // Below the 2 s that the route stays silent, so it was the client that gave up and not the
  // server that closed.
  EXPECT_LT(base::Clock::now() - t0, 1500ms);

  // A byte every 50 ms is slow but alive: only the whole-request limit ends it.
  c.Timeout = 700ms;
  r = Get(base::Background(), c, url("/trickle"), 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().msg.find("client timeout exceeded"), std::string::npos) << r.error().msg;
}

TEST_F(ClientTest, RefusesOtherSchemesAndBadAddresses) {
  struct {
    std::string url, want;
  } cases[] = {
      {"ftp://127.0.0.1/x", "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "Get \"file:///etc/passwd\": unsupported protocol scheme \"file\""},
      {"not a url", "Get \"not a url\": invalid url: Bad scheme"},
  };
  for (const auto& c : cases) {
    auto r = Get(base::Background(), NewClient(), c.url, 100);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().msg, c.want);
  }
  // Nothing listens on port 1.
  auto r = Get(base::Background(), NewClient(), "http://127.0.0.1:1/", 100);
  ASSERT_FALSE(r);
  // Only the prefix is compared, since the rest of the message is the connection failure's own
  // text.
  EXPECT_EQ(r.error().msg.rfind("Get \"http://127.0.0.1:1/\": ", 0), 0u) << r.error().msg;
}

TEST_F(ClientTest, TrustsOnlyItsRoots) {
  // Signed by the test CA: accepted once that CA is trusted, refused by the system roots.
  auto r = Get(base::Background(), testCAClient(), tlsRun->Base("https") + "/ok", 100);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, "hello");
  // The same server and certificate as in the accepted request, but without the test CA among the
  // roots.
  r = Get(base::Background(), NewClient(5s), tlsRun->Base("https", "localhost") + "/ok", 100);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().msg.find("certificate"), std::string::npos) << r.error().msg;

  // The installed pool (system roots plus the bundle) does not know the test CA either.
  certs::Install();
  r = Get(base::Background(), NewClient(5s), tlsRun->Base("https") + "/ok", 100);
  ASSERT_FALSE(r);

  // A self-signed certificate is refused whatever else is trusted.
  r = Get(base::Background(), testCAClient(), selfRun->Base("https") + "/ok", 100);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().msg.find("certificate"), std::string::npos) << r.error().msg;
}

TEST_F(ClientTest, ResolvesEveryHopThroughOurServers) {
  // Both names lead to the local TLS server; absent.test is left out on purpose for the failed
  // lookup below.
  DnsResponder dns(DnsResponder::Names{{"news.test", "127.0.0.1"}, {"other.test", "127.0.0.1"}});
  Client c = testCAClient();
  c.Resolver = dnsfix::NewResolver({dns.Address()}, 1s);

  // The certificate is checked against the name, not the address it resolved to.
  std::string port = std::to_string(tlsRun->port);
  auto r = Get(base::Background(), c, "https://news.test:" + port + "/to-other", 100);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Body, "hello");
  EXPECT_EQ(r->URL, "https://other.test:" + port + "/ok");
  // A lower bound, because one lookup may take more than one query; two is the least for two host
  // names.
  EXPECT_GE(dns.Queries(), 2);

  r = Get(base::Background(), c, "https://absent.test:" + port + "/ok", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg,
            "Get \"https://absent.test:" + port + "/ok\": lookup absent.test: no such host");

  // Addresses are not looked up.
  int before = dns.Queries();
  r = Get(base::Background(), c, tlsRun->Base("https") + "/ok", 100);
  ASSERT_TRUE(r) << r.error().msg;
  // An unchanged count shows that a URL with a numeric host bypasses the resolver even when one is
  // set.
  EXPECT_EQ(dns.Queries(), before);
}

}  // namespace
}  // namespace net
