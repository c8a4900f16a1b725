// Package app is the application object: its configuration and saved brief, which screen is
// showing, how gestures are routed, and the picture cache the screens draw from.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "base/waitgroup.h"
#include "feeds/sources.h"
#include "img/picture.h"
#include "rank/story.h"
#include "releases/release.h"
#include "ui/doc.h"
#include "ui/home.h"
#include "ui/renderer.h"

namespace app {

// The User-Agent text sent by every request of the program.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux aarch64) Quillmoth/1.0 (reMarkable manga news reader)";

// Display is where frames go.
struct Display {
  virtual ~Display() = default;
  // DeepRefresh asks for a full refresh of the panel that also clears ghosting.
  virtual void DeepRefresh() = 0;
  // Present shows a complete frame of the current frame size; other sizes are ignored. The frame
  // stays the caller's: Present copies what it needs.
  virtual void Present(const img::RGBA& frame) = 0;
};

struct Config {
  std::string DataDir;
  std::vector<feeds::Source> Sources;
  std::vector<std::string> Watch;
  std::optional<base::Zone> Loc;  // empty: the device's local zone
  int64_t Stories = 0;            // 0: 25
  std::function<void()> OnExit;
  base::Duration MaxAge{0};  // 0: 5 days
  base::Duration Stale{0};   // 0: 1 hour
  int64_t Orient = 0;
};

// App holds everything the reader shows and remembers. Every field is guarded by mu, except
// imgs, which imu guards; the lock order is mu before imu.
struct App {
  Config cfg;
  ui::Renderer r;
  Display* d = nullptr;
  base::WaitGroup wg;
  std::mutex mu;

  std::vector<rank::Story> stories;
  base::Time updated;
  std::string status;
  bool loading = false;
  int64_t listPage = 0;
  int64_t tab = 0;  // 0 NEWS, 1 RELEASES, 2 LIBRARY
  int64_t relPage = 0;
  std::vector<releases::Release> releases;
  std::map<std::string, base::Time> seen;  // byte order, as saved
  ui::ListLayout lay;
  bool inArt = false;
  std::string cur;
  std::optional<ui::Doc> doc;
  int64_t docPage = 0;
  int64_t turns = 0;
  int64_t orient = 0;

  std::mutex imu;
  std::unordered_map<std::string, ui::Picture> imgs;

  // Public operations; each takes mu itself.
  void Start(const base::Context& ctx);
  void Wait() { wg.Wait(); }
  void Tap(const base::Context& ctx, int64_t x, int64_t y);
  void Swipe(int64_t dx);
  void MultiTap();

  // Internal operations, called with mu held.
  void draw();
  void save();
  base::Time now() const;
  std::string cachePath() const;
  int64_t& curPage();
  bool onList() const { return !inArt; }
  // stale is true when the brief has no stories or is older than cfg.Stale, so start-up should
  // refresh it.
  bool stale() const;
  void page(int64_t delta);
  void turned();
  void leaveDoc();

  // The picture cache.
  std::string imgPath(const std::string& url) const;
  ui::Picture picture(const std::string& url);
};

// New applies the defaults of the configuration and makes the renderer with the picture cache
// as its loader. The display must outlive the App.
std::unique_ptr<App> New(Display* d, Config cfg);

// encodeBrief and decodeBrief are the brief.json form.
struct Saved {
  base::Time Updated;
  std::vector<rank::Story> Stories;
  std::vector<releases::Release> Releases;
  std::map<std::string, base::Time> Seen;
  bool hasSeen = false;  // the file held a non-null "Seen"
};
std::string encodeBrief(const Saved& s);
std::optional<Saved> decodeBrief(std::string_view text);

// Canvas is the frame size for a device and orientation (0 and 3 tall, 1 and 2 wide).
std::pair<int64_t, int64_t> Canvas(bool move, int64_t orient);
// Layout sets the screen geometry for a frame size.
void Layout(int64_t w, int64_t h);
// OrientName names an orientation after clamping it into 0..3.
std::string OrientName(int64_t o);
// ParseOrient reads "landscape", "flipped", "upside-down" or their numbers; anything else is 0.
int64_t ParseOrient(std::string_view text);

}  // namespace app
