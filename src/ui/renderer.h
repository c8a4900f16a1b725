// Package ui draws every screen of the application into plain RGBA frames. This header is its
// foundation: the Renderer with its faces and picture cache, and the text and drawing primitives
// the screens are built from (the layout geometry and palette are in geometry.h).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/time.h"
#include "img/picture.h"
#include "ui/face.h"
#include "ui/geometry.h"

namespace ui {

// Picture is a decoded picture shared between its cache and whoever draws it, so a loader can
// hand out what it already holds without copying.
using Picture = std::shared_ptr<const img::RGBA>;

// Loader gives the picture for a URL, or null when it is not available locally. It must not
// fetch: it is called while drawing. A caller that will shrink the picture to minW × minH says
// so, and the loader may then give it reduced toward that size but never below it; 0 × 0 asks
// for the picture as stored.
using Loader = std::function<Picture(const std::string& url, int64_t minW, int64_t minH)>;

// PictureCache keeps pictures by key while their pixels fit in budget bytes, letting the least
// recently used go first. A picture handed out stays valid after it leaves the cache.
struct PictureCache {
  using Entry = std::pair<std::string, Picture>;
  explicit PictureCache(int64_t budget = 0) : budget(budget) {}
  PictureCache(PictureCache&&) = default;
  PictureCache& operator=(PictureCache&&) = default;
  // A copy's index would point into the original's list.
  PictureCache(const PictureCache&) = delete;
  PictureCache& operator=(const PictureCache&) = delete;

  int64_t budget;
  int64_t used = 0;        // pixel bytes held
  std::list<Entry> order;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index;

  // get gives the picture under key, or null; a hit becomes the most recently used.
  Picture get(const std::string& key);
  // put keeps p under key as the most recently used, then lets the oldest go until all fits; a
  // picture larger than the whole budget is not kept.
  void put(const std::string& key, Picture p);
  size_t size() const { return index.size(); }
  bool has(const std::string& key) const { return index.contains(key); }
};

// Room for 64 news thumbnails (190 KiB each), a dozen NEWS pages, or the covers (44 KiB each) of
// twenty RELEASES pages.
inline constexpr int64_t kThumbBudget = int64_t(12) << 20;
// A brief longer than the default 25 stories widens the cache by one thumbnail per story, up to
// kMaxThumbBudget (a brief of about 210 stories), so that turning its pages never makes a
// thumbnail twice.
inline constexpr int64_t kMaxThumbBudget = int64_t(48) << 20;
int64_t thumbBudget(int64_t stories);

// Renderer holds the faces and the thumbnail cache. Not safe for concurrent use.
struct Renderer {
  Loader Load;
  // Made thumbnails and covers by key.
  PictureCache thumbs{kThumbBudget};
  // The regular style with its fallback, asked only whether a character has a glyph.
  Face glyphs;
  Face mast, date, head, sum, meta, metaB, btn, num, artTitle, body, bodyHead, note, libT;

  Renderer() = default;
  Renderer(Renderer&&) = default;
  Renderer& operator=(Renderer&&) = default;
  // Copies would share the faces' caches behind each other's back.
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;

  // button fills the rectangle black; unless filled, it leaves a 4-pixel black outline around a
  // white inside. The label is centred in btn, white on filled buttons, black otherwise.
  void button(img::RGBA& frame, Rect r, std::string_view label, bool filled) const;
  // heading draws the one-line accent heading ending at the top right margin, or at right when
  // it is given (a control stands at the margin).
  void heading(img::RGBA& frame, std::string_view s, int64_t right = 0) const;
  // clean makes white-space characters ordinary spaces and drops invisible characters and those
  // the fonts cannot show. Characters the family lacks are first folded to their compatibility
  // forms (NFKC), so full-width letters become plain ones; what is left of them survives when the
  // Japanese fallback has it.
  std::string clean(std::string_view s) const;
  // clean(s, n) cleans at most the first n characters of s, ending with "…" when it cut (see
  // base::CutChars): for texts from outside, whose length must not set the cost of a redraw.
  std::string clean(std::string_view s, size_t n) const;
  // load is what Load gives, or null when the URL is empty or no loader is installed.
  Picture load(const std::string& url, int64_t minW = 0, int64_t minH = 0) const;
  // thumb gives the 270 × 180 news thumbnail of a picture and cover the 88 × 128 release cover;
  // both are cached by URL (least recently used out first), and a picture that cannot be loaded
  // gives null and is not cached.
  Picture thumb(const std::string& url);
  Picture cover(const std::string& url);
};

// NewRenderer parses the embedded fonts and makes the thirteen faces on one FreeType library.
Renderer NewRenderer();

// The embedded font files.
std::span<const uint8_t> regularFont();
std::span<const uint8_t> boldFont();
std::span<const uint8_t> italicFont();
// The Japanese fallback: kana, JIS level 1 and 2 kanji and CJK punctuation, cut from Noto Sans CJK.
std::span<const uint8_t> japaneseFont();

// width is the advance of s in face f (glyph advances plus kerning), rounded up to whole pixels.
int64_t width(const Face& f, std::string_view s);
// text draws s with the start of its baseline at (x, y), blending the anti-aliased coverage in
// colour c over the frame; whatever falls outside the frame is clipped.
void text(img::RGBA& frame, const Face& f, img::Color c, int64_t x, int64_t y, std::string_view s);
// fill replaces every pixel of the rectangle spanned by the two corners, given in either order.
void fill(img::RGBA& frame, int64_t x0, int64_t y0, int64_t x1, int64_t y1, img::Color c);

// wrapWords breaks s into lines of at most m pixels (a lone word may be wider) and, with n > 0,
// at most n lines, the last ending in "…" when words were left over. n = 0 means no limit.
std::vector<std::string> wrapWords(const Face& f, std::string_view s, int64_t m, int64_t n);
// fitLine cuts s to at most m pixels by characters, ending it in "…".
std::string fitLine(const Face& f, std::string_view s, int64_t m);
// wrap is wrapWords with every line passed through fitLine.
std::vector<std::string> wrap(const Face& f, std::string_view s, int64_t m, int64_t n);

// Ago describes how long before now then was: "just now", "5 min ago", "3h ago", "yesterday",
// "4d ago".
std::string Ago(const base::Time& then, const base::Time& now);

}  // namespace ui
