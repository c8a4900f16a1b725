#include "feeds/discover.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/utf8.h"
#include "feeds/sources.h"

namespace feeds {
namespace {

constexpr size_t kSniffBytes = 2048;
constexpr size_t kMaxCandidates = 10;
constexpr size_t kMinHeadlines = 3;
constexpr size_t kMaxHeadlines = 20;
constexpr size_t kMinPath = 12;
constexpr size_t kMinTitle = 28;
constexpr size_t kMaxTitle = 200;
constexpr size_t kMinWords = 4;

// Elements whose subtrees hold no headlines.
constexpr GumboTag skipHeadline[] = {GUMBO_TAG_NAV,    GUMBO_TAG_FOOTER, GUMBO_TAG_ASIDE,
                                     GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,  GUMBO_TAG_NOSCRIPT,
                                     GUMBO_TAG_FORM,   GUMBO_TAG_SVG};

// Paths of listings, accounts and site furniture rather than articles.
constexpr std::string_view skipPaths[] = {
    "/tag/",  "/tags/",  "/category/", "/categories/", "/author/",   "/page/",
    "/login", "/signup", "/register",  "/about",       "/contact",   "/privacy",
    "/terms", "/search", "/account",   "/cart",        "/subscribe", "/advertis"};

const GumboVector* childrenOf(const GumboNode* n) {
  switch (n->type) {
    case GUMBO_NODE_DOCUMENT:
      return &n->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &n->v.element.children;
    default:
      return nullptr;
  }
}

bool isElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

// walk visits the tree in document order without recursion (pages may nest deeply); visit
// returns false to pass over a node's subtree.
template <typename Visit>
void walk(const GumboNode* root, Visit visit) {
  std::vector<const GumboNode*> stack{root};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (!visit(n)) continue;
    if (const GumboVector* kids = childrenOf(n)) {
      for (unsigned i = kids->length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(kids->data[i - 1]));
      }
    }
  }
}

std::string attr(const GumboNode* n, const char* name) {
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  return a ? a->value : "";
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != s.npos; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// unescapePath decodes percent escapes, so that path rules see the path's own bytes; a broken
// escape stays as written.
std::string unescapePath(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%' && i + 2 < p.size() && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
      i += 2;
    } else {
      out += p[i];
    }
  }
  return out;
}

