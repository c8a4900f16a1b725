// The picture cache: every web picture the screens show is downloaded once, shrunk and kept as a
// JPEG file in img/; the renderer loads those files through picture and never fetches.
#include <climits>
#include <filesystem>
#include <unordered_set>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "img/codec.h"
#include "img/scale.h"
#include "net/net.h"

namespace app {
namespace {

constexpr size_t kMaxDownload = 12 << 20;
constexpr int64_t kMinW = 200, kMinH = 120;
constexpr int64_t kMaxPixels = 40'000'000;
constexpr int64_t kStoredW = 1360, kStoredH = 1400;
constexpr int kQuality = 85;
constexpr const char* kAccept = "image/jpeg,image/png,image/webp,image/*;q=0.5";
// A cache file's name is 40 hex digits and ".jpg"; its temporaries add a suffix to that.
constexpr size_t kNameLen = 44;

struct Size {
  int64_t w = 0, h = 0;
};

// storedSize fits a picture into 1360 wide, then 1400 high, keeping its shape.
Size storedSize(int64_t w, int64_t h) {
  if (w > kStoredW) {
    h = h * kStoredW / w;
    w = kStoredW;
  }
  if (h > kStoredH) {
    w = w * kStoredH / h;
    h = kStoredH;
  }
  return {w, h};
}

// shrunk downloads the picture and gives it as the cache keeps it, or nothing when it cannot be
// fetched, is too small or too large, or does not decode.
std::optional<std::string> shrunk(const base::Context& ctx, const net::Client& c,
                                  std::counting_semaphore<kPictureDecodes>& decodes,
                                  const std::string& url) {
  auto resp =
      net::Get(ctx, c, url, kMaxDownload, {{"User-Agent", kUserAgent}, {"Accept", kAccept}});
  if (!resp) return std::nullopt;
  // The size is judged from the header: a picture too large is refused before any pixel memory
  // is taken for it.
  auto head = img::Sniff(resp->Body);
  if (!head || head->w < kMinW || head->h < kMinH || int64_t(head->w) * head->h > kMaxPixels) {
    return std::nullopt;
  }
  const Size s = storedSize(head->w, head->h);
  if (s.w <= 0 || s.h <= 0) return std::nullopt;
  decodes.acquire();
  struct Release {
    std::counting_semaphore<kPictureDecodes>& s;
    ~Release() { s.release(); }
  } release{decodes};
  auto pic = img::DecodeAtLeast(resp->Body, int(s.w), int(s.h));
  if (!pic || pic->Empty()) return std::nullopt;
  resp->Body.clear();
  resp->Body.shrink_to_fit();
  img::RGBA canvas = img::RGBA::Uninit(int(s.w), int(s.h));
  canvas.Fill(canvas.Rect(), {255, 255, 255, 255});
  img::ScaleCatmullRom(canvas, canvas.Rect(), *pic, pic->Rect(), img::Compose::OverWhite);
  auto jpeg = img::EncodeJPEG(canvas, kQuality);
  if (!jpeg) return std::nullopt;
  return std::move(*jpeg);
}

// referenced lists every picture URL that the brief, the releases and the series pages show.
std::vector<std::string> referenced(const App& a) {
  std::vector<std::string> urls;
  auto add = [&](const std::string& u) {
    if (!u.empty()) urls.push_back(u);
  };
  for (const rank::Story& s : a.stories) {
    add(s.Thumb);
    for (const article::Block& b : s.Body) add(b.Image);
  }
  for (const releases::Release& r : a.releases) add(r.Cover);
  for (const auto& [id, s] : a.series) add(s.Image);
  return urls;
}

std::string cacheName(const std::string& url) { return base::Sha1Hex(url) + ".jpg"; }

}  // namespace

std::string App::imgPath(const std::string& url) const {
  return cfg.DataDir + "/img/" + cacheName(url);
}

bool App::store(const base::Context& ctx, const std::string& url) {
  // Marked before looking, so that a prune has either run already or spares the file until the
  // caller has published the URL.
  {
    std::lock_guard lk(smu);
    storing[url]++;
  }
  const std::string path = imgPath(url);
  bool ok = base::Exists(path);
  if (!ok) {
    // The write goes through a temporary unique to this writer, so two stores of one URL never
    // mix their bytes; the later rename replaces an equal file.
    auto jpeg = shrunk(ctx, cfg.Client, decodeSlots, url);
    ok = jpeg && base::WriteFileAtomic(path, *jpeg);
  }
  std::lock_guard lk(smu);
  storing[url]--;
  return ok;
}

ui::Picture App::picture(const std::string& url, int64_t minW, int64_t minH) {
  std::lock_guard lk(imu);
  if (ui::Picture p = imgs.get(url)) return p;
  auto bytes = base::ReadFile(imgPath(url));
  if (!bytes) return nullptr;
  auto head = img::Sniff(*bytes);
  if (!head || head->format != img::Format::JPEG) return nullptr;
  const bool reduce = minW > 0 || minH > 0;
  auto p = reduce ? img::DecodeAtLeast(*bytes, int(std::clamp<int64_t>(minW, 0, INT_MAX)),
                                       int(std::clamp<int64_t>(minH, 0, INT_MAX)))
                  : img::Decode(*bytes);
  if (!p || p->Empty()) return nullptr;
  auto pic = std::make_shared<const img::RGBA>(std::move(*p));
  // A reduced picture serves one thumbnail, which the renderer keeps; only whole pictures are
  // worth holding here, for documents and for paginating them again after a rotation.
  if (pic->W() == head->w && pic->H() == head->h) imgs.put(url, pic);
  return pic;
}

void App::prune() {
  std::unordered_set<std::string> keep;
  for (const std::string& url : referenced(*this)) keep.insert(cacheName(url));

  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(cfg.DataDir + "/img", ec), end; !ec && it != end;
       it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }

  // Held while removing, so that no store starts or ends in between.
  std::lock_guard lk(smu);
  std::unordered_set<std::string> spare;
  for (auto it = storing.begin(); it != storing.end();) {
    spare.insert(cacheName(it->first));
    it = it->second > 0 ? std::next(it) : storing.erase(it);
  }
  for (const std::string& n : names) {
    if (keep.contains(n) || spare.contains(n.substr(0, kNameLen))) continue;
    fs::remove(cfg.DataDir + "/img/" + n, ec);
  }
}

}  // namespace app
