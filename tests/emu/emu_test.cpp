#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "gtest/gtest.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = PV_BINARY_DIR;
const std::string kApp = kBin + "/src/cmd/panelvane/panelvane";
const std::string kEmu = kBin + "/tools/emu/panelvane-emu";
const std::string kSample = kBin + "/tools/sample/panelvane-sample";
const std::string kRecorder = kBin + "/tests/emu/emu_recorder";

// PV_EMU_FLAGS adds flags to every emulator the tests start: the suite runs a second time with
// -terminate-message, the newer launchers' way of ending an app.
std::string emu() {
  const char* f = std::getenv("PV_EMU_FLAGS");
  return kEmu + (f && *f ? std::string(" ") + f : "");
}
bool byMessage() { return emu().find("-terminate-message") != std::string::npos; }

// On the Paper Pro in portrait: the RELEASES and LIBRARY tabs and the EXIT button.
constexpr const char* kReleasesTab = "720 320";
constexpr const char* kLibraryTab = "150 320";
constexpr const char* kExit = "1136 127";

// What a finished command left behind. Exit statuses run from 0 to 255, so -1 can't be mistaken
// for one: it means the shell did not exit normally.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class Emu : public ::testing::Test {
 protected:
  // Scratch folder of one test. The process id and test name in it keep tests running side by side
  // apart.
  std::string dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pv-emu-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A fatal failure here keeps the test body from running, so the tests can count on the sample
    // data being there.
    ASSERT_EQ(std::system((kSample + " " + dir + "/data > /dev/null").c_str()), 0);
  }
  // Waiting after the kill reaps the emulator, so it can no longer write into the folder when that
  // is removed.
  void TearDown() override {
    for (pid_t p : background) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
    fs::remove_all(dir);
  }

  Outcome sh(const std::string& cmd) {
    Outcome r;
    std::string full = cmd + " > " + dir + "/out 2> " + dir + "/err";
    int ws = std::system(full.c_str());
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    r.out = base::ReadFile(dir + "/out").value_or("");
    r.err = base::ReadFile(dir + "/err").value_or("");
    return r;
  }
  // A background emulator with its page, running the recorder; its output goes to name.out.
  struct Running {
    pid_t pid = -1;
    int port = 0;
  };
  std::vector<pid_t> background;
  Running serve(const std::string& name, const std::string& flags, int appStatus) {
    std::string cmd = "exec " + emu() + " " + flags + " -- " + kRecorder + " " + dir + "/" + name +
                      ".log " + std::to_string(appStatus) + " > " + dir + "/" + name + ".out 2> " +
                      dir + "/" + name + ".err";
    Running r;
    r.pid = ::fork();
    if (r.pid == 0) {
      ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    background.push_back(r.pid);
    std::regex open(R"(open http://127\.0\.0\.1:(\d+)/)");
    for (int i = 0; i < 600 && r.port == 0; i++) {
      std::string out = base::ReadFile(dir + "/" + name + ".out").value_or("");
      if (std::smatch m; std::regex_search(out, m, open))
        r.port = std::stoi(m[1]);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return r;
  }
  // finish ends a background emulator as Ctrl-C would and returns its exit status.
  int finish(Running& r) {
    ::kill(r.pid, SIGINT);
    int ws = 0;
    ::waitpid(r.pid, &ws, 0);
    std::erase(background, r.pid);
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  }

  Outcome emulate(const std::string& script, const std::string& appArgs = "-device pro",
                  const std::string& device = "pro", const std::string& flags = "") {
    EXPECT_TRUE(base::WriteFile(dir + "/script", script));
    return sh(emu() + " " + flags + " -headless -device " + device + " -script " + dir +
              "/script -shots " + dir + "/shots -- " + kApp + " -data " + dir + "/data " + appArgs);
  }
};

TEST_F(Emu, FirstFrameWholeThenTabSwitchInBands) {
  // An empty library: its tab differs from RELEASES only below the shared header.
  fs::remove_all(dir + "/data/library");
  Outcome r = emulate(std::string("wait\nstats\ntap ") + kReleasesTab + "\nwait\nstats\ntap " +
                      kLibraryTab + "\nwait\nstats\nshot library.png\nterminate\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::smatch m;
  std::regex line(R"(stats: full=(\d+) partial=(\d+) area=(\d+) refresh=\d+)");
  // One row for each "stats" in the script: full updates, partial updates, area. They are running
  // totals, so what a single step sent is the difference between two rows.
  std::vector<std::array<long, 3>> stats;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it)
    stats.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stol((*it)[3])});
  ASSERT_EQ(stats.size(), 3u) << r.out;
  // The first frame is one full update of all 1620 * 2160 = 3499200 pixels.
  EXPECT_EQ(stats[0], (std::array<long, 3>{1, 0, 1620 * 2160}));
  EXPECT_GT(stats[1][0] + stats[1][1], 1) << "switching to RELEASES sent nothing";
  // RELEASES and LIBRARY share the header and tab bar: only the bands that differ go out.
  EXPECT_EQ(stats[2][0], stats[1][0]) << "the tab switch sent a full update";
  EXPECT_GT(stats[2][1], stats[1][1]);
  EXPECT_LT(stats[2][2] - stats[1][2], 1620 * 2160);
  EXPECT_TRUE(fs::exists(dir + "/shots/library.png"));
  EXPECT_NE(r.err.find("terminated by AppLoad"), std::string::npos) << r.err;
}