std::string collapse(std::string_view s) {
  std::string out;
  for (const auto& w : base::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

std::optional<std::string> DiscoveryCache::Get(const std::string& address) const {
  std::lock_guard lk(mu_);
  auto it = m_.find(address);
  if (it == m_.end()) return std::nullopt;
  return it->second;
}

void DiscoveryCache::Set(const std::string& address, std::string feed) {
  std::lock_guard lk(mu_);
  m_[address] = std::move(feed);
}

void DiscoveryCache::Clear() {
  std::lock_guard lk(mu_);
  m_.clear();
}

DiscoveryCache& discoveryCache() {
  static DiscoveryCache cache;
  return cache;
}

base::Result<Document> parseHTML(std::string_view body) {
  auto doc = base::ParseHTML(body);
  if (!doc) return base::Fail("html: cannot parse the page");
  return doc;
}

bool isFeed(std::string_view body) {
  std::string head = asciiLower(body.substr(0, kSniffBytes));
  if (contains(head, "<html") || contains(head, "<!doctype html")) return false;
  return contains(head, "<rss") || contains(head, "<feed") || contains(head, "<rdf:rdf");
}

std::vector<Item> tryFeed(const base::Context& ctx, const net::Client& client,
                          const std::string& address, const std::string& name) {
  auto body = get(ctx, client, address);
  if (!body || !isFeed(body->Data)) return {};
  auto items = Parse(body->Data, name);
  if (!items) return {};
  return std::move(*items);
}

std::vector<std::string> advertised(const GumboNode* page, const std::string& base) {
  std::vector<std::string> out;
  walk(page, [&](const GumboNode* n) {
    if (!isElement(n) || n->v.element.tag != GUMBO_TAG_LINK) return true;
    std::string type = base::ToLower(attr(n, "type"));
    if (!contains(type, "rss") && !contains(type, "atom")) return true;
    std::string href = attr(n, "href");
    std::string_view trimmed = base::TrimSpace(href);
    if (trimmed.empty()) return true;
    if (contains(base::ToLower(href + attr(n, "title")), "comment")) return true;
    if (auto u = net::Resolve(base, trimmed)) out.push_back(std::move(*u));
    return true;
  });
  return out;
}

std::vector<Item> Headlines(const GumboNode* page, const std::string& base,
                            const std::string& name) {
  std::vector<Item> out;
  std::unordered_set<std::string> taken;
  const std::string siteHost = host(base);
  walk(page, [&](const GumboNode* n) {
    if (!isElement(n)) return true;
    GumboTag tag = n->v.element.tag;
    if (std::find(std::begin(skipHeadline), std::end(skipHeadline), tag) !=
        std::end(skipHeadline)) {
      return false;
    }
    if (tag != GUMBO_TAG_A || out.size() >= kMaxHeadlines) return true;
    std::string text = collapse(nodeText(n));
    std::string href = attr(n, "href");
    auto resolved = net::Resolve(base, base::TrimSpace(href));
    if (!resolved) return false;
    auto u = net::Parse(*resolved);
    if (!u || !base::HasPrefix(u->Scheme, "http") || host(*resolved) != siteHost) return false;
    std::string link = net::WithoutFragment(*resolved);
    std::string path = unescapePath(u->Path);
    if (path.size() < kMinPath) return false;
    size_t chars = base::RuneCount(text);
    if (chars < kMinTitle || chars > kMaxTitle || base::Fields(text).size() < kMinWords) {
      return false;
    }
    std::string lowered = base::ToLower(path) + "/";
    for (auto p : skipPaths) {
      if (contains(lowered, p)) return false;
    }
    std::string title = Clean(text);
    if (title.empty() || !taken.insert(link).second) return false;
    Item it;
    it.Source = name;
    it.Title = std::move(title);
    it.Link = std::move(link);
    out.push_back(std::move(it));
    return false;
  });
  return out;
}

std::string nodeText(const GumboNode* element) {
  std::string out;
  walk(element, [&](const GumboNode* n) {
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        out += n->v.text.text;
        out += ' ';
        return false;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        return n->v.element.tag != GUMBO_TAG_SCRIPT && n->v.element.tag != GUMBO_TAG_STYLE;
      default:
        return true;
    }
  });
  return out;
}

std::string host(std::string_view url) {
  std::string h = base::ToLower(net::Host(url));
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (base::HasPrefix(h, "www.")) h.erase(0, 4);
  return h;
}

base::Result<std::vector<Item>> resolve(const base::Context& ctx, const net::Client& client,
                                        const std::string& name, const std::string& address) {
  DiscoveryCache& cache = discoveryCache();
  if (auto feed = cache.Get(address); feed && !feed->empty()) {
    auto items = tryFeed(ctx, client, *feed, name);
    if (!items.empty()) return items;
  }
  auto body = get(ctx, client, address);
  if (!body) return body.error();
  if (isFeed(body->Data)) return Parse(body->Data, name);
  auto doc = parseHTML(body->Data);
  if (!doc) return doc.error();
  const GumboNode* page = (*doc)->document;
  const std::string& base = body->URL;

  auto known = cache.Get(address);
  if (!(known && known->empty())) {
    std::vector<std::string> candidates = advertised(page, base);
    for (auto p : feedPaths) {
      if (auto u = net::Resolve(base, p)) candidates.push_back(std::move(*u));
      if (auto u = net::Resolve(base, "/" + std::string(p))) candidates.push_back(std::move(*u));
    }
    std::unordered_set<std::string> tried;
    for (const auto& c : candidates) {
      if (tried.count(c)) continue;
      if (tried.size() >= kMaxCandidates) break;
      tried.insert(c);
      auto items = tryFeed(ctx, client, c, name);
      if (!items.empty()) {
        cache.Set(address, c);
        return items;
      }
    }
    // A run cut short proves nothing about the site.
    if (!ctx.Done()) cache.Set(address, "");
  }

  auto items = Headlines(page, base, name);
  if (items.size() < kMinHeadlines) return base::Fail("no feed and no headlines found on the page");
  return items;
}

}  // namespace feeds
