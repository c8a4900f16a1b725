// The news sources: the list read from "sources.txt" (or the built-in one), fetching every source
// at once, keyword filtering, and the one GET routine used for feeds and pages alike.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "feeds/parse.h"
#include "net/net.h"

namespace feeds {

// Source is one configured news site.
struct Source {
  std::string Name;                 // becomes every item's Source; keys the failure table
  std::string URL;                  // a feed, or a page to discover a feed or headlines on
  std::vector<std::string> Filter;  // lower-case keywords; empty keeps every item
};

// builtinSources is the list used when "sources.txt" gives none.
const std::vector<Source>& builtinSources();

// LoadSources reads the source list at path; an unreadable file or one without a usable line
// gives the built-in list.
std::vector<Source> LoadSources(const std::string& path);

// Site is a source as the list of sites shows it: on, or switched off by a line "# off: " and
// its source line.
struct Site {
  Source Src;
  bool On = true;
  bool Builtin = false;  // from the built-in list, which no line of the file holds
};

// Sites lists the sources of a source file's text (none: there is no file), in file order and
// those switched off included; the built-in sources (on) come first when no line is on, as
// LoadSources then reads them.
std::vector<Site> Sites(const std::optional<std::string>& text);

// SwitchSite is the text with site i of Sites(text) switched off (its line commented as
// "# off: " and the line) or back on (the line as it was); every other byte stays. A built-in
// list is written out first, so that switching one site leaves the others as they were. It
// fails for a site that is not there and for the last site on, whose loss would bring the
// built-in list back unasked.
base::Result<std::string> SwitchSite(const std::optional<std::string>& text, size_t i);

// Report is what one source's fetch got, for telling the user.
struct Report {
  std::string Name, URL;
  size_t Kept = 0;                 // items that passed the keywords
  std::optional<base::Error> Err;  // the failure, if it failed
  std::string Feed;                // the feed found on the page at URL, if one was
  bool Headlines = false;          // read from the page's headlines: it has no feed
};

// Fetched is what a refresh gathered: the items of every source that succeeded, each source's
// items together and in their own order, the error of every source that failed, and a report of
// every source in configuration order.
struct Fetched {
  std::vector<Item> Items;
  std::map<std::string, base::Error> Failures;  // by source name
  std::vector<Report> Reports;
};

// Progress is told, from any task but one at a time and in order, how many sources of how many
// have finished.
using Progress = std::function<void(size_t done, size_t total)>;

// FetchAll fetches every source in its own task and returns when all have finished.
Fetched FetchAll(const base::Context& ctx, const net::Client& client,
                 const std::vector<Source>& sources, const Progress& progress = nullptr);

// FetchOne returns one source's items that pass its keywords.
base::Result<std::vector<Item>> FetchOne(const base::Context& ctx, const net::Client& client,
                                         const Source& source);

// matches reports whether any keyword occurs in the item's title, summary, tags or link.
bool matches(const Item& item, const std::vector<std::string>& filter);

// Body is a fetched body with the address it finally came from, after redirects.
struct Body {
  std::string Data;
  std::string URL;
};

// maxBody bounds every feed and page body; the rest is cut silently.
inline constexpr size_t maxBody = 8 << 20;

// get fetches a feed or page.
base::Result<Body> get(const base::Context& ctx, const net::Client& client, std::string_view url);

}  // namespace feeds
