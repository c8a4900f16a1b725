#include "app/app.h"
#include "base/files.h"
#include "base/text.h"
#include "img/codec.h"

namespace app {
namespace {

// Decoded pictures kept in memory; the whole table is dropped when full.
constexpr size_t kDecodedKept = 10;

}  // namespace

std::string App::imgPath(const std::string& url) const {
  return cfg.DataDir + "/img/" + base::Sha1Hex(url) + ".jpg";
}

ui::Picture App::picture(const std::string& url) {
  std::lock_guard lk(imu);
  if (auto it = imgs.find(url); it != imgs.end()) return it->second;
  auto bytes = base::ReadFile(imgPath(url));
  if (!bytes) return nullptr;
  auto p = img::Decode(*bytes);
  if (!p) return nullptr;
  if (imgs.size() >= kDecodedKept) imgs.clear();
  auto pic = std::make_shared<const img::RGBA>(std::move(*p));
  imgs[url] = pic;
  return pic;
}

}  // namespace app
