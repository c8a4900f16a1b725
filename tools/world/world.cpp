// Starting and stopping the world: options, the server and its shared behaviour (latency, parts
// failing on request), the index page, and the data folder's files.
#include "world/world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/files.h"
#include "base/utf8.h"
#include "world/internal.h"

namespace world {

// Returns true when the full time has passed and false when the world is stopping, at once if it
// already was. The lock is released during the wait, so the destructor can take it to set the
// flag.
bool State::Wait(std::chrono::milliseconds d) {
  std::unique_lock lk(mu);
  return !cv.wait_for(lk, d, [this] { return stopping; });
}

bool State::Stopping() {
  std::lock_guard lk(mu);
  return stopping;
}

// The provider's copy of the shared pointer keeps the body alive after the handler has returned,
// until the response is written. Callers can thus share one body between responses, and must not
// change it.
void Send(httplib::Response& res, std::shared_ptr<const std::string> body, const char* type) {
  size_t n = body->size();
  res.set_content_provider(n, type, [body](size_t offset, size_t, httplib::DataSink& sink) {
    return sink.write(body->data() + offset, body->size() - offset);
  });
}

void Send(httplib::Response& res, std::string body, const char* type) {
  Send(res, std::make_shared<const std::string>(std::move(body)), type);
}

// Defined here and not in the header because State is only declared there, and unique_ptr needs
// the full type to destroy it. The same goes for the destructor.
Running::Running() = default;

// The order matters: the flag is set and the waiters are woken first, otherwise the join could
// last as long as a delayed request, up to 60 seconds of latency. Failed starts also end here, so
// the thread may never have started and the dead socket may be missing.
Running::~Running() {
  if (!state) return;
  {
    std::lock_guard lk(state->mu);
    state->stopping = true;
  }
  state->cv.notify_all();
  state->srv.stop();
  if (state->thread.joinable()) state->thread.join();
  if (state->deadFd >= 0) ::close(state->deadFd);
}

namespace {

// One row of the table in Check; both bounds are allowed values.
struct Range {
  const char* name;
  int64_t v, lo, hi;
};

// failPrefixes turns the names of parts to fail into the paths they cover.
base::Result<std::vector<std::string>> failPrefixes(const World& w, const News& news) {
  std::vector<std::string> out;
  for (const auto& raw : w.Fail) {
    std::string name(base::TrimSpace(raw));
    if (name.empty()) continue;
    if (name == "releases") {
      // A prefix of the paths for days, search and series, so this one name fails all three.
      out.push_back("/mu/");
    } else if (name == "days") {
      out.push_back("/mu/v1/releases/days");
    } else if (name == "search") {
      out.push_back("/mu/v1/releases/search");
    } else if (name == "series") {
      out.push_back("/mu/v1/series/");
    } else if (name == "pictures") {
      out.push_back("/img/");
    } else if (name == "sites") {
      out.push_back("/sites/");
    } else if (name == "xkcd") {
      out.push_back("/xkcd/");
    } else if (name == "archive") {
      out.push_back("/archive/");
    } else if (name.rfind("site:", 0) == 0) {
      // The name is compared without regard to case. The slug is compared as stored, against the
      // lower-cased input.
      std::string which = base::ToLower(base::TrimSpace(name.substr(5)));
      const Site* found = nullptr;
      for (const auto& s : news.Sites)
        if (base::ToLower(s.Name) == which || s.Slug == which) found = &s;
      if (!found) return base::Fail("no site named " + name.substr(5));
      out.push_back(FrontPath(*found));
    } else {
      return base::Fail("unknown part to fail: " + name + " (known: " + FailNames + ")");
    }
  }
  return out;
}

// reserveDeadPort binds a port without listening on it: connections to it are refused for as
// long as the world runs, and nothing else can take the port meanwhile.
base::Result<int> reserveDeadPort(int& fd) {
  // The descriptor goes out through fd even when a later step fails, so its owner can close it.
  // Start passes the State's own field, which the destructor of Running closes.
  fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail("cannot make a socket");
  // The port stays zero, which asks the kernel for a free one; getsockname then reads back which
  // it chose, in network byte order.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return base::Fail("cannot reserve a port for the dead site");
  return int(ntohs(a.sin_port));
}

void addShared(State& st) {
  // A delayed request holds its worker while it waits, so the pool size limits throughput: with a
  // latency of 1000 ms, 32 workers answer about 32 requests a second.
  st.srv.new_task_queue = [] { return new httplib::ThreadPool(32); };
  st.srv.set_payload_max_length(64 << 10);
  // The library's default shares the port with any other server that asks (SO_REUSEPORT), so a
  // second world on the same port would quietly take half the requests.
  st.srv.set_socket_options([](socket_t sock) {
    // Allows binding a port again while old connections on it are still closing. The options apply
    // when the socket is made, so they must be set before Start binds.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Runs before the routes are looked up. The delay comes first, so requests that fail on purpose
  // are slow too. When the world stops during the delay, the request ends here without reaching
  // its route.
  st.srv.set_pre_routing_handler([&st](const httplib::Request& req, httplib::Response& res) {
    if (st.opt.LatencyMs > 0 && !st.Wait(std::chrono::milliseconds(st.opt.LatencyMs)))
      return httplib::Server::HandlerResponse::Handled;
    for (const auto& p : st.failPrefixes) {
      if (req.path.rfind(p, 0) == 0) {
        res.status = 500;
        res.set_content("failing on purpose", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  st.srv.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty() && res.status == 404)
      res.set_content(SimplePage("Not found", "<p>Nothing lives at this address.</p>"),
                      "text/html; charset=utf-8");
  });
  st.srv.Get("/", [&st](const httplib::Request&, httplib::Response& res) {
    Send(res, IndexPage(st), "text/html; charset=utf-8");
  });
}

}  // namespace

// Ranges are tested before the news is built, so BuildNews only gets counts within bounds. The
// news is needed because site:NAME can only be resolved against the list of sites; its dates play
// no part, hence the zero time.
base::Status Check(const World& w) {
  for (const Range& r :
       {Range{"port", w.Port, 0, 65535}, Range{"latency", w.LatencyMs, 0, 60000},
        Range{"items", w.Items, 1, 200}, Range{"sites", w.Sites, 1, 48},
        Range{"article-kb", w.ArticleKB, 1, 4096}, Range{"pictures", w.Pictures, 0, 6},
        Range{"strips", w.Strips, 1, 100000}}) {
    if (r.v < r.lo || r.v > r.hi)
      return base::Fail(std::string(r.name) + " must be between " + std::to_string(r.lo) + " and " +
                        std::to_string(r.hi));
  }
  auto fail = failPrefixes(w, BuildNews(w, base::Time{}));
  if (!fail) return fail.error();
  return base::Ok();
}

// Returns only once the server is running, or with an error. On an error at any later step run is
// destroyed, which stops what has been started so far.
base::Result<std::unique_ptr<Running>> Start(const World& w) {
  if (auto st = Check(w); !st) return st.error();
  auto run = std::make_unique<Running>();
  run->state = std::make_unique<State>();
  State& st = *run->state;
  st.opt = w;
  st.Now = base::Now();
  // Drops the fraction so that times derived from the start fall on whole seconds.
  st.Now.nsec = 0;
  st.news = BuildNews(w, st.Now);
  st.catalog = BuildCatalog(w);
  // Read without a test because Check has already resolved the same names. This relies on site
  // names and slugs not depending on the time given to BuildNews.
  st.failPrefixes = *failPrefixes(w, st.news);
  auto dead = reserveDeadPort(st.deadFd);
  if (!dead) return dead.error();
  st.DeadPort = *dead;

  // Routes are registered before the server thread exists. They capture st by reference, which
  // stays valid when run is returned because State lives on the heap.
  addShared(st);
  AddNews(st);
  AddReleases(st);
  AddPictures(st);
  AddFaults(st);
  BuildArchive(st);
  AddXKCD(st);
  AddArchive(st);

  if (w.Port == 0) {
    st.Port = st.srv.bind_to_any_port("127.0.0.1");
  } else {
    // A failed bind becomes -1, so one test below covers both ways of choosing a port.
    st.Port = st.srv.bind_to_port("127.0.0.1", w.Port) ? w.Port : -1;
  }
  if (st.Port <= 0) return base::Fail("cannot listen on 127.0.0.1:" + std::to_string(w.Port));
  // The port is known only after binding, and handlers put Base into their answers, so it must be
  // set before the thread starts.
  st.Base = "http://127.0.0.1:" + std::to_string(st.Port);
  // Binding was done above so that its failure could be returned; only the accept loop runs in the
  // thread. The wait below also matters for shutdown, since the library's stop has no effect on a
  // server that is not yet running.
  st.thread = std::thread([&st] { st.srv.listen_after_bind(); });
  while (!st.srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  run->Port = st.Port;
  run->Base = st.Base;
  run->Releases = st.Base + "/mu/v1";
  run->XKCD = st.Base + "/xkcd";
  run->Archive = st.Base + "/archive";
  run->Dead = "http://127.0.0.1:" + std::to_string(st.DeadPort) + "/feed.xml";
  for (const auto& s : st.news.Sites) {
    // Unlisted sites are still served; they are just left out of the sources.
    if (!s.Listed) continue;
    bool byPage = s.kind == Kind::Page || s.kind == Kind::Headlines;
    run->Sources.push_back({s.Name, st.Base + (byPage ? FrontPath(s) : FeedPath(s)), s.Keywords});
  }
  // NoDead only drops the listing; the port stays reserved and run->Dead is filled either way.
  if (!w.NoDead) run->Sources.push_back({DeadSiteName, run->Dead, ""});
  run->Watch = st.catalog.Watch;
  run->Shared = st.news.Shared;

  if (!w.Data.empty()) {
    // Both texts are made from run, so Sources and Watch must be complete by now. A failed write
    // gives up the whole start, server included.
    for (auto [file, text] : {std::pair{"/sources.txt", SourcesText(*run)},
                              std::pair{"/series.txt", SeriesText(*run)}}) {
      if (auto ok = base::WriteFileAtomic(w.Data + file, text); !ok) return ok.error();
    }
  }
  return run;
}

std::vector<std::string> Addresses(const Running& r) {
  return {"world " + r.Base + "/", "PANELVANE_RELEASES_URL=" + r.Releases,
          "PANELVANE_XKCD_URL=" + r.XKCD, "PANELVANE_ARCHIVE_URL=" + r.Archive};
}

std::string SourcesText(const Running& r) {
  std::string out = "# News sites of the local world at " + r.Base +
                    "/ (panelvane-world).\n# name | address | keywords\n";
  for (const auto& s : r.Sources) {
    out += s.Name + " | " + s.URL;
    // Without keywords the last separator is left out too, so the line has two fields.
    if (!s.Keywords.empty()) out += " | " + s.Keywords;
    out += "\n";
  }
  out += "# Sites that fail on purpose; remove a \"#\" to add one.\n";
  for (auto [name, path] : {std::pair{"Erroring Site", "500"}, std::pair{"Stalling Site", "stall"},
                            std::pair{"Trickling Site", "trickle"},
                            std::pair{"Looping Site", "loop"}, std::pair{"Huge Site", "huge"}})
    out += std::string("# ") + name + " | " + r.Base + "/fault/" + path + "\n";
  return out;
}

std::string SeriesText(const Running& r) {
  std::string out =
      "# Series followed in the local world; each matches series of its release API.\n";
  for (const auto& t : r.Watch) out += t + "\n";
  return out;
}

}  // namespace world
