#include "web.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <thread>

#include "png.h"

namespace emu {
namespace {

// The page (page.html, embedded) hears of every update as it happens through a stream of
// server-sent events and fetches only the rectangles that changed. Presses, drags and releases on
// the picture become touch (or, with the pen toggle, pen) events at panel pixels, numbered so
// that the emulator can hand them on in the order they happened.
extern "C" const char emu_page[], emu_page_end[];

const char* kFavicon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">)"
    R"(<rect x="5" y="1" width="22" height="30" rx="3" fill="#333"/>)"
    R"(<rect x="8" y="4" width="16" height="22" fill="#eeece6"/>)"
    R"(<path d="M10 8h12M10 12h12M10 16h9M10 20h11" stroke="#555" stroke-width="1.5"/></svg>)";

bool intParam(const httplib::Request& req, const char* name, int32_t& v) {
  if (!req.has_param(name)) return false;
  std::string s = req.get_param_value(name);
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool streamName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

std::string page(int w, int h) {
  std::string s(emu_page, size_t(emu_page_end - emu_page));
  s.replace(s.find("%W%"), 3, std::to_string(w));
  s.replace(s.find("%H%"), 3, std::to_string(h));
  return s;
}

// Pages that were closed leave their streams behind; only this many are remembered.
constexpr size_t kMaxStreams = 16;
// How long an event waits for an earlier one that has not arrived.
constexpr auto kGap = std::chrono::milliseconds(1000);

// bindLocal binds the server to 127.0.0.1:port without sharing the port with anyone.
base::Status bindLocal(httplib::Server& s, int port, int& bound) {
  // Address reuse lets a restarted emulator take its port back from connections still closing;
  // port sharing, which would let two emulators answer on one port, stays off.
  s.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (port == 0) {
    bound = s.bind_to_any_port("127.0.0.1");
    if (bound > 0) return base::Ok();
  } else if (s.bind_to_port("127.0.0.1", port)) {
    bound = port;
    return base::Ok();
  }
  // The server does not say why; a bare socket bound the same way does.
  std::string why = "cannot bind";
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
      why = errno == EADDRINUSE
                ? "the port is in use (another emulator?); choose another with -port, or -port 0 "
                  "for any free one"
                : std::strerror(errno);
    }
    ::close(fd);
  }
  return base::Fail("cannot serve the page on 127.0.0.1:" + std::to_string(port) + ": " + why);
}

}  // namespace

bool inOrder(Sequencer& q, const std::string& id, int64_t n, std::chrono::milliseconds gap,
             const std::function<void()>& deliver) {
  std::unique_lock lk(q.mu);
  auto it = q.streams.find(id);
  if (it == q.streams.end()) {
    if (q.streams.size() >= kMaxStreams) {
      auto old = q.streams.end();
      for (auto j = q.streams.begin(); j != q.streams.end(); ++j)
        if (j->second.waiting == 0 && (old == q.streams.end() || j->second.used < old->second.used))
          old = j;
      if (old != q.streams.end()) q.streams.erase(old);
    }
    it = q.streams.emplace(id, Sequencer::Stream{}).first;
  }
  // Streams are erased only while nobody waits on them, so st stays valid.
  Sequencer::Stream& st = it->second;
  st.used = ++q.tick;
  st.waiting++;
  q.cv.wait_for(lk, gap, [&] { return st.next >= n; });
  st.waiting--;
  if (st.next > n) return false;
  // Delivered under the lock, so the events of a stream leave one at a time.
  deliver();
  st.next = n + 1;
  q.cv.notify_all();
  return true;
}

Web::~Web() = default;

