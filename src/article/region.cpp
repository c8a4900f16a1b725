// Choosing the article element in one pass over the page. Collecting every "article" element in
// turn costs time quadratic in the page when they nest, so instead each text block is measured
// once and its length is credited to every article element whose collection would reach it.
//
// A collection does not walk into pictures, skipped elements or text blocks (they are barriers).
// A text block is therefore reached from an article element exactly when the element is one of
// its ancestors and no barrier lies between them, that is, when both have the same number of
// barriers above them. With one running sum per barrier count, an article's total is the
// difference of the sums at its end and at its start. Text blocks nested in one another (a list
// item holding an article holding list items) reuse the text of the inner ones, so no part of the
// page is read twice either.
#include <gumbo.h>

#include <unordered_map>
#include <vector>

#include "article/html.h"
#include "article/internal.h"
#include "base/utf8.h"

namespace article {
namespace {

constexpr size_t kLongestBlock = 4000;

bool isBlock(const GumboNode* n) {
  if (!isElement(n)) return false;
  switch (n->v.element.tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
      return true;
    default:
      return false;
  }
}

bool isHeading(const GumboNode* n) {
  GumboTag t = n->v.element.tag;
  return t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4;
}

// A collection passes over these elements' insides.
bool isBarrier(const GumboNode* n) {
  return isElement(n) && (is(n, GUMBO_TAG_FIGURE) || isUnknown(n, "picture") ||
                          is(n, GUMBO_TAG_IMG) || skipped(n) || isBlock(n));
}

// The text of a block as nodeText gives it, or "too long" once it passes kLongestBlock bytes;
// lead and trail tell whether the raw text began or ended with white space, so that it can be
// spliced into the text of a block around it.
struct Text {
  std::string words;
  bool any = false, lead = false, trail = false, tooLong = false;
};

// Collapser is nodeText's collapsing of white space, fed piece by piece.
struct Collapser {
  Text t;
  bool gap = false;

  void space() {
    if (!t.any) t.lead = true;
    t.any = true;
    t.trail = true;
    gap = true;
  }

  void word(std::string_view w) {
    t.any = true;
    t.trail = false;
    if (gap && !t.words.empty()) t.words += ' ';
    gap = false;
    t.words += w;
    if (t.words.size() > kLongestBlock) t.tooLong = true;
  }

  void raw(std::string_view s) {
    size_t i = 0, start = 0;
    while (i < s.size() && !t.tooLong) {
      auto b = static_cast<unsigned char>(s[i]);
      size_t at = i;
      bool isSpace;
      if (b < 0x80) {
        isSpace = b == ' ' || (b >= '\t' && b <= '\r');
        i++;
      } else {
        isSpace = base::IsSpace(base::DecodeRune(s, i));
      }
      if (isSpace) {
        if (at > start) word(s.substr(start, at - start));
        space();
        start = i;
      }
    }
    if (!t.tooLong && s.size() > start) word(s.substr(start));
  }

