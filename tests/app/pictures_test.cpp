#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "fake.h"
#include "img/codec.h"
#include "net/fixtures.h"

namespace app {
namespace {

using namespace std::chrono_literals;

// Pictures serves files from a table on 127.0.0.1; unknown paths are 404. It records the headers
// of the last request, can slow every answer down and can hold one path until released.
struct Pictures {
  httplib::Server srv;
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::pair<std::string, std::string>> files;  // path → (type, body)
  std::map<std::string, int> hits;
  std::string accept, agent;
  std::chrono::milliseconds delay{0};
  std::string held;
  bool release = false;
  std::unique_ptr<nettest::Serve> serve;

  Pictures() {
    srv.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lk(mu);
      hits[req.path]++;
      accept = req.get_header_value("Accept");
      agent = req.get_header_value("User-Agent");
      if (req.path == held) cv.wait(lk, [this] { return release; });
      auto it = files.find(req.path);
      if (it == files.end()) {
        res.status = 404;
        return;
      }
      auto [type, body] = it->second;
      const auto wait = delay;
      lk.unlock();
      std::this_thread::sleep_for(wait);
      res.set_content(body, type);
    });
    serve = std::make_unique<nettest::Serve>(srv);
  }
  ~Pictures() {
    Release();
    serve.reset();
  }
  std::string URL(const std::string& path) const { return serve->Base() + path; }
  void Set(const std::string& path, const std::string& type, const std::string& body) {
    std::lock_guard lk(mu);
    files[path] = {type, body};
  }
  int Hits(const std::string& path) {
    std::lock_guard lk(mu);
    return hits[path];
  }
  void Hold(const std::string& path) {
    std::lock_guard lk(mu);
    held = path;
    release = false;
  }
  void Release() {
    {
      std::lock_guard lk(mu);
      release = true;
    }
    cv.notify_all();
  }
};

img::RGBA solid(int w, int h, img::Color c) {
  img::RGBA p(w, h);
  p.Fill(p.Rect(), c);
  return p;
}

std::string jpeg(int w, int h) { return *img::EncodeJPEG(solid(w, h, {90, 120, 150, 255}), 85); }
std::string png(int w, int h) { return *img::EncodePNG(solid(w, h, {90, 120, 150, 255})); }

// gifClaiming is a complete one-pixel GIF whose screen, and so its decoded picture, is w × h.
std::string gifClaiming(int w, int h) {
  std::string g = "GIF89a";
  g += {char(w & 0xFF), char(w >> 8), char(h & 0xFF), char(h >> 8), '\x80', 0, 0};
  g += std::string("\0\0\0\xFF\xFF\xFF", 6);           // two colours
  g += std::string("\x2C\0\0\0\0\x01\0\x01\0\0", 10);  // a 1 × 1 image at 0, 0
  g += std::string("\x02\x02\x44\x01\0\x3B", 6);       // its pixel, the end
  return g;
}

std::unique_ptr<App> newApp(FakeDisplay& d) {
  Config cfg;
  cfg.DataDir = freshDir();
  return New(&d, cfg);
}

std::vector<std::string> imgFiles(const App& a) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(a.cfg.DataDir + "/img", ec)) {
    out.push_back(e.path().filename().string());
  }
  return out;
}

TEST(Store, SizesAndRefusals) {
  Pictures site;
  FakeDisplay d;
  auto a = newApp(d);
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    int w, h;  // the stored size
  };
  const Case cases[] = {
      {"wide", jpeg(3000, 2000), true, 1360, 906},
      {"tall", jpeg(1000, 3000), true, 466, 1400},
      {"smallest", png(200, 120), true, 200, 120},
      {"narrow", png(199, 500), false, 0, 0},
      {"low", png(500, 119), false, 0, 0},
      // Would decode into 168 MB if the header were not judged first.
      {"over-40-megapixels", gifClaiming(7000, 6000), false, 0, 0},
      {"not-a-picture", "<html>hello</html>", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string("/") + c.name;
    site.Set(path, "image/whatever", c.body);
    const std::string url = site.URL(path);
    EXPECT_EQ(a->store(base::Background(), url), c.ok);
    auto file = base::ReadFile(a->imgPath(url));
    ASSERT_EQ(bool(file), c.ok);
    if (!c.ok) continue;
    auto head = img::Sniff(*file);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->format, img::Format::JPEG);
    EXPECT_EQ(head->w, c.w);
    EXPECT_EQ(head->h, c.h);
  }
  EXPECT_EQ(site.accept, "image/jpeg,image/png,image/webp,image/*;q=0.5");
  EXPECT_EQ(site.agent, kUserAgent);
}