TEST_F(Emu, ExitButtonEndsWithStatusZero) {
  // The script has no "terminate", so the tap on EXIT has to end the program.
  Outcome r = emulate(std::string("tap ") + kExit + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d exit button)")))
      << r.err;
}

TEST_F(Emu, LauncherEndsTheProgram) {
  // SIGTERM is the launcher's way as shipped, the message newer launchers', SIGINT and SIGHUP a
  // terminal's; the app takes the same way out after each.
  struct {
    const char* how;
    const char* flags;
  } cases[] = {{"terminate", ""},  {"terminate", "-terminate-message"},
               {"hangup", ""},     {"signal INT", ""},
               {"signal HUP", ""}, {"signal TERM", "-terminate-message"}};
  for (const auto& c : cases) {
    std::string name = std::string(c.how) + " " + c.flags;
    Outcome r =
        emulate(std::string("wait\n") + c.how + "\n", std::string("-device pro"), "pro", c.flags);
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_NE(r.err.find("terminated by AppLoad"), std::string::npos) << name << r.err;
    EXPECT_EQ(r.err.find("killing it"), std::string::npos) << name << r.err;
  }
}

// The launcher makes the buffer the format byte asks for; one of the other tablet's is refused by
// closing the connection, and the program ends as when it cannot connect.
TEST_F(Emu, AnotherTabletsFormatIsRefused) {
  ASSERT_TRUE(base::WriteFile(dir + "/script", "terminate\n"));
  // The recorder asks for the Paper Pro's format.
  Outcome r = sh(emu() + " -headless -device move -script " + dir + "/script -- " + kRecorder +
                 " " + dir + "/r.log 0");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("app asked for pixel format 3, but this Move panel takes 6; connection "
                       "closed"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("recv init response (n=0)"), std::string::npos) << r.err;
}

// A program that ignores the launcher's request to end is killed a little later.
TEST_F(Emu, AProgramThatDoesNotEndIsKilled) {
  ASSERT_TRUE(base::WriteFile(dir + "/script", "terminate\n"));
  // The shell ignores SIGTERM; its recorder, which draws the first picture, is not sent it.
  Outcome r = sh(kEmu + " -headless -script " + dir + "/script -- sh -c 'trap \"\" TERM; " +
                 kRecorder + " " + dir + "/r.log 0 & wait'");
  EXPECT_EQ(r.status, 128 + SIGKILL) << r.err;
  EXPECT_NE(r.err.find("did not end within 3s of SIGTERM; killing it"), std::string::npos) << r.err;
}