  void text(const Text& inner) {
    if (!inner.any) return;
    if (inner.tooLong) {
      t.tooLong = true;
      return;
    }
    if (inner.words.empty()) return space();
    if (inner.lead) space();
    word(inner.words);
    if (inner.trail) space();
  }
};

// blockText is nodeText of a block, taking the texts of blocks inside it from done. A null stack
// entry marks the end of a separating element.
Text blockText(const GumboNode* n, const std::unordered_map<const GumboNode*, Text>& done) {
  Collapser c;
  std::vector<const GumboNode*> stack;
  auto pushChildren = [&stack](const GumboNode* p) {
    const GumboVector& ch = children(p);
    for (unsigned i = ch.length; i-- > 0;)
      stack.push_back(static_cast<const GumboNode*>(ch.data[i]));
  };
  pushChildren(n);
  while (!stack.empty() && !c.t.tooLong) {
    const GumboNode* x = stack.back();
    stack.pop_back();
    if (x == nullptr) {
      c.space();
      continue;
    }
    switch (x->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        c.raw(x->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (skipped(x)) break;
        if (separates(x)) c.space();
        if (auto it = done.find(x); it != done.end()) {
          c.text(it->second);
          if (separates(x)) c.space();
          break;
        }
        if (separates(x)) stack.push_back(nullptr);
        pushChildren(x);
        break;
      default:
        break;
    }
  }
  return c.t;
}

}  // namespace

const GumboNode* bestArticle(const GumboNode* document, size_t& bestTotal) {
  struct Visit {
    const GumboNode* n;
    bool leaving;
    size_t article;  // index of the article element being left
  };
  struct Event {
    enum Kind { Enter, Leave, Block } kind;
    size_t level;
    size_t index;  // of the article or the block
  };
  struct Found {
    const GumboNode* n;
    size_t level;
  };
  std::vector<const GumboNode*> articles;
  std::vector<Found> blocks;
  std::vector<Event> events;
  std::vector<size_t> open{0};  // article elements open at each barrier count
  size_t level = 0;

  std::vector<Visit> stack{{document, false, 0}};
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    if (v.leaving) {
      if (isBarrier(v.n)) {
        level--;
      } else {
        events.push_back({Event::Leave, level, v.article});
        open[level]--;
      }
      continue;
    }
    const GumboNode* n = v.n;
    if (!hasChildren(n)) continue;
    if (is(n, GUMBO_TAG_ARTICLE)) {
      events.push_back({Event::Enter, level, articles.size()});
      stack.push_back({n, true, articles.size()});
      articles.push_back(n);
      open[level]++;
    } else if (isBarrier(n)) {
      // Only blocks that some open article element reaches are measured.
      if (isBlock(n) && open[level] > 0) {
        events.push_back({Event::Block, level, blocks.size()});
        blocks.push_back({n, level});
      }
      stack.push_back({n, true, 0});
      level++;
      if (open.size() <= level) open.push_back(0);
    }
    const GumboVector& ch = children(n);
    for (unsigned i = ch.length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(ch.data[i]), false, 0});
  }

  // Inner blocks come after outer ones in document order, so going backwards measures them first.
  std::unordered_map<const GumboNode*, Text> done;
  std::vector<size_t> length(blocks.size(), 0);  // kept length, 0 when rejected
  for (size_t i = blocks.size(); i-- > 0;) {
    const GumboNode* n = blocks[i].n;
    Text t = blockText(n, done);
    if (!t.tooLong && keep(t.words, isHeading(n), is(n, GUMBO_TAG_LI))) length[i] = t.words.size();
    done.emplace(n, std::move(t));
  }

  std::vector<size_t> sum(open.size(), 0);       // kept text so far, per barrier count
  std::vector<size_t> lastSum(open.size(), 0);   // sum just after the last kept paragraph
  std::vector<size_t> lastSeen(open.size(), 0);  // when that paragraph came
  std::vector<size_t> startSum(articles.size()), startSeen(articles.size());
  size_t seen = 0;
  const GumboNode* best = nullptr;
  bestTotal = 0;
  std::vector<size_t> total(articles.size(), 0);
  for (const Event& e : events) {
    switch (e.kind) {
      case Event::Enter:
        startSum[e.index] = sum[e.level];
        startSeen[e.index] = seen;
        break;
      case Event::Block:
        if (length[e.index] == 0) break;
        sum[e.level] += length[e.index];
        // Headings after the last paragraph are dropped from a collection.
        if (!isHeading(blocks[e.index].n)) {
          lastSum[e.level] = sum[e.level];
          lastSeen[e.level] = ++seen;
        }
        break;
      case Event::Leave:
        if (lastSeen[e.level] > startSeen[e.index])
          total[e.index] = lastSum[e.level] - startSum[e.index];
        break;
    }
  }
  for (size_t i = 0; i < articles.size(); i++) {
    if (total[i] > bestTotal) {
      bestTotal = total[i];
      best = articles[i];
    }
  }
  return best;
}

}  // namespace article
