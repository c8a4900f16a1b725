/*
 * Fetches a source's address and takes its items from the first route that yields some: the feed
 * remembered for it, the address itself when it serves a feed, a feed found through the page, and
 * last the page's own links. resolve drives these steps; an empty list from tryFeed sends it on to
 * the next one. advertised and Headlines read the same parsed tree through walk, whose visitor
 * decides by its return value whether to descend. The state shared between calls is one locked
 * cache, in which a missing entry means not yet searched and an empty one means searched in vain.
 */
#include "feeds/discover.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "base/utf8.h"
#include "feeds/raw.h"
#include "feeds/sources.h"

namespace feeds {
namespace {

constexpr size_t kSniffBytes = 2048;
// Bounds the distinct feed addresses tried for one page, and with them the requests a search can
// cost.
constexpr size_t kMaxCandidates = 10;
constexpr size_t kMinHeadlines = 3;
constexpr size_t kMaxHeadlines = 20;
// Counted in bytes after percent escapes are decoded: "/world/asia" has 11 and is dropped,
// "/2024/05/foo" has 12 and passes.
constexpr size_t kMinPath = 12;
constexpr size_t kMinTitle = 28;
constexpr size_t kMaxTitle = 200;
constexpr size_t kMinWords = 4;
// A headline shorter than kMinTitle (a short series title with its category) passes on words
// alone: this many that hold a letter or digit.
constexpr size_t kMinShortWords = 3;

// Elements whose subtrees hold no headlines.
constexpr GumboTag skipHeadline[] = {GUMBO_TAG_NAV,    GUMBO_TAG_FOOTER, GUMBO_TAG_ASIDE,
                                     GUMBO_TAG_SCRIPT, GUMBO_TAG_STYLE,  GUMBO_TAG_NOSCRIPT,
                                     GUMBO_TAG_FORM,   GUMBO_TAG_SVG};

// Paths of listings, accounts and site furniture rather than articles.
constexpr std::string_view skipPaths[] = {
    "/tag/", "/tags/", "/category/", "/categories/", "/author/", "/page/", "/login", "/signup",
    "/register", "/about", "/contact", "/privacy", "/terms", "/search", "/account", "/cart",
    "/subscribe", "/advertis",
    // Donation and subscription banners.
    "/subscription", "/donate", "/donation", "/membership", "/support-us", "/contribute"};

// Gumbo keeps the children of documents and elements in different union members, so the type must
// be tested first. Text and comment nodes have none and give null.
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
      // Children go on the stack last to first, so that the first child is popped next and
      // document order holds.
      for (unsigned i = kids->length; i > 0; --i) {
        stack.push_back(static_cast<const GumboNode*>(kids->data[i - 1]));
      }
    }
  }
}

// Call this on elements only, since it reads the element member of the node's union. A missing
// attribute and an empty one both give "".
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
    // Each escape is decoded once and its output is not read again, so "%2570" becomes "%70" and
    // stays so. "%74" gives 7 * 16 + 4 = 116, a "t", which lets "/%74ag/" match the "/tag/" rule.
    if (p[i] == '%' && i + 2 < p.size() && hexValue(p[i + 1]) >= 0 && hexValue(p[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(p[i + 1]) * 16 + hexValue(p[i + 2]));
      i += 2;
    } else {
      out += p[i];
    }
  }
  return out;
}

// Joins the words with single spaces, so that line breaks and indentation in the markup do not
// count towards a title's length. Blank text gives an empty string.
std::string collapse(std::string_view s) {
  std::string out;
  for (const auto& w : base::Fields(s)) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

bool isHeading(GumboTag t) {
  return t == GUMBO_TAG_H1 || t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4 ||
         t == GUMBO_TAG_H5 || t == GUMBO_TAG_H6;
}

// headingText is the text of the first heading inside a link that wraps a whole card, or empty.
std::string headingText(const GumboNode* link) {
  std::string out;
  walk(link, [&](const GumboNode* n) {
    // Once a heading has given text, the nodes left on the stack are popped without descending. A
    // heading without text, such as one around an image, leaves out empty and the search goes on.
    if (!out.empty() || !isElement(n)) return false;
    GumboTag tag = n->v.element.tag;
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) return false;
    if (!isHeading(tag)) return true;
    out = collapse(nodeText(n));
    return false;
  });
  return out;
}

