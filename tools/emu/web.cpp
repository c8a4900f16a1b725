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
#include <thread>

#include "img/codec.h"
#include "script.h"

namespace emu {
namespace {

// The page polls the state and reloads the picture when its version changes; it stops polling
// when the app exits and offers to start it again. Presses, drags and releases on the picture
// become touch (or, with the pen toggle, pen) events at panel pixels, numbered so that the
// emulator can hand them on in the order they happened.
const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Panelvane emulator</title>
<style>
 body { margin: 0; background: #444; font: 14px sans-serif; color: #eee; }
 #bar { height: 40px; display: flex; gap: 8px; align-items: center; padding: 0 8px; }
 #bar button { font: inherit; }
 #stats { margin-left: auto; font-family: monospace; }
 #wrap { display: flex; justify-content: center; }
 #panel { display: block; background: #fff; user-select: none; -webkit-user-drag: none;
          touch-action: none; cursor: crosshair; }
</style></head><body>
<div id="bar">
 <label><input type="checkbox" id="pen"> pen</label>
 <button onclick="post('/multitap')">4-finger tap</button>
 rotate: <button onclick="post('/rotate?n=0')">0</button><button onclick="post('/rotate?n=1')">1</button>
 <button onclick="post('/rotate?n=2')">2</button><button onclick="post('/rotate?n=3')">3</button>
 <button onclick="post('/terminate')">terminate</button>
 <button id="again" hidden onclick="again()">start again</button>
 <span id="stats">waiting for the app…</span>
</div>
<div id="wrap"><img id="panel" draggable="false"></div>
<script>
const PW = %W%, PH = %H%;
const img = document.getElementById('panel');
const stats = document.getElementById('stats'), againButton = document.getElementById('again');
const stream = Math.random().toString(36).slice(2) + Date.now().toString(36);
let scale = 1, version = -1, down = false, lastMove = 0, seq = 0, polling = false;
function fit() {
  scale = Math.min((window.innerWidth - 8) / PW, (window.innerHeight - 48) / PH);
  img.style.width = Math.floor(PW * scale) + 'px';
  img.style.height = Math.floor(PH * scale) + 'px';
}
window.addEventListener('resize', fit); fit();
function post(path) { return fetch(path, {method: 'POST', headers: {'X-Panelvane-Emu': '1'}}); }
function point(e) {
  const r = img.getBoundingClientRect();
  const x = Math.max(0, Math.min(PW - 1, Math.floor((e.clientX - r.left) / scale)));
  const y = Math.max(0, Math.min(PH - 1, Math.floor((e.clientY - r.top) / scale)));
  return 'x=' + x + '&y=' + y;
}
function send(kind, e) {
  const pen = document.getElementById('pen').checked;
  const t = {down: pen ? 32 : 16, up: pen ? 33 : 17, move: pen ? 34 : 18}[kind];
  post('/input?type=' + t + '&' + point(e) + '&s=' + stream + '&n=' + seq++);
}
img.addEventListener('pointerdown', e => { down = true; img.setPointerCapture(e.pointerId); send('down', e); });
img.addEventListener('pointermove', e => {
  if (!down || Date.now() - lastMove < 30) return;
  lastMove = Date.now(); send('move', e);
});
img.addEventListener('pointerup', e => { if (down) { down = false; send('up', e); } });
img.addEventListener('pointercancel', e => { if (down) { down = false; send('up', e); } });
async function again() {
  againButton.disabled = true;
  try {
    const r = await post('/restart');
    if (!r.ok) { stats.textContent = await r.text(); return; }
    againButton.hidden = true;
    stats.textContent = 'waiting for the app…';
    if (!polling) poll();
  } catch (e) {
    stats.textContent = 'emulator not reachable';
  } finally {
    againButton.disabled = false;
  }
}
async function poll() {
  polling = true;
  let wait = 250;
  try {
    const s = await (await fetch('/state')).json();
    if (s.version !== version) { version = s.version; img.src = '/panel.png?v=' + version; }
    const counts = `full ${s.full}  partial ${s.partial}  area ${s.area}  refresh ${s.refresh}`;
    if (s.exited !== null) {
      stats.textContent = counts + `  app exited (status ${s.exited})`;
      againButton.hidden = false;
      polling = false;
      return;
    }
    stats.textContent = counts + (s.connected ? '' : '  not connected');
  } catch (e) {
    stats.textContent = 'emulator not reachable';
    wait = 1000;
  }
  setTimeout(poll, wait);
}
poll();
</script></body></html>
)HTML";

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
  std::string s = kPage;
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

base::Result<std::unique_ptr<Web>> startWeb(Launcher& l, int port, WebHooks hooks) {
  auto w = std::make_unique<Web>();
  w->srv = std::make_unique<httplib::Server>();
  httplib::Server& s = *w->srv;
  Sequencer& seq = w->seq;
  s.Get("/", [&l](const httplib::Request&, httplib::Response& res) {
    res.set_content(page(l.w, l.h), "text/html; charset=utf-8");
  });
  s.Get("/state", [&l](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lk(l.mu);
    const Counters& c = l.counters;
    std::string j =
        "{\"version\":" + std::to_string(l.version) + ",\"full\":" + std::to_string(c.full) +
        ",\"partial\":" + std::to_string(c.partial) + ",\"area\":" + std::to_string(c.area) +
        ",\"refresh\":" + std::to_string(c.refreshes) +
        ",\"connected\":" + (l.connected ? "true" : "false") +
        ",\"exited\":" + (l.exitStatus ? std::to_string(*l.exitStatus) : "null") + "}";
    res.set_header("Cache-Control", "no-store");
    res.set_content(j, "application/json");
  });
  s.Get("/panel.png", [&l](const httplib::Request&, httplib::Response& res) {
    auto png = img::EncodePNG(l.Picture());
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
    int32_t t = 0, x = 0, y = 0, n = 0;
    if (!intParam(req, "type", t) || !intParam(req, "x", x) || !intParam(req, "y", y)) {
      res.status = 400;
      return;
    }
    if (!req.has_param("s") && !req.has_param("n")) {
      l.Input(t, x, y);
      return;
    }
    std::string id = req.get_param_value("s");
    if (!streamName(id) || !intParam(req, "n", n) || n < 0) {
      res.status = 400;
      res.set_content("bad stream or number", "text/plain");
      return;
    }
    if (!inOrder(seq, id, n, kGap, [&] { l.Input(t, x, y); })) {
      res.status = 409;
      res.set_content("too late: a later event has gone out", "text/plain");
    }
  });
  s.Post("/multitap",
         [&l](const httplib::Request&, httplib::Response&) { l.MultiTap(l.w / 4, l.h / 2); });
  s.Post("/rotate", [&l](const httplib::Request& req, httplib::Response& res) {
    int32_t n = 0;
    if (!intParam(req, "n", n)) {
      res.status = 400;
      return;
    }
    l.Rotate(n);
  });
  s.Post("/terminate", [&l](const httplib::Request&, httplib::Response&) { l.Terminate(); });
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
  if (w.srv) w.srv->stop();
}

}  // namespace emu
