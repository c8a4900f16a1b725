// The release service's client: one refresh of the release list (the newest days plus a search
// for every followed series), series records and covers, and the watch list file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "base/result.h"
#include "base/time.h"
#include "net/net.h"
#include "releases/release.h"

namespace releases {

// The public API, version 1, used when Client.Base is empty.
inline constexpr std::string_view DefaultBase = "https://api.mangaupdates.com/v1";

// Only this many watch titles are searched for and mark releases as watched.
inline constexpr size_t MaxWatch = 25;

// Series is the details of one series, for its page.
struct Series {
  std::string Title;                     // cleaned
  std::vector<std::string> Description;  // paragraphs, cleaned, none empty
  std::string Image;                     // cover: full size, else thumbnail, else empty
  std::string Type;                      // as the service names it ("Manga", "Manhwa")
  std::string Year;
  std::string Status;  // cleaned
  bool Licensed = false;
  std::vector<std::string> Genres;
  std::vector<std::string> Authors;   // authors and artists, cleaned, each once
  std::vector<std::string> Original;  // publishers other than English ones: "Name (notes)"
  std::vector<std::string> English;   // English-language publishers, same form

  bool operator==(const Series&) const = default;
};

struct Client {
  net::Client HTTP;
  std::string Base;  // empty: DefaultBase
  std::string UserAgent;
  // Now is the present time for the age of watched releases; empty: the clock.
  std::function<base::Time()> Now;

  // do_ sends method to Base + path with the JSON encoding of body, when given, and reads at
  // most limit bytes of the answer. Any status but 200 fails with "HTTP %d".
  base::Result<net::Response> do_(const base::Context& ctx, std::string_view method,
                                  std::string_view path, const std::optional<base::Json>& body,
                                  size_t limit) const;
  // list is do_ and Parse of at most 4 MiB of the answer.
  base::Result<std::vector<Release>> list(const base::Context& ctx, std::string_view method,
                                          std::string_view path,
                                          const std::optional<base::Json>& body) const;
  // Fetch is one refresh: the three newest day pages and a search for each of the first 25
  // watch titles, all at once. Releases are listed once each, watched ones first (and only
  // those of the last 21 days), then newest first, at most limit of them. Fails only when every
  // request failed, with the first error.
  base::Result<std::vector<Release>> Fetch(const base::Context& ctx,
                                           const std::vector<std::string>& watch,
                                           size_t limit) const;
  // Series reads the record of the series with that id; "no such series" when there is none or
  // the id is not a series id.
  base::Result<releases::Series> Series(const base::Context& ctx, std::string_view id) const;
  // Cover is the address of the series' cover picture; empty on any failure.
  std::string Cover(const base::Context& ctx, std::string_view id) const;
};

// Before is the order of a refresh's list: watched releases first, then the newest, then by
// title.
bool Before(const Release& a, const Release& b);

// Parse reads one release list document. Records without a title are skipped.
base::Result<std::vector<Release>> Parse(std::string_view input);
// ParseSeries reads one series document; "no such series" when it has no title.
base::Result<Series> ParseSeries(std::string_view input);

// Watching tells whether a series title begins, letters and digits compared without case, with
// one of the watch titles.
bool Watching(std::string_view title, const std::vector<std::string>& watch);
// LoadWatch reads the watch list file; a missing file is an empty list.
std::vector<std::string> LoadWatch(const std::string& path);
// Follow is the watch list file's text with title added as its last line; the text unchanged
// when the title has nothing to match by.
std::string Follow(std::string_view text, std::string_view title);
// Unfollow is the text without each line that makes title watched. Both keep every other byte
// of the file as it was.
std::string Unfollow(std::string_view text, std::string_view title);

// The steps inside, exposed for tests.

// scalar is a JSON value as text: a string decoded and trimmed, a number or boolean exactly as
// written, null (or nothing) empty.
std::string scalar(std::string_view raw);
// norm is the matching key of a title: its letters and digits, lower-cased.
std::string norm(std::string_view text);
// collapse makes the releases of one chapter of one series (same series id, volume and
// chapter) one row: the first of them, with every group once, in order, and the newest date.
// Releases without a series id or a chapter stay as they are.
std::vector<Release> collapse(std::vector<Release> rels);
// followLine is a title as a line of the watch list file: one line, not a comment, at most 1 KiB;
// it matches the title still, as its key is a prefix of the title's.
std::string followLine(std::string_view title);
// plain is text without markup, character references decoded, white space collapsed.
std::string plain(std::string_view text);

}  // namespace releases
