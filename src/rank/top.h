// Ranking: clustering the items of all sources into stories and picking the brief.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/time.h"
#include "feeds/parse.h"
#include "rank/story.h"

namespace rank {

// Top clusters items that report the same news into stories, scores them by how many sources carry
// them and how fresh they are, and returns at most limit of them in display order, so picked that
// one prolific source cannot fill the brief. order holds the configured source names, preferred
// first; items older than maxAge are left out.
std::vector<Story> Top(const std::vector<feeds::Item>& items, const std::vector<std::string>& order,
                       base::Time now, base::Duration maxAge, int limit);

// The clustering steps, exposed for the package's tests.

// tokens returns the significant words of a text, lower-case, plurals folded, stop words left out,
// as a sorted set.
std::vector<std::string> tokens(std::string_view text);

// Vocab numbers the words met so far, so that word sets compare as sorted integers.
using Vocab = std::unordered_map<std::string, uint32_t>;

// doc is one candidate item with the word sets of its title and of its title and summary.
struct doc {
  feeds::Item it;
  std::vector<uint32_t> title;  // sorted word numbers
  std::vector<uint32_t> all;
  // A 256-bit summary of all (bit: word number mod 256), to rule most pairs out cheaply.
  std::array<uint64_t, 4> allBits{};
};

doc makeDoc(feeds::Item it, Vocab& vocab);

// same reports whether two candidates report the same news.
bool same(const doc& a, const doc& b);

// The clustering of candidates into stories: every candidate joins every other one it is the same
// story as, transitively. Both return, for each candidate, the least index of its cluster.
// clusterPairs compares every pair; clusterWords finds each candidate's partners through an index
// of words and gives the same clusters in far less time.
std::vector<size_t> clusterPairs(const std::vector<doc>& docs);
std::vector<size_t> clusterWords(const std::vector<doc>& docs);

// topOf is Top with the clustering given, so that the two can be compared.
std::vector<Story> topOf(const std::vector<feeds::Item>& items,
                         const std::vector<std::string>& order, base::Time now,
                         base::Duration maxAge, int limit,
                         std::vector<size_t> (*cluster)(const std::vector<doc>&));

}  // namespace rank