TEST(Store, TransparencyEndsUpWhite) {
  Pictures site;
  FakeDisplay d;
  auto a = newApp(d);
  img::RGBA p(300, 200);  // all transparent
  p.Fill({0, 0, 150, 200}, {200, 30, 30, 255});
  site.Set("/t.png", "image/png", *img::EncodePNG(p));
  ASSERT_TRUE(a->store(base::Background(), site.URL("/t.png")));
  auto stored = img::Decode(*base::ReadFile(a->imgPath(site.URL("/t.png"))));
  ASSERT_TRUE(stored);
  const img::Color left = stored->At(40, 100), right = stored->At(260, 100);
  EXPECT_NEAR(left.r, 200, 8);
  EXPECT_NEAR(left.g, 30, 8);
  EXPECT_GE(right.r, 248);
  EXPECT_GE(right.g, 248);
  EXPECT_GE(right.b, 248);
}

TEST(Store, FailureIsNotCachedAndTriedAgain) {
  Pictures site;
  FakeDisplay d;
  auto a = newApp(d);
  const std::string url = site.URL("/later.jpg");
  EXPECT_FALSE(a->store(base::Background(), url));
  EXPECT_FALSE(base::Exists(a->imgPath(url)));
  EXPECT_FALSE(a->store(base::Background(), url));
  EXPECT_EQ(site.Hits("/later.jpg"), 2);

  site.Set("/later.jpg", "image/jpeg", jpeg(400, 300));
  EXPECT_TRUE(a->store(base::Background(), url));
  EXPECT_TRUE(a->store(base::Background(), url));  // found in the cache
  EXPECT_EQ(site.Hits("/later.jpg"), 3);
}

TEST(Store, ConcurrentStoresOfOneURL) {
  Pictures site;
  FakeDisplay d;
  auto a = newApp(d);
  site.Set("/same.jpg", "image/jpeg", jpeg(1600, 1200));
  site.delay = 100ms;  // every store downloads before any has written
  const std::string url = site.URL("/same.jpg");
  // A writer that names its temporary after the URL alone would write into this one.
  const std::string other = a->imgPath(url) + ".tmp";
  ASSERT_TRUE(base::WriteFile(other, "another writer's part"));
  std::atomic<int> ok{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; i++) {
    ts.emplace_back([&] { ok += a->store(base::Background(), url) ? 1 : 0; });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(ok, 4);
  auto files = imgFiles(*a);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()),
            (std::set<std::string>{base::Sha1Hex(url) + ".jpg", base::Sha1Hex(url) + ".jpg.tmp"}));
  EXPECT_EQ(*base::ReadFile(other), "another writer's part");
  auto stored = img::Decode(*base::ReadFile(a->imgPath(url)));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->W(), 1360);
  EXPECT_EQ(stored->H(), 1020);
}

TEST(Prune, KeepsWhatIsShownAndSparesStoresNotYetPublished) {
  Pictures site;
  FakeDisplay d;
  auto a = newApp(d);
  const std::string thumb = "https://x.example/thumb.jpg", inBody = "https://x.example/body.jpg",
                    cover = "https://x.example/cover.jpg", seriesImg = "https://x.example/s.jpg",
                    old = "https://x.example/old.jpg";
  const std::string small = jpeg(300, 200);
  for (const auto& u : {thumb, inBody, cover, seriesImg, old}) {
    ASSERT_TRUE(base::WriteFile(a->imgPath(u), small));
  }
  // Leftovers of writers that died, and a file nothing names.
  ASSERT_TRUE(base::WriteFile(a->imgPath(old) + ".tmp7-1", "x"));
  ASSERT_TRUE(base::WriteFile(a->imgPath(thumb) + ".tmp7-2", "x"));
  ASSERT_TRUE(base::WriteFile(a->cfg.DataDir + "/img/junk", "x"));
  {
    std::lock_guard lk(a->mu);
    rank::Story s = story(1);
    s.Thumb = thumb;
    s.Body = {{true, "", "Heading"}, {false, inBody, "caption"}, {false, "", "text"}};
    a->stories = {s, story(2)};
    releases::Release r;
    r.Cover = cover;
    a->releases = {r, releases::Release{}};
    a->series["1"].Image = seriesImg;
    a->series["2"];
  }

  // A store in the middle of its download, with another writer's temporary of the same picture.
  site.Set("/new.jpg", "image/jpeg", small);
  site.Hold("/new.jpg");
  const std::string fresh = site.URL("/new.jpg");
  std::atomic<bool> stored{false};
  std::thread t([&] { stored = a->store(base::Background(), fresh); });
  while (site.Hits("/new.jpg") == 0) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(base::WriteFile(a->imgPath(fresh) + ".tmp7-3", "x"));

  auto prune = [&] {
    std::lock_guard lk(a->mu);
    a->prune();
  };
  prune();
  std::set<std::string> want;
  for (const auto& u : {thumb, inBody, cover, seriesImg}) want.insert(base::Sha1Hex(u) + ".jpg");
  want.insert(base::Sha1Hex(fresh) + ".jpg.tmp7-3");
  auto files = imgFiles(*a);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), want);

  site.Release();
  t.join();
  ASSERT_TRUE(stored);
  // Stored but not yet shown anywhere: the next prune still spares it, the one after does not.
  prune();
  EXPECT_TRUE(base::Exists(a->imgPath(fresh)));
  prune();
  EXPECT_FALSE(base::Exists(a->imgPath(fresh)));
  EXPECT_FALSE(base::Exists(a->imgPath(fresh) + ".tmp7-3"));
  EXPECT_TRUE(base::Exists(a->imgPath(thumb)));
}

