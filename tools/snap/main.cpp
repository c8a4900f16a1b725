// panelvane-snap runs the real application against a display that records frames and writes
// them as PNG files, so screens can be looked at on a desktop without a tablet or a network.
//
//   panelvane-snap -data DIR [-device pro|move] [-orientation NAME] [-out DIR] [GESTURE ...]
//
// A gesture is tap:X,Y, swipe:DX or multitap, in frame coordinates, or wait, which lets every task
// the app has started (a refresh, a listing, covers) finish. 000.png is the first frame; every
// frame presented after a gesture gets the next number.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/flags.h"
#include "img/codec.h"

namespace {

// The app presents from its tasks too (a refresh, a listing), so frames are taken under a lock.
struct Recorder : app::Display {
  std::mutex mu;
  std::vector<img::RGBA> frames;
  void DeepRefresh() override {}
  void Present(const img::RGBA& frame) override {
    img::RGBA copy = frame.Clone();
    std::lock_guard lk(mu);
    frames.push_back(std::move(copy));
  }
  // take hands over the frames presented since the last call.
  std::vector<img::RGBA> take() {
    std::lock_guard lk(mu);
    return std::exchange(frames, {});
  }
};

bool parseInts(const std::string& s, std::vector<int64_t>& out) {
  out.clear();
  size_t i = 0;
  while (i <= s.size()) {
    size_t comma = s.find(',', i);
    std::string part = s.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
    try {
      size_t used = 0;
      out.push_back(std::stoll(part, &used));
      if (used != part.size()) return false;
    } catch (...) {
      return false;
    }
    if (comma == std::string::npos) break;
    i = comma + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data, device = "pro", orientation, out = ".";
  base::FlagSet fs("panelvane-snap");
  fs.String(&data, "data", "data folder to read brief.json and img/ from");
  fs.String(&device, "device", "tablet: pro or move");
  fs.String(&orientation, "orientation", "portrait, landscape, flipped or upside-down");
  fs.String(&out, "out", "folder for the PNG files");
  fs.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc));
  if (data.empty()) {
    std::fprintf(stderr, "panelvane-snap: -data is required\n%s", fs.Usage().c_str());
    return 2;
  }
  if (device != "pro" && device != "move") {
    std::fprintf(stderr, "panelvane-snap: -device must be pro or move\n");
    return 2;
  }

  int64_t orient = app::ParseOrient(orientation);
  auto [w, h] = app::Canvas(device == "move", orient);
  app::Layout(w, h);

  Recorder rec;
  app::Config cfg;
  cfg.DataDir = data;
  cfg.Orient = orient;
  app::LoadSettings(cfg);
  // A saved brief never counts as stale, so a refresh starts only when there is none.
  cfg.Stale = std::chrono::hours(24 * 365 * 100);
  auto a = app::New(&rec, std::move(cfg));
  base::Context ctx = base::WithCancel(base::Background());
  a->Start(ctx);

  if (auto st = base::MkdirAll(out); !st) {
    std::fprintf(stderr, "panelvane-snap: %s\n", st.error().msg.c_str());
    return 1;
  }
  size_t written = 0;
  auto flush = [&]() -> bool {
    for (const img::RGBA& f : rec.take()) {
      char name[32];
      std::snprintf(name, sizeof name, "%03zu.png", written);
      auto png = img::EncodePNG(f);
      if (!png) {
        std::fprintf(stderr, "panelvane-snap: %s: %s\n", name, png.error().msg.c_str());
        return false;
      }
      if (auto st = base::WriteFile(out + "/" + name, *png); !st) {
        std::fprintf(stderr, "panelvane-snap: %s\n", st.error().msg.c_str());
        return false;
      }
      std::printf("%s/%s %dx%d\n", out.c_str(), name, f.W(), f.H());
      written++;
    }
    return true;
  };
  if (!flush()) return 1;

  for (const std::string& g : fs.Args()) {
    std::vector<int64_t> n;
    if (g == "multitap") {
      a->MultiTap();
    } else if (g == "wait") {
      a->Wait();
    } else if (g.rfind("tap:", 0) == 0 && parseInts(g.substr(4), n) && n.size() == 2) {
      a->Tap(ctx, n[0], n[1]);
    } else if (g.rfind("swipe:", 0) == 0 && parseInts(g.substr(6), n) && n.size() == 1) {
      a->Swipe(n[0]);
    } else {
      std::fprintf(stderr, "panelvane-snap: bad gesture %s (tap:X,Y, swipe:DX, multitap or wait)\n",
                   g.c_str());
      return 2;
    }
    if (!flush()) return 1;
  }
  ctx.Cancel();
  a->Wait();
  return 0;
}