namespace {

// Every page holds a server thread for its stream of updates, and a browser keeps a few more
// connections open for its requests; the pool is sized for a handful of pages. A page beyond
// kMaxPages takes the place of the oldest, which is told so: a reload must never be refused
// because the closed page's stream has not noticed yet.
constexpr size_t kWorkers = 32;
constexpr size_t kMaxPages = 6;
// A stream with nothing to say still writes this often, so that a closed page frees its thread.
constexpr auto kPing = std::chrono::seconds(1);
// A new page is sent this many of the last entries for its log.
constexpr size_t kLogOnConnect = 60;

const char* kindName(Shown::Kind k) {
  switch (k) {
    case Shown::Full:
      return "full";
    case Shown::Partial:
      return "partial";
    case Shown::Deep:
      return "deep";
    case Shown::Mode:
      return "mode";
    case Shown::Cleared:
      return "cleared";
  }
  return "?";
}

std::string shownJSON(const Shown& s) {
  return "{\"seq\":" + std::to_string(s.seq) + ",\"ms\":" + std::to_string(s.ms) + ",\"kind\":\"" +
         kindName(s.kind) + "\",\"x\":" + std::to_string(s.x) + ",\"y\":" + std::to_string(s.y) +
         ",\"w\":" + std::to_string(s.w) + ",\"h\":" + std::to_string(s.h) +
         ",\"mode\":" + std::to_string(s.mode) + "}";
}

// stateJSON is what the page shows beside the picture; l.mu must be held.
std::string stateJSON(const Launcher& l) {
  const Counters& c = l.counters;
  return "{\"version\":" + std::to_string(l.version) + ",\"full\":" + std::to_string(c.full) +
         ",\"partial\":" + std::to_string(c.partial) + ",\"area\":" + std::to_string(c.area) +
         ",\"refresh\":" + std::to_string(c.refreshes) + ",\"mode\":" + std::to_string(c.mode) +
         ",\"rotation\":" + std::to_string(l.rotation) +
         ",\"connected\":" + (l.connected ? "true" : "false") +
         ",\"exited\":" + (l.exitStatus ? std::to_string(*l.exitStatus) : "null") + "}";
}

// Cursor is how far one page's stream has got.
struct Cursor {
  uint64_t page = 0;
  bool first = true, replaced = false;
  uint64_t changes = 0, seq = 0;
};

bool listening(const Web& w, uint64_t page) {
  return std::find(w.pages.begin(), w.pages.end(), page) != w.pages.end();
}

// nextEvent waits for something the page has not seen (or the ping time) and returns the event
// to send; empty when the stream is to end.
std::string nextEvent(Launcher& l, Web& w, Cursor& c) {
  std::unique_lock lk(l.mu);
  if (!c.first)
    l.cv.wait_for(lk, kPing,
                  [&] { return w.stopping || l.changes != c.changes || !listening(w, c.page); });
  if (w.stopping || c.replaced) return "";
  if (!listening(w, c.page)) {
    c.replaced = true;
    return "data: {\"replaced\":true}\n\n";
  }
  if (!c.first && l.changes == c.changes) return ":\n\n";
  // A page that fell behind the kept entries, or a new one, fetches the whole panel.
  bool reload = c.first || (!l.shown.empty() && l.shown.front().seq > c.seq + 1);
  auto from =
      std::find_if(l.shown.begin(), l.shown.end(), [&](const Shown& s) { return s.seq > c.seq; });
  if (c.first && size_t(l.shown.end() - from) > kLogOnConnect) from = l.shown.end() - kLogOnConnect;
  std::string e = c.first ? "retry: 1000\ndata: {" : "data: {";
  if (reload) e += "\"reload\":true,";
  e += "\"state\":" + stateJSON(l) + ",\"shown\":[";
  for (auto it = from; it != l.shown.end(); ++it) {
    if (it != from) e += ',';
    e += shownJSON(*it);
  }
  e += "]}\n\n";
  c.first = false;
  c.changes = l.changes;
  c.seq = l.shownSeq;
  return e;
}

// rect reads the part of the panel asked for; the whole panel when none is named.
bool rect(const httplib::Request& req, const Launcher& l, int32_t& x, int32_t& y, int32_t& w,
          int32_t& h) {
  x = 0, y = 0, w = l.w, h = l.h;
  if (!req.has_param("x") && !req.has_param("y") && !req.has_param("w") && !req.has_param("h"))
    return true;
  return intParam(req, "x", x) && intParam(req, "y", y) && intParam(req, "w", w) &&
         intParam(req, "h", h) && x >= 0 && y >= 0 && w > 0 && h > 0 && x < l.w && y < l.h &&
         w <= l.w - x && h <= l.h - y;
}

}  // namespace

