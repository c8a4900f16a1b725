// Turning any source address into items: a feed is parsed; a page is searched for a feed (the
// ones it announces, then customary feed paths) and, failing that, its headline links are read.
// What was found is remembered for the rest of the run.
#pragma once

#include <gumbo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/html.h"
#include "base/result.h"
#include "feeds/parse.h"
#include "net/net.h"

namespace feeds {

// DiscoveryCache maps a configured address to the feed found for it, or to "" when the site has
// no feed and its headlines are read. Safe for concurrent use.
class DiscoveryCache {
 public:
  std::optional<std::string> Get(const std::string& address) const;
  void Set(const std::string& address, std::string feed);
  void Clear();

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> m_;
};

// discoveryCache is the process's one cache; it starts empty and is never saved.
DiscoveryCache& discoveryCache();

// Customary feed paths, tried beside the page and at the site's root.
inline constexpr std::string_view feedPaths[] = {"feed/", "rss.xml",  "feed.xml",
                                                 "rss",   "atom.xml", "index.xml"};

// Document is a parsed HTML5 document, its markup bounded first.
using Document = base::HTMLDoc;
base::Result<Document> parseHTML(std::string_view body);

// resolve returns the items of a source's address, whether it is a feed or a page.
base::Result<std::vector<Item>> resolve(const base::Context& ctx, const net::Client& client,
                                        const std::string& name, const std::string& address);

// isFeed tells a feed from a page by the first 2048 bytes of a body.
bool isFeed(std::string_view body);

// tryFeed returns the items of a candidate feed, or none on any failure.
std::vector<Item> tryFeed(const base::Context& ctx, const net::Client& client,
                          const std::string& address, const std::string& name);

// advertised returns the feeds a page announces with link elements, resolved against base, in
// document order; comment feeds are left out.
std::vector<std::string> advertised(const GumboNode* page, const std::string& base);

// Headlines returns up to 20 items made from the page's links to articles on its own site.
std::vector<Item> Headlines(const GumboNode* page, const std::string& base,
                            const std::string& name);

// nodeText is the text of an element's subtree, scripts and styles left out; inline elements join
// the text around them, other elements separate it with a space.
std::string nodeText(const GumboNode* element);

// host is the comparison form of an address's host: no port, lower case, no leading "www.".
std::string host(std::string_view url);

}  // namespace feeds
