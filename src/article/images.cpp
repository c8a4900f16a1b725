#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <vector>

#include "article/html.h"
#include "article/internal.h"
#include "base/utf8.h"

namespace article {

namespace {

constexpr size_t kCaptionRunes = 260;

// Attributes that hold a picture's address, in the order the page shows them: a lazy loader's
// script copies its "data-" attribute over the plain one, and a browser takes a source set over a
// single address.
constexpr const char* kSetAttributes[] = {"data-srcset", "data-lazy-srcset", "srcset"};
constexpr const char* kAddressAttributes[] = {"data-src", "data-lazy-src", "data-original", "src"};

// Words of picture file names that lazy loaders and layouts use for the stand-in shown before the
// real picture arrives; "loading" and "loader" only as the name's last word ("nn-loading.png").
constexpr std::string_view kPlaceholderWords[] = {
    "placeholder", "blank", "spacer", "1x1", "lazyload", "preloader", "transparent",
};

// A "source" without a type is accepted. Another type, such as image/avif, is passed over, so the
// walk goes on to a later "source" or the "img".
bool countingSource(const GumboNode* n) {
  std::string type = attr(n, "type");
  return type.empty() || type == "image/jpeg" || type == "image/png" || type == "image/webp";
}

// forNarrowScreens reports a source whose media query names a largest screen width in pixels
// narrower than the picture is shown: a picture for telephones.
bool forNarrowScreens(const GumboNode* n) {
  std::string media = base::ToLower(attr(n, "media"));
  size_t at = media.find("max-width");
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(media).substr(at + 9);
  size_t digits = rest.find_first_of("0123456789");
  if (digits == std::string_view::npos ||
      rest.substr(0, digits).find_first_not_of(" :") != std::string_view::npos)
    return false;
  rest.remove_prefix(digits);
  int64_t w = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), w);
  if (ec != std::errc()) return false;
  rest.remove_prefix(size_t(end - rest.data()));
  return base::HasPrefix(rest, "px") && w < kShownWidth;
}

// pictureAt is the address of the picture an img or source element shows, placeholders passed
// over; empty when it has none.
std::string pictureAt(const GumboNode* n, std::string_view base) {
  for (const char* name : kSetAttributes) {
    std::string u = fromSrcset(attr(n, name));
    if (placeholder(u)) continue;
    if (u = resolve(base, u); !u.empty()) return u;
  }
  for (const char* name : kAddressAttributes) {
    std::string u = attr(n, name);
    if (placeholder(u)) continue;
    if (u = resolve(base, u); !u.empty()) return u;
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

// spacer reports an img the page draws at most one pixel wide or high: a spacer or a counter's
// tracking pixel, whatever address it holds. "1px" reads as 1, as browsers read it.
bool spacer(const GumboNode* n) {
  for (const char* name : {"width", "height"}) {
    std::string v = attr(n, name);
    std::string_view num = v;
    if (base::HasSuffix(num, "px")) num.remove_suffix(2);
    int64_t size = 0;
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), size);
    if (!num.empty() && ec == std::errc() && end == num.data() + num.size() && size <= 1)
      return true;
  }
  return false;
}

// beside is the element next to n among its siblings (after it, or before it), passing over
// white space and comments; null when there is none or text comes first.
const GumboNode* beside(const GumboNode* n, bool after) {
  const GumboNode* parent = n->parent;
  if (!parent || !hasChildren(parent)) return nullptr;
  const GumboVector& c = children(parent);
  for (size_t i = n->index_within_parent; after ? i + 1 < c.length : i > 0;) {
    i = after ? i + 1 : i - 1;
    auto s = static_cast<const GumboNode*>(c.data[i]);
    if (s->type == GUMBO_NODE_WHITESPACE || s->type == GUMBO_NODE_COMMENT) continue;
    return isElement(s) ? s : nullptr;
  }
  return nullptr;
}

struct CurlString {
  char* p = nullptr;
  ~CurlString() { curl_free(p); }
};

}  // namespace

