#include "web.h"

#include <httplib.h>

#include <charconv>
#include <thread>

#include "img/codec.h"
#include "script.h"

namespace emu {
namespace {

// The page polls the version number and reloads the picture when it changes. Presses, drags and
// releases on the picture become touch (or, with the pen toggle, pen) events at panel pixels.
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
 <span id="stats">waiting for the app…</span>
</div>
<div id="wrap"><img id="panel" draggable="false"></div>
<script>
const PW = %W%, PH = %H%;
const img = document.getElementById('panel');
let scale = 1, version = -1, down = false, lastMove = 0;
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
  post('/input?type=' + t + '&' + point(e));
}
img.addEventListener('pointerdown', e => { down = true; img.setPointerCapture(e.pointerId); send('down', e); });
img.addEventListener('pointermove', e => {
  if (!down || Date.now() - lastMove < 30) return;
  lastMove = Date.now(); send('move', e);
});
img.addEventListener('pointerup', e => { if (down) { down = false; send('up', e); } });
async function poll() {
  try {
    const s = await (await fetch('/state')).json();
    document.getElementById('stats').textContent =
      `full ${s.full}  partial ${s.partial}  area ${s.area}  refresh ${s.refresh}` +
      (s.exited !== null ? `  app exited (${s.exited})` : s.connected ? '' : '  not connected');
    if (s.version !== version) { version = s.version; img.src = '/panel.png?v=' + version; }
  } catch (e) {}
  setTimeout(poll, 250);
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

std::string page(int w, int h) {
  std::string s = kPage;
  s.replace(s.find("%W%"), 3, std::to_string(w));
  s.replace(s.find("%H%"), 3, std::to_string(h));
  return s;
}

}  // namespace

Web::~Web() = default;

std::unique_ptr<Web> startWeb(Launcher& l, pid_t app, int port) {
  auto w = std::make_unique<Web>();
  w->srv = std::make_unique<httplib::Server>();
  httplib::Server& s = *w->srv;
  (void)app;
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
  s.Post("/input", [&l](const httplib::Request& req, httplib::Response& res) {
    int32_t t = 0, x = 0, y = 0;
    if (!intParam(req, "type", t) || !intParam(req, "x", x) || !intParam(req, "y", y)) {
      res.status = 400;
      return;
    }
    l.Input(t, x, y);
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

  if (port == 0) {
    w->port = s.bind_to_any_port("127.0.0.1");
  } else if (s.bind_to_port("127.0.0.1", port)) {
    w->port = port;
  }
  if (w->port <= 0) return nullptr;
  std::thread([srv = w->srv.get()] { srv->listen_after_bind(); }).detach();
  return w;
}

void stopWeb(Web& w) {
  if (w.srv) w.srv->stop();
}

}  // namespace emu
