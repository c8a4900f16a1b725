// panelvane is the reader's entry: started by the AppLoad launcher, it attaches to the launcher's
// framebuffer, runs the application and serves touch input until it is told to stop.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/context.h"
#include "base/flags.h"
#include "base/text.h"
#include "base/time.h"
#include "certs/certs.h"
#include "cmd/panelvane/device.h"
#include "cmd/panelvane/display.h"
#include "cmd/panelvane/loop.h"
#include "cmd/panelvane/stop.h"
#include "dnsfix/dnsfix.h"
#include "qtfb/qtfb.h"

using namespace panelvane;

int main(int argc, char** argv) {
  // Before any thread exists, so that none of them is ever interrupted by these.
  sigset_t stopSignals = blockStopSignals();
  // glibc gives threads arenas of their own, up to eight per core, and each keeps what its
  // thread freed: after a refresh's many fetch and decode threads that is tens of MB held idle.
  // Two arenas keep the allocations of the UI and of the workers apart at little contention.
  ::mallopt(M_ARENA_MAX, 2);

  std::string tz, device = "auto", orientation, data;
  int64_t stories = 25;
  base::FlagSet fs(argc > 0 ? argv[0] : "panelvane");
  fs.String(&tz, "tz", "time zone for the date line, e.g. America/Toronto (default: device zone)");
  fs.Int(&stories, "stories", "number of stories in the brief");
  fs.String(&device, "device", "tablet: auto, pro (Paper Pro) or move (Paper Pro Move)");
  fs.String(&orientation, "orientation",
            "portrait, landscape or flipped (default: as the app was last left)");
  fs.String(&data, "data",
            "directory for the offline cache, sources.txt and series.txt (default: next to the "
            "binary)");
  fs.ParseOrExit(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));

  std::string dataDir = dataFolder(data, executablePath());

  if (auto local = base::LoadZone("Local")) base::SetLocal(*local);
  std::optional<base::Zone> loc;
  if (!tz.empty()) {
    if (auto z = base::LoadZone(tz)) {
      loc = *z;
    } else {
      logLine("bad -tz " + base::Quote(tz) + ": " + z.error().msg);
    }
  }

  // Nothing may touch the network before the resolver and the trusted roots are in place. The
  // roots are loaded in the background while the first frame is drawn; the first request waits.
  dnsfix::Install();
  certs::Install();

  auto [move, why] = isMove(device);

  int64_t orient = app::LoadOrient(dataDir);
  if (!orientation.empty()) orient = app::ParseOrient(orientation);

  int64_t pw = move ? 954 : 1620, ph = move ? 1696 : 2160;
  auto [fw, fh] = app::Canvas(move, orient);
  app::Layout(fw, fh);

  writeScreenLog(dataDir, screenLine(pw, ph, fw, fh, orient, why));

  auto fb = qtfb::Connect(qtfb::KeyFromEnv(), qtfb::FormatFor(pw, ph));
  if (!fb) {
    logLine("qtfb: " + fb.error().msg);
    return 1;
  }
  qtfb::Client& client = **fb;
  int64_t need = pw * ph * 2;
  if (int64_t(client.Shm.size()) < need) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "qtfb: shm is %lld bytes, need %lld for a %lldx%lld panel",
                  (long long)client.Shm.size(), (long long)need, (long long)pw, (long long)ph);
    logLine(buf);
    return 1;
  }

  auto display = newDisplay(&client, pw, ph, fw, fh, orient);
  (void)client.SetRefreshMode(3);

  base::Context ctx = base::WithCancel(base::Background());

  qtfb::Signal exitRequest;

  app::Config cfg;
  cfg.DataDir = dataDir;
  app::LoadSettings(cfg);
  cfg.Loc = loc;
  cfg.Stories = stories;
  cfg.OnExit = [&exitRequest] { exitRequest.Close(); };
  cfg.Orient = orient;
  // Called with the application's mutex held, so no frame of the old size reaches the panel
  // after the adaptor has turned.
  cfg.Rotate = [&display, move](int64_t o) {
    auto [w, h] = app::Canvas(move, o);
    display->setup(w, h, o);
    return std::pair{w, h};
  };

  auto a = app::New(display.get(), std::move(cfg));

  // Every way out ends here, once: the launcher's message, a lost connection, EXIT, and the stop
  // signals, which arrive on a thread of their own and so end the program even while the main
  // thread is busy. The whole exit takes under a second.
  std::atomic<bool> ending{false};
  auto finish = [&](const std::string& reason) {
    if (ending.exchange(true)) {
      for (;;) ::pause();  // the other path is ending the process
    }
    auto start = std::chrono::steady_clock::now();
    logLine(reason);
    ctx.Cancel();
    // Give cancelled tasks a moment to finish their files, then stop every drawing before the
    // shared memory goes away; tasks still running are abandoned. Files are replaced by rename,
    // so an abandoned write leaves the previous file whole.
    auto done = std::async(std::launch::async, [&a] { a->Wait(); });
    done.wait_until(start + std::chrono::milliseconds(600));
    if (lockBy(a->mu, start + std::chrono::milliseconds(800))) client.Close();
    std::fflush(nullptr);
    std::_Exit(0);
  };
  watchStopSignals(stopSignals, [&finish] { finish("terminated by AppLoad"); });

  a->Start(ctx);

  Handlers h;
  h.ToFrame = [&display](int64_t x, int64_t y) { return display->toFrame(x, y); };
  h.Tap = [&a, &ctx](int64_t x, int64_t y) { a->Tap(ctx, x, y); };
  h.Swipe = [&a](int64_t dx) { a->Swipe(dx); };
  h.MultiTap = [&a] { a->MultiTap(); };
  h.Turned = [&a](int64_t r) { a->Turned(r); };
  finish(runLoop(client, exitRequest, h));
}
