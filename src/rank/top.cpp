/*
 * Groups news items into stories and picks the brief from them. topOf drops old items and repeated
 * links, turns the rest into docs and passes these to a clustering function, which labels each doc
 * with its cluster. storyOf merges each cluster into one scored Story, and a greedy loop then
 * picks up to limit of them. Both clustering functions join docs in a union-find forest and rest
 * on covers. Word numbers compare only between docs made with the same Vocab, so topOf uses one
 * for the whole run.
 */
#include "rank/top.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>

namespace rank {

namespace {

// A source is worth 10 points and freshness at most 6, so a story with two sources (20 or more)
// outranks one with a single source (16 at most) whatever their ages.
constexpr double kPerRef = 10;
constexpr double kFreshness = 6;
constexpr double kRepeatPenalty = 2.5;
constexpr size_t kLeastOverlap = 3;

std::vector<uint32_t> numbered(const std::vector<std::string>& words, Vocab& vocab) {
  std::vector<uint32_t> ids;
  ids.reserve(words.size());
  for (const std::string& w : words) {
    // The size is read before the insertion, so new words get 0, 1, 2 and so on, while a known
    // word keeps its number.
    auto [it, fresh] = vocab.try_emplace(w, uint32_t(vocab.size()));
    ids.push_back(it->second);
  }
  // The words came sorted by text, not by number; overlap and clusterWords need ascending numbers.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// overlap counts the members of x that are also in y; both are sorted.
size_t overlap(const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
  size_t n = 0;
  auto i = x.begin(), j = y.begin();
  while (i != x.end() && j != y.end()) {
    if (*i < *j) {
      ++i;
    } else if (*j < *i) {
      ++j;
    } else {
      n++;
      ++i;
      ++j;
    }
  }
  return n;
}

// True when at least three of a's title words, and at least half of them, occur in b's title or
// summary. A title of 7 words needs 4, as 2 * 3 is less than 7. The test is one-sided, which is
// why same tries both directions.
bool covers(const doc& a, const doc& b) {
  if (a.title.size() < kLeastOverlap) return false;
  // The bits can only overcount the overlap, so too few of them settle it.
  size_t bound = 0;
  for (uint32_t w : a.title) bound += (b.allBits[(w >> 6) & 3] >> (w & 63)) & 1;
  if (bound < kLeastOverlap || 2 * bound < a.title.size()) return false;
  size_t n = overlap(a.title, b.all);
  return n >= kLeastOverlap && 2 * n >= a.title.size();
}

double hours(base::Duration d) {
  return std::chrono::duration<double, std::ratio<3600>>(d).count();
}

size_t find(std::vector<size_t>& parent, size_t i) {
  size_t root = i;
  while (parent[root] != root) root = parent[root];
  // Points every node on the path straight at the root, which keeps later lookups short.
  while (parent[i] != root) {
    size_t next = parent[i];
    parent[i] = root;
    i = next;
  }
  return root;
}

// leastOf turns a union-find forest into each member's least index of its tree.
std::vector<size_t> leastOf(std::vector<size_t>& parent) {
  size_t n = parent.size();
  // The value n means "not set yet". As i ascends, the first member met of a tree is its least,
  // even where the root has a higher index.
  std::vector<size_t> least(n, n);
  for (size_t i = 0; i < n; i++) {
    size_t r = find(parent, i);
    if (least[r] == n) least[r] = i;
    least[i] = least[r];
  }
  return least;
}

Story storyOf(std::vector<const doc*>& cluster, const std::unordered_map<std::string, int>& pos,
              base::Time now, base::Duration maxAge) {
  auto position = [&pos](const doc* d) {
    auto it = pos.find(d->it.Source);
    return it == pos.end() ? 0 : it->second;
  };
  // The preferred source leads, then the newest report; remaining ties keep the order of the
  // input. The lead gives the title and source, and later members only fill an empty summary or
  // image.
  std::stable_sort(cluster.begin(), cluster.end(), [&](const doc* a, const doc* b) {
    int pa = position(a), pb = position(b);
    if (pa != pb) return pa < pb;
    return a->it.Published.After(b->it.Published);
  });
  const feeds::Item& lead = cluster.front()->it;
  Story s;
  s.Title = lead.Title;
  s.Summary = lead.Summary;
  s.Source = lead.Source;
  s.Published = lead.Published;
  for (const doc* d : cluster) {
    const feeds::Item& it = d->it;
    if (it.Published.After(s.Published)) s.Published = it.Published;
    if (s.Summary.empty()) s.Summary = it.Summary;
    if (s.Image.empty()) s.Image = it.Image;
    // One Ref per source: a second report from the same source adds nothing to the score.
    bool known = std::any_of(s.Refs.begin(), s.Refs.end(),
                             [&it](const Ref& r) { return r.Source == it.Source; });
    if (!known) s.Refs.push_back(Ref{it.Source, it.Link});
  }
  // Every kept item is at most maxAge old; a non-positive maxAge keeps only items dated now.
  double fresh = maxAge.count() > 0 ? 1 - hours(now.Sub(s.Published)) / hours(maxAge) : 1;
  // Two sources and a newest report 6 hours old under a maxAge of 24 hours give fresh 0.75 and a
  // score of 20 + 4.5 = 24.5.
  s.Score = kPerRef * double(s.Refs.size()) + kFreshness * fresh;
  return s;
}

}  // namespace

doc makeDoc(feeds::Item it, Vocab& vocab) {
  doc d;
  d.title = numbered(tokens(it.Title), vocab);
  d.all = numbered(tokens(it.Title + " " + it.Summary), vocab);
  for (uint32_t w : d.all) d.allBits[(w >> 6) & 3] |= uint64_t(1) << (w & 63);
  d.it = std::move(it);
  return d;
}

bool same(const doc& a, const doc& b) { return covers(a, b) || covers(b, a); }

std::vector<size_t> clusterPairs(const std::vector<doc>& docs) {
  std::vector<size_t> parent(docs.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (size_t j = 0; j < docs.size(); j++) {
    for (size_t k = j + 1; k < docs.size(); k++) {
      size_t rj = find(parent, j), rk = find(parent, k);
      // Docs already joined through others skip the costlier comparison.
      if (rj != rk && same(docs[j], docs[k])) parent[rk] = rj;
    }
  }
  return leastOf(parent);
}

std::vector<size_t> clusterWords(const std::vector<doc>& docs) {
  // a covers b only when at least need of a's title words are among b's words, need being at
  // least 3. Then any |title| - need + 3 of a's title words hold at least three of b's, so b
  // turns up three times among the candidates listed under a's that many rarest words; covers
  // settles the few that do.
  uint32_t words = 0;
  for (const doc& d : docs) {
    // A title's words are among all's when the doc comes from makeDoc; counted anyway.
    if (!d.all.empty()) words = std::max(words, d.all.back() + 1);
    if (!d.title.empty()) words = std::max(words, d.title.back() + 1);
  }
  // Which candidates hold each word, in ascending order, all lists in one block.
  std::vector<uint32_t> start(size_t(words) + 1, 0);
  // Counts are kept one place to the right, so that the running sum turns them into start
  // positions. Docs with the words {0, 1} and {1} give start {0, 1, 3} and holders {0, 0, 1}.
  for (const doc& d : docs) {
    for (uint32_t w : d.all) start[w + 1]++;
  }
  for (uint32_t w = 0; w < words; w++) start[w + 1] += start[w];
  std::vector<uint32_t> holders(start[words]);
  std::vector<uint32_t> fill(start.begin(), start.end() - 1);
  for (size_t i = 0; i < docs.size(); i++) {
    for (uint32_t w : docs[i].all) holders[fill[w]++] = uint32_t(i);
  }
  auto held = [&](uint32_t w) { return start[w + 1] - start[w]; };

  std::vector<size_t> parent(docs.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<uint32_t> hits(docs.size(), 0);
  std::vector<uint32_t> probe;
  std::vector<uint32_t> met;
  for (size_t a = 0; a < docs.size(); a++) {
    const std::vector<uint32_t>& title = docs[a].title;
    if (title.size() < kLeastOverlap) continue;
    // The same threshold as in covers. A title of 10 words has need 5 and looks 8: a doc holding 5
    // of them can miss at most 2 in the words not looked at, so 3 hits remain.
    size_t need = std::max(kLeastOverlap, (title.size() + 1) / 2);
    size_t looks = title.size() - need + kLeastOverlap;
    probe = title;
    // Sorts a copy, because the title itself must stay ascending for overlap. Rare words come
    // first to keep the lists walked short.
    std::partial_sort(probe.begin(), probe.begin() + ptrdiff_t(looks), probe.end(),
                      [&](uint32_t x, uint32_t y) { return held(x) < held(y); });
    met.clear();
    for (size_t p = 0; p < looks; p++) {
      for (uint32_t q = start[probe[p]]; q < start[probe[p] + 1]; q++) {
        uint32_t b = holders[q];
        if (hits[b]++ == 0) met.push_back(b);
      }
    }
    for (uint32_t b : met) {
      bool often = hits[b] >= kLeastOverlap;
      // Reset before any continue, since hits must be all zero when the next doc starts.
      hits[b] = 0;
      if (!often || b == a) continue;
      size_t ra = find(parent, a), rb = find(parent, b);
      // One direction is enough here: whether b covers a is tested when b has its turn. The lower
      // root stays the root.
      if (ra != rb && covers(docs[a], docs[b])) parent[std::max(ra, rb)] = std::min(ra, rb);
    }
  }
  return leastOf(parent);
}

std::vector<Story> Top(const std::vector<feeds::Item>& items, const std::vector<std::string>& order,
                       base::Time now, base::Duration maxAge, int limit) {
  return topOf(items, order, now, maxAge, limit, clusterWords);
}

std::vector<Story> topOf(const std::vector<feeds::Item>& items,
                         const std::vector<std::string>& order, base::Time now,
                         base::Duration maxAge, int limit,
                         std::vector<size_t> (*cluster)(const std::vector<doc>&)) {
  // Also keeps a negative limit from becoming a huge size_t in the picking loop.
  if (limit <= 0) return {};
  std::unordered_map<std::string, int> pos;
  for (size_t i = 0; i < order.size(); i++) pos[order[i]] = int(i);

  // Compared as instants: the difference of a badly dated item and now can exceed what a
  // duration holds.
  base::Time oldest = now.Add(-maxAge);
  std::vector<doc> docs;
  std::unordered_set<std::string> links;
  Vocab vocab;
  for (const feeds::Item& item : items) {
    feeds::Item it = item;
    // Undated and future items count as published now, so fresh cannot exceed 1.
    if (it.Published.IsZero() || it.Published.After(now)) it.Published = now;
    if (it.Published.Before(oldest)) continue;
    // Comes after the age test, so an item that is too old does not use up its link for a later
    // one.
    if (!links.insert(it.Link).second) continue;
    docs.push_back(makeDoc(std::move(it), vocab));
  }

  std::vector<size_t> label = cluster(docs);
  std::vector<std::vector<const doc*>> clusters;
  std::unordered_map<size_t, size_t> slot;
  for (size_t i = 0; i < docs.size(); i++) {
    auto [it, fresh] = slot.try_emplace(label[i], clusters.size());
    if (fresh) clusters.emplace_back();
    // Points into docs, which must not grow from here on.
    clusters[it->second].push_back(&docs[i]);
  }

  std::vector<Story> stories;
  stories.reserve(clusters.size());
  for (auto& c : clusters) stories.push_back(storyOf(c, pos, now, maxAge));
  std::stable_sort(stories.begin(), stories.end(), [](const Story& a, const Story& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return a.Title < b.Title;
  });

  std::vector<Story> picked;
  std::vector<bool> taken(stories.size(), false);
  std::unordered_map<std::string, int> count;
  // Scores are adjusted anew each round, as every pick can lower others. With single-source
  // stories of A at 16 and 15 and of B at 13, A's first is picked, its second falls to 12.5, and
  // B's goes next.
  while (picked.size() < size_t(limit) && picked.size() < stories.size()) {
    size_t best = stories.size();
    double top = 0;
    for (size_t i = 0; i < stories.size(); i++) {
      if (taken[i]) continue;
      const Story& s = stories[i];
      double adjusted = s.Score;
      if (s.Refs.size() == 1) {
        auto it = count.find(s.Source);
        if (it != count.end()) adjusted -= kRepeatPenalty * it->second;
      }
      // The first open story is taken whatever its score; after that, a tie keeps the earlier one
      // in sorted order.
      if (best == stories.size() || adjusted > top) {
        best = i;
        top = adjusted;
      }
    }
    taken[best] = true;
    // The source is read before the move below empties the story; taken keeps later rounds away
    // from it.
    count[stories[best].Source]++;
    picked.push_back(std::move(stories[best]));
  }
  return picked;
}

}  // namespace rank