// wordsWithText counts the words that hold a letter or digit, so that arrows and bullets in
// link furniture ("Continue reading →") do not count.
size_t wordsWithText(std::string_view text) {
  size_t n = 0;
  for (const auto& w : base::Fields(text)) {
    std::string_view word = w;
    for (size_t i = 0; i < word.size();) {
      char32_t r = base::DecodeRune(word, i);
      if (base::IsLetter(r) || base::IsDigit(r)) {
        n++;
        break;
      }
    }
  }
  return n;
}

// headlineText tells whether a link text reads as a headline: 28 to 200 characters of at least
// four words, or a shorter text of at least three real words.
bool headlineText(std::string_view text) {
  size_t chars = base::RuneCount(text);
  if (chars > kMaxTitle) return false;
  // "Continue reading →" has 18 characters and two words with text, so it fails here, though it
  // splits into three fields.
  if (chars < kMinTitle) return wordsWithText(text) >= kMinShortWords;
  return base::Fields(text).size() >= kMinWords;
}

}  // namespace

std::optional<std::string> DiscoveryCache::Get(const std::string& address) const {
  std::lock_guard lk(mu_);
  auto it = m_.find(address);
  // An absent entry must stay distinct from a stored "": resolve searches for a feed on the first
  // and skips the search on the second.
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
  // Lowering the case lets "<RSS" match as well. A body shorter than the limit is taken whole.
  std::string head = asciiLower(body.substr(0, kSniffBytes));
  // This test comes first, so an HTML mark within the sniffed bytes outweighs a feed mark there.
  if (contains(head, "<html") || contains(head, "<!doctype html")) return false;
  // A lone Atom entry is a feed of one.
  return contains(head, "<rss") || contains(head, "<feed") || contains(head, "<rdf:rdf") ||
         contains(head, "<entry");
}

// A feed that parses but holds no items looks the same to the caller as a failed fetch, so resolve
// moves on to its next candidate in both cases.
std::vector<Item> tryFeed(const base::Context& ctx, const net::Client& client,
                          const std::string& address, const std::string& name) {
  auto body = get(ctx, client, address);
  if (!body || !isFeed(body->Data)) return {};
  auto items = Parse(body->Data, name, body->URL);
  if (!items) return {};
  return std::move(*items);
}