TEST_F(Emu, MoveInLandscape) {
  Outcome r = emulate("stats\nterminate\n", "-device move -orientation landscape", "move");
  EXPECT_EQ(r.status, 0) << r.err;
  // The area is counted in panel pixels, 954 * 1696 = 1617984, although the app draws a 1920x1080
  // frame.
  EXPECT_NE(r.out.find("stats: full=1 partial=0 area=" + std::to_string(954 * 1696)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(base::ReadFile(dir + "/data/screen.log").value_or(""),
            "Panelvane screen: 954x1696 panel, 1920x1080 frame, landscape (-device move)\n");
  // A flag does not rewrite the saved orientation.
  EXPECT_FALSE(fs::exists(dir + "/data/orientation.txt"));
}

TEST_F(Emu, StartFailures) {
  Outcome bad = sh(kApp + " -bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -bogus"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("-stories int"), std::string::npos) << bad.err;

  // Started without the emulator and pointed at a socket that does not exist: a failed connection
  // gives status 1, where a bad flag gives 2.
  Outcome none = sh("QTFB_SOCKET=" + dir + "/none.sock " + kApp + " -device pro -data " + dir);
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(std::regex_search(
      none.err, std::regex(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d qtfb: connect .*/none\.sock: no )"
                           R"(such file or directory\n$)")))
      << none.err;
}

// The result tests false when no reply came, so callers check it before they read the status.
httplib::Result post(httplib::Client& c, const std::string& path) {
  return c.Post(path.c_str(), {{"X-Panelvane-Emu", "1"}}, "", "text/plain");
}

// waitState polls the page's state until it contains want.
bool waitState(httplib::Client& c, const std::string& want) {
  // Gives up after 400 tries, some 20 seconds. The state is matched as plain text, so want must
  // have the spelling and key order of the reply.
  for (int i = 0; i < 400; i++) {
    if (auto r = c.Get("/state"); r && r->body.find(want) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Splits at newlines without keeping them. A final newline adds no empty entry, but blank lines
// inside stay: "a\n\nb" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < s.size()) {
    size_t nl = s.find('\n', at);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

TEST_F(Emu, PageInputArrivesInOrder) {
  Running emu = serve("app", "-port 0", 0);
  ASSERT_GT(emu.port, 0) << base::ReadFile(dir + "/app.err").value_or("");
  httplib::Client c("127.0.0.1", emu.port);
  ASSERT_TRUE(waitState(c, "\"connected\":true"));
  // Ten taps as the page sends them: press and release as separate numbered requests, every
  // other release sent ahead of its press as a browser may deliver them.
  std::vector<std::string> want = {"start"};
  for (int i = 0; i < 10; i++) {
    std::string at = "&x=" + std::to_string(100 + i) + "&y=300&s=page1&n=";
    std::string down = "/input?type=16" + at + std::to_string(2 * i);
    std::string up = "/input?type=17" + at + std::to_string(2 * i + 1);
    std::thread first([&, path = i % 2 ? up : down] {
      httplib::Client c2("127.0.0.1", emu.port);
      auto r = post(c2, path);
      EXPECT_TRUE(r && r->status == 200) << path;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto r = post(c, i % 2 ? down : up);
    EXPECT_TRUE(r && r->status == 200);
    first.join();
    std::string xy = std::to_string(100 + i) + " 300";
    want.insert(want.end(), {"event 16 " + xy, "event 17 " + xy, "tap " + xy});
  }
  // A lost request holds the later ones back only for a while, and then comes too late.
  ASSERT_TRUE(post(c, "/input?type=16&x=5&y=5&s=page1&n=20"));
  auto afterGap = post(c, "/input?type=17&x=5&y=5&s=page1&n=22");
  EXPECT_TRUE(afterGap && afterGap->status == 200);
  auto late = post(c, "/input?type=18&x=5&y=5&s=page1&n=21");
  EXPECT_TRUE(late && late->status == 409);
  want.insert(want.end(), {"event 16 5 5", "event 17 5 5", "tap 5 5"});
  // Bad numbering is refused.
  for (const char* bad : {"/input?type=16&x=1&y=1&s=page1", "/input?type=16&x=1&y=1&s=a/b&n=0",
                          "/input?type=16&x=1&y=1&s=page1&n=-1"}) {
    auto r = post(c, bad);
    EXPECT_TRUE(r && r->status == 400) << bad;
  }
  ASSERT_TRUE(post(c, "/terminate"));
  EXPECT_TRUE(waitState(c, "\"exited\":0"));
  EXPECT_EQ(finish(emu), 0);
  // A finger held down while a request is lost is reported again as a press meanwhile, which
  // the reader takes for the same finger.
  std::vector<std::string> got;
  for (const auto& l : lines(base::ReadFile(dir + "/app.log").value_or(""))) {
    if (l.rfind("signal ", 0) == 0) continue;
    if (!got.empty() && l == got.back() && l.rfind("event 16 ", 0) == 0) continue;
    got.push_back(l);
  }
  EXPECT_EQ(got, want);
}

TEST_F(Emu, BusyPortIsRefused) {
  Running first = serve("first", "-port 0", 0);
  ASSERT_GT(first.port, 0);
  std::string p = std::to_string(first.port);
  Outcome second =
      sh("timeout 30 " + emu() + " -port " + p + " -- " + kRecorder + " " + dir + "/second.log 0");
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("panelvane-emu: cannot serve the page on 127.0.0.1:" + p +
                            ": the port is in use"),
            std::string::npos)
      << second.err;
  EXPECT_FALSE(fs::exists(dir + "/second.log")) << "the second app was started";
  EXPECT_EQ(finish(first), 0);
}

TEST_F(Emu, PageOutlivesTheApp) {
  Running emu = serve("app", "-port 0", 7);
  ASSERT_GT(emu.port, 0);
  httplib::Client c("127.0.0.1", emu.port);
  ASSERT_TRUE(waitState(c, "\"connected\":true"));
  auto running = post(c, "/restart");
  EXPECT_TRUE(running && running->status == 409 && running->body == "the app is running");

  ASSERT_TRUE(post(c, "/terminate"));
  EXPECT_TRUE(waitState(c, "\"exited\":7"));
  EXPECT_EQ(::waitpid(emu.pid, nullptr, WNOHANG), 0) << "the emulator ended with the app";
  auto pageText = c.Get("/");
  ASSERT_TRUE(pageText);
  EXPECT_NE(pageText->body.find("app exited (status ${s.exited})"), std::string::npos);

  auto again = post(c, "/restart");
  EXPECT_TRUE(again && again->status == 200);
  EXPECT_TRUE(waitState(c, "\"connected\":true,\"exited\":null"));
  // The recorder notes its start just after the emulator sees it connect.
  std::string log;
  // The recorder notes the signal that ended its first run; a message leaves no line.
  std::string want = byMessage() ? "start\nstart\n" : "start\nsignal TERM\nstart\n";
  for (int i = 0; i < 200 && log != want; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    log = base::ReadFile(dir + "/app.log").value_or("");
  }
  EXPECT_EQ(log, want);
  // Ending the emulator ends the app; the emulator passes on its status.
  EXPECT_EQ(finish(emu), 7);
}

}  // namespace

namespace {

// Listener reads the page's stream of updates on a thread of its own, as a page would.
struct Listener {
  // Guards got, which the reading thread appends to while wait searches it.
  std::mutex mu;
  std::string got;
  std::atomic<bool> stop{false};
  std::thread t;
  explicit Listener(int port) {
    t = std::thread([this, port] {
      httplib::Client c("127.0.0.1", port);
      // Limits how long a silent stream can hold the thread, and with it the join in the
      // destructor.
      c.set_read_timeout(5, 0);
      c.Get("/events", [this](const char* d, size_t n) {
        std::lock_guard lk(mu);
        got.append(d, n);
        // Returning false makes httplib drop the request, which is how stop ends the stream.
        return !stop;
      });
    });
  }
  ~Listener() {
    stop = true;
    t.join();
  }
  // Searches everything received since the page connected, so text that came before the call
  // counts too. The lock is let go before each sleep so that the thread can append. After about 10
  // seconds it records a failure itself.
  bool wait(const std::string& want) {
    for (int i = 0; i < 200; i++) {
      {
        std::lock_guard lk(mu);
        if (got.find(want) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::lock_guard lk(mu);
    ADD_FAILURE() << "no " << want << " in " << got;
    return false;
  }
};

// Reads four bytes, highest first; the caller makes sure they exist. Each goes through uint8_t
// because a signed char of 0x80 or more would spread its sign over the higher bits. Bytes 0, 0, 6,
// 84 give 6 * 256 + 84 = 1620.
uint32_t be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

}  // namespace

TEST_F(Emu, PageHearsOfEveryChange) {
  Running emu = serve("app", "-port 0", 0);
  ASSERT_GT(emu.port, 0);
  httplib::Client c("127.0.0.1", emu.port);
  ASSERT_TRUE(waitState(c, "\"connected\":true"));
  {
    Listener page(emu.port);
    // A new page is told to fetch the whole panel and given the updates so far.
    ASSERT_TRUE(page.wait("\"reload\":true"));
    // The frame was sent before this page connected, so it can only come from the replayed
    // updates.
    EXPECT_TRUE(page.wait("\"kind\":\"full\",\"x\":0,\"y\":0,\"w\":1620,\"h\":2160"));
    ASSERT_TRUE(post(c, "/rotate?n=2"));
    EXPECT_TRUE(page.wait("\"rotation\":2"));
    ASSERT_TRUE(post(c, "/reset"));
    EXPECT_TRUE(page.wait("\"full\":0,\"partial\":0,\"area\":0,\"refresh\":0"));
    // Input with a finger number; the log holds it as it went to the app.
    auto in = post(c, "/input?type=16&x=1&y=2&slot=4");
    EXPECT_TRUE(in && in->status == 200);
    auto log = c.Get("/log");
    ASSERT_TRUE(log);
    EXPECT_NE(log->body.find(",16,1,2,4]"), std::string::npos) << log->body;
    ASSERT_TRUE(post(c, "/terminate"));
    EXPECT_TRUE(page.wait("\"exited\":0"));
  }

  // Parts of the panel as PNG; a rectangle reaching outside the panel is refused.
  struct Case {
    std::string query;
    int status;
    uint32_t w, h;
  };
  // The edges of a 1620x2160 panel: x=1619 with w=1 just fits, while x=1600 with w=21 ends at 1621
  // and is refused. Empty, negative, incomplete and non-numeric rectangles get 400 too.
  for (const Case& k : std::vector<Case>{{"", 200, 1620, 2160},
                                         {"?x=10&y=20&w=30&h=40", 200, 30, 40},
                                         {"?x=1619&y=2159&w=1&h=1", 200, 1, 1},
                                         {"?x=0&y=0&w=0&h=1", 400, 0, 0},
                                         {"?x=-1&y=0&w=1&h=1", 400, 0, 0},
                                         {"?x=1600&y=0&w=21&h=1", 400, 0, 0},
                                         {"?x=0&y=2160&w=1&h=1", 400, 0, 0},
                                         {"?x=0&y=0&w=2147483647&h=1", 400, 0, 0},
                                         {"?x=0&y=0&w=1", 400, 0, 0},
                                         {"?x=a&y=0&w=1&h=1", 400, 0, 0}}) {
    auto r = c.Get(("/panel.png" + k.query).c_str());
    ASSERT_TRUE(r) << k.query;
    EXPECT_EQ(r->status, k.status) << k.query;
    if (k.status != 200) continue;
    // A PNG starts with an 8-byte signature, then the header chunk's length and type, 4 bytes
    // each. Width is therefore at byte 16 and height at 20, which takes 24 bytes in all.
    ASSERT_GT(r->body.size(), 24u);
    EXPECT_EQ(r->body.substr(1, 3), "PNG");
    EXPECT_EQ(be32(r->body, 16), k.w) << k.query;
    EXPECT_EQ(be32(r->body, 20), k.h) << k.query;
  }
  auto bad = post(c, "/input?type=16&x=1&y=2&slot=10");
  EXPECT_TRUE(bad && bad->status == 400);

  // More pages than may listen at once, some closed, some open: a new one (a reload, say) is
  // always heard, and the oldest open one is told it was replaced.
  for (int round = 0; round < 2; round++) {
    // Held by pointer because the reading thread keeps the Listener's address. The vector closes
    // its pages at the end of the round, so the second round starts after a batch of closed ones.
    std::vector<std::unique_ptr<Listener>> pages;
    for (int i = 0; i < 7; i++) {
      pages.push_back(std::make_unique<Listener>(emu.port));
      // Waiting for each page before opening the next fixes their order, which makes the front one
      // the oldest.
      EXPECT_TRUE(pages.back()->wait("\"reload\":true"));
    }
    EXPECT_TRUE(pages.front()->wait("\"replaced\":true"));
  }
  EXPECT_EQ(finish(emu), 0);
}