TEST(Pictures, PathsAndTheDecodedCache) {
  FakeDisplay d;
  auto a = newApp(d);
  EXPECT_EQ(a->imgPath("https://x.example/a.jpg"),
            a->cfg.DataDir + "/img/" + base::Sha1Hex("https://x.example/a.jpg") + ".jpg");

  // A missing or undecodable file gives nothing and is not cached.
  EXPECT_EQ(a->picture("https://x.example/none.jpg"), nullptr);
  ASSERT_TRUE(base::WriteFileAtomic(a->imgPath("https://x.example/bad.jpg"), "not a jpeg"));
  EXPECT_EQ(a->picture("https://x.example/bad.jpg"), nullptr);
  EXPECT_EQ(a->imgs.size(), 0u);

  // Asked for a thumbnail's size, a large picture is decoded reduced, never below the size asked
  // for, and not kept: the renderer keeps the thumbnail made from it.
  const std::string photo = "https://x.example/photo.jpg";
  ASSERT_TRUE(base::WriteFileAtomic(a->imgPath(photo), jpeg(1360, 907)));
  auto small = a->picture(photo, 270, 180);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->W(), 340);
  EXPECT_EQ(small->H(), 227);
  EXPECT_EQ(a->imgs.size(), 0u);

  // The whole picture is kept, and then serves any size.
  auto whole = a->picture(photo);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->W(), 1360);
  EXPECT_EQ(a->picture(photo), whole);
  EXPECT_EQ(a->picture(photo, 270, 180), whole);

  // Past the byte budget the least recently used whole picture goes first.
  std::vector<std::string> big;
  for (int i = 0; i < 3; i++) {
    big.push_back("https://x.example/big" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(base::WriteFileAtomic(a->imgPath(big.back()), jpeg(1360, 1400)));
  }
  auto b0 = a->picture(big[0]);
  ASSERT_NE(a->picture(big[1]), nullptr);
  EXPECT_EQ(a->picture(big[0]), b0);
  ASSERT_NE(a->picture(big[2]), nullptr);
  EXPECT_LE(a->imgs.used, a->imgs.budget);
  EXPECT_TRUE(a->imgs.has(big[0]));
  EXPECT_TRUE(a->imgs.has(big[2]));
  EXPECT_FALSE(a->imgs.has(big[1]));
  EXPECT_FALSE(a->imgs.has(photo));
}

TEST(Pictures, PageTurnsKeepWhatTheLastDrawUsed) {
  FakeDisplay d;
  auto a = newApp(d);
  // More stories than the thumbnail cache holds, each with its own cached picture.
  const int n = 70;
  const std::string file = jpeg(600, 400);
  std::vector<rank::Story> stories;
  for (int i = 0; i < n; i++) {
    rank::Story s = story(i);
    s.Thumb = "https://x.example/t" + std::to_string(i) + ".jpg";
    ASSERT_TRUE(base::WriteFileAtomic(a->imgPath(s.Thumb), file));
    stories.push_back(std::move(s));
  }
  const int64_t per = ui::perPage, pages = (n + per - 1) / per;
  std::map<std::string, const img::RGBA*> made;
  // shown checks that every thumbnail of page p is in the cache and, when it was made before,
  // that it was not made again.
  auto shown = [&](int64_t p) {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->listPage, p);
    for (int64_t j = p * per; j < std::min<int64_t>(n, (p + 1) * per); j++) {
      const std::string& u = a->stories[size_t(j)].Thumb;
      ui::Picture t = a->r.thumbs.get(u);
      ASSERT_NE(t, nullptr) << "page " << p << " story " << j;
      auto [it, first] = made.emplace(u, t.get());
      if (!first) {
        EXPECT_EQ(it->second, t.get()) << "page " << p << " story " << j;
      }
    }
  };
  {
    std::lock_guard lk(a->mu);
    a->stories = std::move(stories);
    a->draw();
  }
  shown(0);
  for (int64_t p = 1; p < pages; p++) {
    a->Swipe(-1);
    shown(p);
  }
  for (int64_t p = pages - 2; p >= pages - 6; p--) {
    a->Swipe(+1);
    shown(p);
  }
  EXPECT_LE(a->r.thumbs.used, ui::kThumbBudget);
  EXPECT_EQ(a->imgs.size(), 0u);  // only reduced decodes were needed
}

}  // namespace
}  // namespace app