base::Result<std::unique_ptr<Web>> startWeb(Launcher& l, int port, WebHooks hooks) {
  auto w = std::make_unique<Web>();
  w->l = &l;
  w->srv = std::make_unique<httplib::Server>();
  httplib::Server& s = *w->srv;
  s.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  Sequencer& seq = w->seq;
  s.Get("/", [&l](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(l.w, l.h), "text/html; charset=utf-8");
  });
  s.Get("/favicon.svg", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Cache-Control", "max-age=86400");
    res.set_content(kFavicon, "image/svg+xml");
  });
  s.Get("/state", [&l](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(l.mu);
    res.set_header("Cache-Control", "no-store");
    res.set_content(stateJSON(l), "application/json");
  });
  // The log is the recent updates and the input messages as they went to the app, oldest first.
  s.Get("/log", [&l](const httplib::Request&, httplib::Response& res) {
    std::string j = "{\"shown\":[";
    std::lock_guard lk(l.mu);
    for (size_t i = 0; i < l.shown.size(); i++) j += (i ? "," : "") + shownJSON(l.shown[i]);
    j += "],\"sent\":[";
    for (size_t i = 0; i < l.sent.size(); i++) {
      const Sent& e = l.sent[i];
      j += std::string(i ? "," : "") + "[" + std::to_string(e.seq) + "," + std::to_string(e.type) +
           "," + std::to_string(e.x) + "," + std::to_string(e.y) + "," + std::to_string(e.slot) +
           "]";
    }
    j += "]}";
    res.set_header("Cache-Control", "no-store");
    res.set_content(j, "application/json");
  });
  s.Get("/events", [&l, web = w.get()](const httplib::Request&, httplib::Response& res) {
    auto c = std::make_shared<Cursor>();
    {
      std::lock_guard lk(l.mu);
      c->page = ++web->lastPage;
      web->pages.push_back(c->page);
      if (web->pages.size() > kMaxPages) web->pages.pop_front();
      l.cv.notify_all();
    }
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&l, web, c](size_t, httplib::DataSink& sink) {
          std::string e = nextEvent(l, *web, *c);
          return !e.empty() && sink.write(e.data(), e.size());
        },
        [&l, web, page = c->page](bool) {
          std::lock_guard lk(l.mu);
          auto it = std::find(web->pages.begin(), web->pages.end(), page);
          if (it != web->pages.end()) web->pages.erase(it);
        });
  });
  s.Get("/panel.png", [&l](const httplib::Request& req, httplib::Response& res) {
    int32_t x, y, w, h;
    if (!rect(req, l, x, y, w, h)) {
      res.status = 400;
      res.set_content("the rectangle must lie inside the panel", "text/plain");
      return;
    }
    auto png = panelPNG(l.Pixels(x, y, w, h), w, h);
    if (!png) {
      res.status = 500;
      res.set_content(png.error().msg, "text/plain");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(*png, "image/png");
  });
  // Actions need the page's own header, which another site's page cannot add without asking
  // first, so a stray web page cannot tap on the emulated tablet.
  s.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method == "POST" && req.get_header_value("X-Panelvane-Emu") != "1") {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // With a stream name s and number n the event waits for the earlier ones of its stream;
  // without them it goes out at once.
  s.Post("/input", [&l, &seq](const httplib::Request& req, httplib::Response& res) {
    int32_t t = 0, x = 0, y = 0, n = 0, slot = 0;
    if (!intParam(req, "type", t) || !intParam(req, "x", x) || !intParam(req, "y", y) ||
        (req.has_param("slot") && (!intParam(req, "slot", slot) || slot < 0 || slot > 9))) {
      res.status = 400;
      return;
    }
    if (!req.has_param("s") && !req.has_param("n")) {
      l.Input(t, x, y, slot);
      return;
    }
    std::string id = req.get_param_value("s");
    if (!streamName(id) || !intParam(req, "n", n) || n < 0) {
      res.status = 400;
      res.set_content("bad stream or number", "text/plain");
      return;
    }
    if (!inOrder(seq, id, n, kGap, [&] { l.Input(t, x, y, slot); })) {
      res.status = 409;
      res.set_content("too late: a later event has gone out", "text/plain");
    }
  });
  s.Post("/multitap",
         [&l](const httplib::Request&, httplib::Response&) { l.MultiTap(l.w / 4, l.h / 2); });
  s.Post("/rotate", [&l](const httplib::Request& req, httplib::Response& res) {
    int32_t n = 0;
    if (!intParam(req, "n", n) || n < 0 || n > 3) {
      res.status = 400;
      return;
    }
    l.Rotate(n);
  });
  s.Post("/terminate", [&l](const httplib::Request&, httplib::Response&) { l.Terminate(); });
  s.Post("/reset", [&l](const httplib::Request&, httplib::Response&) { l.ResetCounters(); });
  s.Post("/restart",
         [restart = std::move(hooks.Restart)](const httplib::Request&, httplib::Response& res) {
           base::Status st = base::Fail("this emulator cannot start the app again");
           if (restart) st = restart();
           if (!st) {
             res.status = 409;
             res.set_content(st.error().msg, "text/plain");
           }
         });

  if (auto st = bindLocal(s, port, w->port); !st) return base::Fail(st.error());
  std::thread([srv = w->srv.get()] { srv->listen_after_bind(); }).detach();
  return w;
}

void stopWeb(Web& w) {
  if (w.l) {
    std::lock_guard lk(w.l->mu);
    w.stopping = true;
    w.l->cv.notify_all();
  }
  if (w.srv) w.srv->stop();
}

}  // namespace emu
