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

// A collection passes over these elements' insides (a gallery's text is passed over too).
bool isBarrier(const GumboNode* n, Role role) {
  return isElement(n) && (isPicture(n) || is(n, GUMBO_TAG_IMG) || skipped(n) || textBlock(n) ||
                          role != Role::Plain);
}

// endsRun reports a barrier at which a collection ends the loose text before it, tested in the
// collection's order.
bool endsRun(const GumboNode* n, Role role) {
  if (isPicture(n)) return true;
  if (is(n, GUMBO_TAG_IMG)) return widthOf(n) >= kLeastImgWidth;
  if (is(n, GUMBO_TAG_NOSCRIPT)) return noscriptPicture(n);
  if (skipped(n)) return false;
  if (role == Role::Furniture) return separates(n);
  return true;
}

// The text of a block as nodeText gives it, or "too long" once it passes kLongestBlock bytes;
// lead and trail tell whether the raw text began or ended with white space, so that it can be
// spliced into the text of a block around it.
struct Text {
  std::string words;
  bool any = false, lead = false, trail = false, tooLong = false;
  size_t rawSolid = 0;  // solid bytes of the raw text
  size_t links = 0;     // of them, those inside links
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

  void raw(std::string_view s, bool link) {
    size_t n = solid(s);
    t.rawSolid += n;
    if (link) t.links += n;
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

  void text(const Text& inner, bool link) {
    t.rawSolid += inner.rawSolid;
    t.links += link ? inner.rawSolid : inner.links;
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
// entry marks the end of a separating element, n itself the end of a link.
Text blockText(const GumboNode* n, const std::unordered_map<const GumboNode*, Text>& done) {
  Collapser c;
  int inLink = 0;
  std::vector<const GumboNode*> stack;
  pushChildren(stack, n);
  while (!stack.empty() && !c.t.tooLong) {
    const GumboNode* x = stack.back();
    stack.pop_back();
    if (x == nullptr) {
      c.space();
      continue;
    }
    if (x == n) {
      inLink--;
      continue;
    }
    switch (x->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        c.raw(x->v.text.text, inLink > 0);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (skipped(x)) break;
        if (separates(x)) c.space();
        if (auto it = done.find(x); it != done.end()) {
          c.text(it->second, inLink > 0);
          if (separates(x)) c.space();
          break;
        }
        if (is(x, GUMBO_TAG_A)) {
          inLink++;
          stack.push_back(n);
        }
        if (separates(x)) stack.push_back(nullptr);
        pushChildren(stack, x);
        break;
      default:
        break;
    }
  }
  return c.t;
}

}  // namespace

const GumboNode* bestArticle(const GumboNode* document, const Nodes& lists, size_t& bestTotal,
                             bool hints) {
  enum class Step { Visit, LeaveArticle, LeaveBarrier, LeaveBox, LeaveLink };
  struct Visit {
    const GumboNode* n;
    Step step;
    size_t article;  // index of the article element being left; for a barrier, 1 for furniture
    int links;       // the link depth to restore when leaving a box
  };
  struct Event {
    enum Kind { Enter, Leave, Block, Run } kind;
    size_t level;
    size_t index;  // of the article or the block, or the kept length of loose text
  };
  struct Found {
    const GumboNode* n;
    size_t level;
  };
  // Link lists count as furniture.
  auto roleOf = [&](const GumboNode* n) {
    return lists.count(n) ? Role::Furniture : article::roleOf(n, hints);
  };
  std::vector<const GumboNode*> articles;
  std::vector<Found> blocks;
  std::vector<Event> events;
  std::vector<size_t> open{0};     // article elements open at each barrier count
  std::vector<Collapser> runs(1);  // loose text being gathered at each barrier count
  size_t level = 0;
  int inLink = 0;

  // Loose text ends where a collection would end it; it counts when an open article reaches it.
  auto flush = [&] {
    Collapser& r = runs[level];
    if (r.t.any && open[level] > 0) {
      const Text& t = r.t;
      if (!t.tooLong && keepBlock(nullptr, t.words, t.links))
        events.push_back({Event::Run, level, t.words.size()});
    }
    r = Collapser{};
  };
  // Article elements inside furniture are comments and teasers, not the story.
  size_t inFurniture = 0;
  auto barrier = [&](std::vector<Visit>& stack, const GumboNode* n) {
    bool furniture = roleOf(n) == Role::Furniture;
    inFurniture += furniture;
    stack.push_back({n, Step::LeaveBarrier, furniture, 0});
    level++;
    if (open.size() <= level) {
      open.push_back(0);
      runs.emplace_back();
    }
  };

  std::vector<Visit> stack{{document, Step::Visit, 0, 0}};
  while (!stack.empty()) {
    Visit v = stack.back();
    stack.pop_back();
    const GumboNode* n = v.n;
    switch (v.step) {
      case Step::Visit:
        break;
      case Step::LeaveBarrier:
        flush();
        inFurniture -= v.article;
        level--;
        continue;
      case Step::LeaveArticle:
        flush();
        events.push_back({Event::Leave, level, v.article});
        open[level]--;
        inLink = v.links;
        continue;
      case Step::LeaveBox:
        flush();
        inLink = v.links;
        continue;
      case Step::LeaveLink:
        inLink--;
        continue;
    }
    if (isText(n)) {
      runs[level].raw(n->v.text.text, inLink > 0);
      continue;
    }
    if (!hasChildren(n)) continue;
    if (n->type != GUMBO_NODE_DOCUMENT) {
      Role role = roleOf(n);
      if (isBarrier(n, role)) {
        if (endsRun(n, role)) flush();
        // Only blocks that some open article element reaches are measured.
        if (textBlock(n) && !skipped(n) && role == Role::Plain && open[level] > 0) {
          events.push_back({Event::Block, level, blocks.size()});
          blocks.push_back({n, level});
        }
        barrier(stack, n);
      } else if (is(n, GUMBO_TAG_ARTICLE) && inFurniture == 0) {
        flush();
        events.push_back({Event::Enter, level, articles.size()});
        stack.push_back({n, Step::LeaveArticle, articles.size(), inLink});
        articles.push_back(n);
        open[level]++;
        inLink = 0;
      } else if (is(n, GUMBO_TAG_BR)) {
        flush();
      } else if (is(n, GUMBO_TAG_A)) {
        inLink++;
        stack.push_back({n, Step::LeaveLink, 0, 0});
      } else if (separates(n)) {
        flush();
        stack.push_back({n, Step::LeaveBox, 0, inLink});
        inLink = 0;
      }
    }
    const GumboVector& ch = children(n);
    for (unsigned i = ch.length; i-- > 0;)
      stack.push_back({static_cast<const GumboNode*>(ch.data[i]), Step::Visit, 0, 0});
  }

  // Inner blocks come after outer ones in document order, so going backwards measures them first.
  std::unordered_map<const GumboNode*, Text> done;
  std::vector<size_t> length(blocks.size(), 0);  // kept length, 0 when rejected
  for (size_t i = blocks.size(); i-- > 0;) {
    const GumboNode* n = blocks[i].n;
    Text t = blockText(n, done);
    if (!t.tooLong && keepBlock(n, t.words, t.links)) length[i] = t.words.size();
    done.emplace(n, std::move(t));
  }

  struct Level {
    size_t sum = 0;       // kept text so far
    size_t lastSum = 0;   // sum just after the last kept paragraph
    size_t lastSeen = 0;  // when that paragraph came
  };
  std::vector<Level> at(open.size());  // per barrier count
  std::vector<size_t> startSum(articles.size()), startSeen(articles.size());
  size_t seen = 0;
  const GumboNode* best = nullptr;
  bestTotal = 0;
  std::vector<size_t> total(articles.size(), 0);
  auto paragraph = [&](Level& l, size_t length) {
    l.sum += length;
    l.lastSum = l.sum;
    l.lastSeen = ++seen;
  };
  for (const Event& e : events) {
    Level& l = at[e.level];
    switch (e.kind) {
      case Event::Enter:
        startSum[e.index] = l.sum;
        startSeen[e.index] = seen;
        break;
      case Event::Block:
        // Headings after the last paragraph are dropped from a collection.
        if (length[e.index] == 0) break;
        if (isHeading(blocks[e.index].n)) {
          l.sum += length[e.index];
        } else {
          paragraph(l, length[e.index]);
        }
        break;
      case Event::Run:
        paragraph(l, e.index);
        break;
      case Event::Leave:
        if (l.lastSeen > startSeen[e.index]) total[e.index] = l.lastSum - startSum[e.index];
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
