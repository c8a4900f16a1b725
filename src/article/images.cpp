/*
 * Finds the picture and caption of an element, and the share picture a page declares. The searches
 * walk the tree with an explicit stack in document order and stop at the first hit. For findImg,
 * each address found in an attribute must pass resolve, and one that comes back empty sends the
 * search on to the next attribute or element. Nothing is kept between calls.
 */
#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <vector>

#include "article/html.h"
#include "article/internal.h"
#include "base/utf8.h"

namespace article {

namespace {

constexpr int64_t kWantWidth = 1200;
constexpr size_t kCaptionRunes = 260;

// A "source" without a type is accepted. Another type, such as image/avif, is passed over, so the
// walk goes on to a later "source" or the "img".
bool countingSource(const GumboNode* n) {
  std::string type = attr(n, "type");
  return type.empty() || type == "image/jpeg" || type == "image/png" || type == "image/webp";
}

// The order matters: "data-src" goes before "src" because pages that load pictures late often put
// a placeholder in "src". Only the one candidate chosen from a set is tried; if resolve refuses
// it, the next attribute follows.
std::string pictureAt(const GumboNode* n, std::string_view base) {
  for (const char* name : {"srcset", "data-srcset"}) {
    std::string u = resolve(base, fromSrcset(attr(n, name)));
    if (!u.empty()) return u;
  }
  for (const char* name : {"data-src", "src"}) {
    std::string u = resolve(base, attr(n, name));
    if (!u.empty()) return u;
  }
  return "";
}

// width reads "640w" as 640; a descriptor that is not a width counts as 1, a bad number as 0.
int64_t candidateWidth(const std::vector<std::string>& words) {
  // A lone address and "2x" both give 1, so in "a.jpg 1x, b.jpg 2x" the first stays chosen.
  if (words.size() < 2 || !base::HasSuffix(words[1], "w")) return 1;
  std::string_view num(words[1].data(), words[1].size() - 1);
  // std::from_chars does not accept a leading plus.
  if (!num.empty() && num[0] == '+') num.remove_prefix(1);
  int64_t w = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), w);
  if (ec != std::errc() || end != num.data() + num.size()) return 0;
  return w;
}

struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

}  // namespace

std::string findImg(const GumboNode* n, std::string_view base) {
  std::vector<const GumboNode*> stack{n};
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (!isElement(c)) continue;
    GumboTag t = c->v.element.tag;
    if (t == GUMBO_TAG_IMG || (t == GUMBO_TAG_SOURCE && countingSource(c))) {
      std::string u = pictureAt(c, base);
      if (!u.empty()) return u;
    }
    if (t == GUMBO_TAG_NOSCRIPT) continue;
    pushChildren(stack, c);
  }
  return "";
}

std::string fromSrcset(std::string_view list) {
  std::string best;
  int64_t bestW = 0;
  bool have = false;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::vector<std::string> words = base::Fields(list.substr(start, comma - start));
    start = comma + 1;
    if (words.empty() || base::HasPrefix(words[0], "data:")) continue;
    int64_t w = candidateWidth(words);
    // Widths 640, 1600, 1280, 800 choose 640, then 1600, then 1280, and 800 is too small to
    // replace it. Equal widths keep the earlier one.
    if (!have || (bestW < kWantWidth && w > bestW) ||
        (bestW >= kWantWidth && w >= kWantWidth && w < bestW)) {
      best = words[0];
      bestW = w;
      have = true;
    }
  }
  return best;
}

std::string resolve(std::string_view base, std::string_view address) {
  if (address.empty() || base::HasPrefix(address, "data:")) return "";
  std::unique_ptr<CURLU, void (*)(CURLU*)> h(curl_url(), curl_url_cleanup);
  if (!h) return "";
  // curl needs zero-terminated strings, which a string_view does not promise.
  std::string b(base), a(address);
  // A bad base leaves only absolute addresses usable, which the second call then takes whole.
  curl_url_set(h.get(), CURLUPART_URL, b.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE);
  // Setting a URL on a handle that already holds one resolves it against that: "a.jpg" on a base
  // with path /news/x.html gives /news/a.jpg.
  if (curl_url_set(h.get(), CURLUPART_URL, a.c_str(), CURLU_ALLOW_SPACE | CURLU_URLENCODE) !=
      CURLUE_OK)
    return "";
  CurlString scheme, path, url;
  if (curl_url_get(h.get(), CURLUPART_SCHEME, &scheme.p, 0) != CURLUE_OK ||
      curl_url_get(h.get(), CURLUPART_PATH, &path.p, 0) != CURLUE_OK ||
      curl_url_get(h.get(), CURLUPART_URL, &url.p, 0) != CURLUE_OK)
    return "";
  std::string s = base::ToLower(scheme.p);
  if (s != "http" && s != "https") return "";
  std::string p = base::ToLower(path.p);
  // Only the lower-cased path is tested, so "x.GIF?w=9" is refused too.
  if (base::HasSuffix(p, ".svg") || base::HasSuffix(p, ".gif")) return "";
  return url.p;
}

std::string caption(const GumboNode* n) {
  std::vector<const GumboNode*> stack{n};
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (!isElement(c)) continue;
    if (c->v.element.tag == GUMBO_TAG_FIGCAPTION) {
      std::string text = nodeText(c);
      if (!text.empty()) {
        if (base::RuneCount(text) <= kCaptionRunes) return text;
        size_t i = 0;
        // Stepping by runes keeps the cut from splitting a UTF-8 sequence; 300 runes become 260
        // and the ellipsis.
        for (size_t k = 0; k < kCaptionRunes; k++) base::DecodeRune(text, i);
        return text.substr(0, i) + "…";
      }
    }
    pushChildren(stack, c);
  }
  return "";
}

std::string ogImage(const GumboNode* document) {
  std::vector<const GumboNode*> stack{document};
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    // The walk starts at the document node, which isElement would turn away.
    if (!hasChildren(c)) continue;
    if (is(c, GUMBO_TAG_META)) {
      std::string content = attr(c, "content");
      if (!content.empty()) {
        std::string prop = attr(c, "property");
        if (prop == "og:image" || prop == "og:image:url" || attr(c, "name") == "twitter:image")
          return content;
      }
    }
    pushChildren(stack, c);
  }
  return "";
}

}  // namespace article