std::string findImg(const GumboNode* n, std::string_view base) {
  // What a "noscript" holds is read only when nothing outside one gives a picture: it repeats the
  // picture a script would load, for browsers that run none.
  std::vector<const GumboNode*> stack{n}, later;
  for (size_t next = 0;;) {
    if (stack.empty()) {
      if (next == later.size()) return "";
      pushChildren(stack, later[next++]);
      continue;
    }
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (!isElement(c)) continue;
    GumboTag t = c->v.element.tag;
    if ((t == GUMBO_TAG_IMG && !spacer(c)) ||
        (t == GUMBO_TAG_SOURCE && countingSource(c) && !forNarrowScreens(c))) {
      std::string u = pictureAt(c, base);
      if (!u.empty()) return u;
    }
    if (t == GUMBO_TAG_NOSCRIPT && c != n) {
      later.push_back(c);
      continue;
    }
    pushChildren(stack, c);
  }
}

const GumboNode* fallbackOf(const GumboNode* img) {
  const GumboNode* s = beside(img, true);
  return s && is(s, GUMBO_TAG_NOSCRIPT) ? s : nullptr;
}

bool noscriptPicture(const GumboNode* n) {
  if (!is(n, GUMBO_TAG_NOSCRIPT)) return false;
  if (const GumboNode* img = beside(n, false);
      img && is(img, GUMBO_TAG_IMG) && widthOf(img) >= kLeastImgWidth)
    return false;
  std::vector<const GumboNode*> stack;
  pushChildren(stack, n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (is(c, GUMBO_TAG_IMG) && widthOf(c) >= kLeastImgWidth) return true;
    // Not into a nested one, which is asked on its own: nested deep, each would be read again.
    if (isElement(c) && !is(c, GUMBO_TAG_NOSCRIPT)) pushChildren(stack, c);
  }
  return false;
}

std::vector<const GumboNode*> picturesIn(const GumboNode* block, bool hints) {
  std::vector<const GumboNode*> out, stack;
  pushChildren(stack, block);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (!isElement(c)) continue;
    if (isPicture(c) || (is(c, GUMBO_TAG_IMG) && widthOf(c) >= kLeastImgWidth) ||
        noscriptPicture(c)) {
      out.push_back(c);
      continue;
    }
    if (skipped(c) || roleOf(c, hints) == Role::Furniture) continue;
    pushChildren(stack, c);
  }
  return out;
}

std::string fromSrcset(std::string_view list) {
  std::string best;
  int64_t bestW = 0;
  bool have = false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  // Read as browsers read a source set: an address runs to white space, so that the commas in
  // addresses such as "c_fill,w_800/p.jpg" stay in them, and its descriptors run to a comma
  // outside parentheses.
  for (size_t i = 0; i < list.size();) {
    while (i < list.size() && (space(list[i]) || list[i] == ',')) i++;
    size_t at = i;
    while (i < list.size() && !space(list[i])) i++;
    std::string_view url = list.substr(at, i - at);
    std::vector<std::string> words;
    if (url.ends_with(',')) {
      while (url.ends_with(',')) url.remove_suffix(1);
    } else {
      size_t from = i;
      int depth = 0;
      for (; i < list.size() && (list[i] != ',' || depth > 0); i++)
        depth += list[i] == '(' ? 1 : list[i] == ')' && depth > 0 ? -1 : 0;
      words = base::Fields(list.substr(from, i - from));
    }
    if (url.empty() || base::HasPrefix(url, "data:")) continue;
    words.insert(words.begin(), std::string(url));
    int64_t w = candidateWidth(words);
    if (!have || (bestW < kShownWidth && w > bestW) ||
        (bestW >= kShownWidth && w >= kShownWidth && w < bestW)) {
      best = url;
      bestW = w;
      have = true;
    }
  }
  return best;
}

bool placeholder(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  std::string name = base::ToLower(address.substr(address.rfind('/') + 1));
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  std::vector<std::string_view> words;
  for (size_t i = 0; i < name.size();) {
    size_t j = i;
    while (j < name.size() &&
           ((name[j] >= 'a' && name[j] <= 'z') || (name[j] >= '0' && name[j] <= '9')))
      j++;
    if (j > i) words.push_back(std::string_view(name).substr(i, j - i));
    i = j + 1;
  }
  for (std::string_view w : words)
    for (std::string_view p : kPlaceholderWords)
      if (w == p) return true;
  return !words.empty() && (words.back() == "loading" || words.back() == "loader");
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
