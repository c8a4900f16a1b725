#include "ui/renderer.h"

#include <algorithm>

#include "img/scale.h"

extern "C" {
extern const unsigned char notoSansRegular[], notoSansRegular_end[];
extern const unsigned char notoSansBold[], notoSansBold_end[];
extern const unsigned char notoSansItalic[], notoSansItalic_end[];
extern const unsigned char notoSansJP[], notoSansJP_end[];
}

namespace ui {

std::span<const uint8_t> regularFont() { return {notoSansRegular, notoSansRegular_end}; }
std::span<const uint8_t> boldFont() { return {notoSansBold, notoSansBold_end}; }
std::span<const uint8_t> italicFont() { return {notoSansItalic, notoSansItalic_end}; }
std::span<const uint8_t> japaneseFont() { return {notoSansJP, notoSansJP_end}; }

Renderer NewRenderer() {
  const Library lib = newLibrary();
  const auto regular = regularFont(), bold = boldFont(), italic = italicFont();
  // Every style falls back on the one Japanese face for kana and kanji.
  const auto styled = [&lib, jp = japaneseFont()](std::span<const uint8_t> file, int64_t size) {
    return ui::face(lib, file, size, jp);
  };
  Renderer r;
  r.glyphs = styled(regular, 16);
  r.mast = styled(bold, 88);
  r.date = styled(regular, 32);
  r.head = styled(bold, 48);
  r.sum = styled(regular, 35);
  r.meta = styled(regular, 27);
  r.metaB = styled(bold, 25);
  r.btn = styled(bold, 30);
  r.num = styled(bold, 60);
  r.artTitle = styled(bold, 66);
  r.body = styled(regular, 41);
  r.bodyHead = styled(bold, 44);
  r.note = styled(italic, 34);
  r.libT = styled(bold, 31);
  return r;
}

Picture Renderer::load(const std::string& url, int64_t minW, int64_t minH) const {
  if (url.empty() || !Load) return nullptr;
  return Load(url, minW, minH);
}

namespace {

int64_t pixelBytes(const Picture& p) { return int64_t(p->Stride()) * p->H(); }

// crop takes the largest w:h rectangle of the source, centred across, with 1/topDiv of the spare
// height above it (a third for thumbnails, half for covers), and scales it to w × h.
Picture crop(const img::RGBA& src, int64_t w, int64_t h, int64_t topDiv) {
  const int64_t dx = src.W(), dy = src.H();
  int64_t cw = dx, ch = dx * h / w;
  if (dy < ch) {
    cw = dy * w / h;
    ch = dy;
  }
  // A picture only a few pixels across would otherwise give an empty crop.
  cw = std::max<int64_t>(cw, 1);
  ch = std::max<int64_t>(ch, 1);
  const int64_t x0 = (dx - cw) / 2, y0 = (dy - ch) / topDiv;
  auto out = std::make_shared<img::RGBA>(int(w), int(h));
  img::ScaleCatmullRom(*out, out->Rect(), src,
                       img::Bounds{int(x0), int(y0), int(x0 + cw), int(y0 + ch)});
  return out;
}

// made crops and scales the picture once; the source is asked for at the output size only,
// since nothing larger is ever drawn from it.
Picture made(Renderer& r, const std::string& key, const std::string& url, int64_t w, int64_t h,
             int64_t topDiv) {
  if (Picture p = r.thumbs.get(key)) return p;
  const Picture src = r.load(url, w, h);
  if (!src || src->Empty()) return nullptr;
  Picture p = crop(*src, w, h, topDiv);
  r.thumbs.put(key, p);
  return p;
}

}  // namespace

Picture PictureCache::get(const std::string& key) {
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  order.splice(order.begin(), order, it->second);
  return it->second->second;
}

void PictureCache::put(const std::string& key, Picture p) {
  if (auto it = index.find(key); it != index.end()) {
    used -= pixelBytes(it->second->second);
    order.erase(it->second);
    index.erase(it);
  }
  // One picture larger than the budget would only push everything else out.
  if (!p || pixelBytes(p) > budget) return;
  used += pixelBytes(p);
  order.emplace_front(key, std::move(p));
  index.emplace(key, order.begin());
  while (used > budget && !order.empty()) {
    used -= pixelBytes(order.back().second);
    index.erase(order.back().first);
    order.pop_back();
  }
}

int64_t thumbBudget(int64_t stories) {
  constexpr int64_t kEach = 270 * 180 * 4, kDefaultStories = 25;
  const int64_t more = std::clamp<int64_t>(stories - kDefaultStories, 0, kMaxThumbBudget / kEach);
  return std::min(kThumbBudget + more * kEach, kMaxThumbBudget);
}

Picture Renderer::thumb(const std::string& url) { return made(*this, url, url, 270, 180, 3); }

Picture Renderer::cover(const std::string& url) {
  return made(*this, "cover:" + url, url, 88, 128, 2);
}

}  // namespace ui