std::vector<std::string> advertised(const GumboNode* page, const std::string& base) {
  std::vector<std::string> out;
  walk(page, [&](const GumboNode* n) {
    if (!isElement(n) || n->v.element.tag != GUMBO_TAG_LINK) return true;
    std::string type = base::ToLower(attr(n, "type"));
    // The type alone decides, and rel is not consulted: "application/rss+xml" passes through its
    // "rss".
    if (!contains(type, "rss") && !contains(type, "atom")) return true;
    std::string href = attr(n, "href");
    // trimmed is a view into href, so href has to stay alive and unchanged until Resolve has run.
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
    // At the limit the walk still runs to its end but adds nothing more.
    if (tag != GUMBO_TAG_A || out.size() >= kMaxHeadlines) return true;
    std::string text = collapse(nodeText(n));
    // A link around a whole card (heading and blurb) is titled by its heading.
    if (base::RuneCount(text) > kMaxTitle) {
      // A long link without a heading keeps its full text, which headlineText then rejects as over
      // the limit.
      if (std::string heading = headingText(n); !heading.empty()) text = std::move(heading);
    }
    std::string href = attr(n, "href");
    auto resolved = net::Resolve(base, base::TrimSpace(href));
    if (!resolved) return false;
    auto u = net::Parse(*resolved);
    if (!u || !base::HasPrefix(u->Scheme, "http") || host(*resolved) != siteHost) return false;
    // Dropping the fragment makes links to different sections of one article count as duplicates
    // in taken.
    std::string link = net::WithoutFragment(*resolved);
    std::string path = unescapePath(u->Path);
    if (path.size() < kMinPath) return false;
    if (!headlineText(text)) return false;
    // The added slash lets a rule that ends in one match the last segment: "/news/category" is
    // tested as "/news/category/" and is dropped.
    std::string lowered = base::ToLower(path) + "/";
    for (auto p : skipPaths) {
      if (contains(lowered, p)) return false;
    }
    std::string title = Clean(text);
    // A link is marked as taken only after passing the other tests. An image link without text
    // therefore does not block a later text link to the same article.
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
  // Elements other than inline ones part the words around them; the second visit of a node marks
  // leaving it.
  std::vector<std::pair<const GumboNode*, bool>> stack{{element, false}};
  while (!stack.empty()) {
    auto [n, leaving] = stack.back();
    stack.pop_back();
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        out += n->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        GumboTag tag = n->v.element.tag;
        if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE) break;
        // The starting element adds no spaces of its own. Unknown elements share one tag that
        // carries no name to look up, so they count as separating.
        bool separates = n != element && (tag == GUMBO_TAG_UNKNOWN ||
                                          !inlineElement(gumbo_normalized_tagname(tag)));
        if (separates) out += ' ';
        // The second visit must end here; pushing the children again would repeat them without
        // end.
        if (leaving) break;
        // Pushed before the children, so it is popped after them. Two block elements holding "One"
        // and "Two" give " One  Two ", which collapse turns into "One Two".
        if (separates) stack.push_back({n, true});
        const GumboVector& kids = n->v.element.children;
        for (unsigned i = kids.length; i > 0; --i) {
          stack.push_back({static_cast<const GumboNode*>(kids.data[i - 1]), false});
        }
        break;
      }
      default:
        break;
    }
  }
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
  // If the remembered feed yields nothing now, the address is fetched and searched afresh, and the
  // entry is overwritten by what that search finds.
  if (auto feed = cache.Get(address); feed && !feed->empty()) {
    auto items = tryFeed(ctx, client, *feed, name);
    if (!items.empty()) return items;
  }
  auto body = get(ctx, client, address);
  if (!body) return body.error();
  // Parse's result is returned as it is, so an error in the address's own feed reaches the caller
  // and does not lead to a page search.
  if (isFeed(body->Data)) return Parse(body->Data, name, body->URL);
  auto doc = parseHTML(body->Data);
  if (!doc) return doc.error();
  // page points into the tree that doc holds, so doc must outlive each use of it.
  const GumboNode* page = (*doc)->document;
  const std::string& base = body->URL;

  auto known = cache.Get(address);
  if (!(known && known->empty())) {
    std::vector<std::string> candidates = advertised(page, base);
    for (auto p : feedPaths) {
      if (auto u = net::Resolve(base, p)) candidates.push_back(std::move(*u));
      // The leading slash resolves against the site's root. For a page at the root both forms give
      // the same address, and tried drops the second.
      if (auto u = net::Resolve(base, "/" + std::string(p))) candidates.push_back(std::move(*u));
    }
    std::unordered_set<std::string> tried;
    for (const auto& c : candidates) {
      if (tried.count(c)) continue;
      // Repeats do not count towards the limit. Announced feeds come first in the list, so the
      // customary paths are the ones cut off.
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
  // One or two matching links count as a failure, not as a short list.
  if (items.size() < kMinHeadlines) return base::Fail("no feed and no headlines found on the page");
  return items;
}

}  // namespace feeds
