#include <gumbo.h>

#include <algorithm>
#include <memory>
#include <span>
#include <unordered_map>

#include "article/article.h"
#include "article/html.h"
#include "article/internal.h"
#include "base/html.h"
#include "base/utf8.h"

namespace article {

namespace {

constexpr size_t kScoredParagraph = 60;
constexpr int kScoredAncestors = 4;
constexpr size_t kLeastArticle = 500;
constexpr size_t kShortestHeading = 4, kLongestHeading = 140;
constexpr size_t kShortestParagraph = 40, kShortestListItem = 80;
constexpr size_t kSafeLength = 200;
constexpr size_t kMostPictures = 6;
constexpr size_t kShareSearch = 4;
constexpr int64_t kSiblingShare = 5;  // a sibling scoring a fifth of the best joins it
constexpr size_t kMostTwins = 16;

constexpr std::string_view kBoilerplate[] = {
    "sign up",
    "subscribe",
    "newsletter",
    "cookie",
    "all rights reserved",
    "follow us",
    "read more:",
    "advertisement",
    "share this",
    "©",
    "click here",
    "download the app",
    "listen to",
    "this article is more than",
};

// A walk over a subtree with marks for the ends of the elements that need them.
enum class Mark { Visit, EndBox, EndGallery, EndLink };
struct Step {
  const GumboNode* n;
  Mark mark;
  int saved;                            // the link depth to restore at the end of a box
  const GumboNode* savedBox = nullptr;  // and the box holding loose text
};

void pushSteps(std::vector<Step>& stack, const GumboNode* n) {
  const GumboVector& c = children(n);
  for (unsigned i = c.length; i-- > 0;)
    stack.push_back({static_cast<const GumboNode*>(c.data[i]), Mark::Visit, 0});
}

}  // namespace

std::vector<std::pair<const GumboNode*, int64_t>> scores(const GumboNode* document, bool hints) {
  std::unordered_map<const GumboNode*, size_t> slot;
  std::vector<std::pair<const GumboNode*, int64_t>> out;
  // Solid text and the part of it in links below each open element, for the region's density.
  struct Open {
    const GumboNode* n;
    size_t solid = 0, links = 0;
  };
  std::vector<Open> open;
  std::vector<size_t> solidOf, linksOf;  // per slot

  auto credit = [&](const GumboNode* up, std::string_view text, size_t links) {
    size_t len = text.size();
    if (len < kScoredParagraph || !keep(text, false, false)) return;
    size_t s = solid(text);
    if (linkDense(s, links)) return;
    // Text in links is a pointer to other pages, not the story's own words.
    int64_t add = int64_t(s ? len - len * links / s : len);
    for (int k = 0; k < kScoredAncestors && up && isElement(up); k++, up = up->parent) {
      auto [it, fresh] = slot.try_emplace(up, out.size());
      if (fresh) {
        out.emplace_back(up, 0);
        solidOf.push_back(0);
        linksOf.push_back(0);
      }
      out[it->second].second += add;
      add = add * 3 / 4;
    }
  };

  // Loose text between blocks, cut at "br" and at the edges of separating elements, counts as a
  // paragraph of the element that holds it.
  std::string run;
  size_t runLinks = 0;
  const GumboNode* box = document;
  auto flush = [&] {
    if (!run.empty()) credit(box, collapse(run), runLinks);
    run.clear();
    runLinks = 0;
  };

  // inLink counts the links inside the current box, for loose text; anyLink all of them.
  int inLink = 0, anyLink = 0, inBlock = 0;
  std::vector<Step> stack{{document, Mark::Visit, 0}};
  while (!stack.empty()) {
    Step st = stack.back();
    stack.pop_back();
    const GumboNode* n = st.n;
    if (st.mark == Mark::EndLink) {
      inLink--;
      anyLink--;
      continue;
    }
    if (st.mark == Mark::EndBox) {
      if (textBlock(n)) inBlock--;
      if (inBlock == 0) flush();
      inLink = st.saved;
      box = st.savedBox;
      Open o = open.back();
      open.pop_back();
      if (auto it = slot.find(n); it != slot.end()) {
        solidOf[it->second] = o.solid;
        linksOf[it->second] = o.links;
      }
      if (!open.empty()) {
        open.back().solid += o.solid;
        open.back().links += o.links;
      }
      continue;
    }
    if (isText(n)) {
      size_t s = solid(n->v.text.text);
      if (!open.empty()) {
        open.back().solid += s;
        if (anyLink > 0) open.back().links += s;
      }
      if (inBlock == 0) {
        run += n->v.text.text;
        if (inLink > 0) runLinks += s;
      }
      continue;
    }
    if (!hasChildren(n)) continue;
    if (n->type == GUMBO_NODE_DOCUMENT) {
      pushSteps(stack, n);
      continue;
    }
    if (skipped(n) || roleOf(n, hints) != Role::Plain) {
      if (separates(n) && inBlock == 0) flush();
      continue;
    }
    if (is(n, GUMBO_TAG_P) || is(n, GUMBO_TAG_PRE)) {
      if (inBlock == 0) flush();
      size_t links = 0;
      std::string text = nodeText(n, &links);
      if (!open.empty()) {
        size_t s = solid(text);
        open.back().solid += s;
        open.back().links += anyLink > 0 ? s : links;
      }
      credit(n->parent, text, links);
      continue;
    }
    if (is(n, GUMBO_TAG_BR) || is(n, GUMBO_TAG_IMG)) {
      if (inBlock == 0 && (is(n, GUMBO_TAG_BR) || widthOf(n) >= kLeastImgWidth)) flush();
      continue;
    }
    if (is(n, GUMBO_TAG_A)) {
      inLink++;
      anyLink++;
      stack.push_back({n, Mark::EndLink, 0});
      pushSteps(stack, n);
      continue;
    }
    if (separates(n) || textBlock(n)) {
      // Any element may close a region; inline ones pass their counts to their parent at once.
      if (inBlock == 0) flush();
      if (textBlock(n)) inBlock++;
      stack.push_back({n, Mark::EndBox, inLink, box});
      open.push_back({n});
      box = n;
      inLink = 0;
    }
    pushSteps(stack, n);
  }
  flush();
  // A region made mostly of links is a list of other stories, whatever paragraphs sit among them.
  for (size_t i = 0; i < out.size(); i++) {
    if (solidOf[i] > 0) out[i].second -= out[i].second * int64_t(linksOf[i]) / int64_t(solidOf[i]);
  }
  return out;
}

size_t Chars(const std::vector<Block>& blocks) {
  size_t n = 0;
  for (const Block& b : blocks)
    if (b.Image.empty()) n += b.Text.size();
  return n;
}

bool keep(std::string_view text, bool heading, bool listItem) {
  if (text.empty() || text.size() > kLongestBlock) return false;
  if (heading) return text.size() >= kShortestHeading && text.size() <= kLongestHeading;
  if (text.size() < (listItem ? kShortestListItem : kShortestParagraph)) return false;
  if (text.size() >= kSafeLength) return true;
  std::string lower = base::ToLower(text);
  for (std::string_view phrase : kBoilerplate)
    if (lower.find(phrase) != std::string::npos) return false;
  return true;
}

bool keepBlock(const GumboNode* n, std::string_view text, size_t links) {
  if (linkDense(solid(text), links)) return false;
  if (!n) return keep(text, false, false);
  if (is(n, GUMBO_TAG_TR)) return !text.empty() && text.size() <= kLongestBlock;
  if (is(n, GUMBO_TAG_H1) || is(n, GUMBO_TAG_H5) || is(n, GUMBO_TAG_H6)) return false;
  return keep(text, isHeading(n), is(n, GUMBO_TAG_LI));
}

std::vector<Block> collect(std::span<const GumboNode* const> regions, const Nodes& lists,
                           std::string_view base, bool hints) {
  std::vector<Block> blocks;
  std::vector<std::string> used;
  auto picture = [&](const GumboNode* n) {
    std::string u = findImg(n, base);
    // An img whose picture a script loads from an address it cannot be read from has its
    // stand-in beside it.
    if (const GumboNode* stand = u.empty() && is(n, GUMBO_TAG_IMG) ? fallbackOf(n) : nullptr)
      u = findImg(stand, base);
    if (u.empty() || used.size() >= kMostPictures) return;
    if (std::find(used.begin(), used.end(), u) != used.end()) return;
    used.push_back(u);
    blocks.push_back(Block{false, u, caption(n)});
  };

  // Loose text between blocks, cut at "br" and at the edges of separating elements, is a
  // paragraph too: many pages set their story as lines in a "div" or a table cell.
  std::string run;
  size_t runLinks = 0;
  auto flush = [&] {
    if (run.empty()) return;
    std::string text = collapse(run);
    if (keepBlock(nullptr, text, runLinks)) blocks.push_back(Block{false, "", std::move(text)});
    run.clear();
    runLinks = 0;
  };

  for (const GumboNode* region : regions) {
    // In a gallery only the pictures count: its captions are not the story's text.
    int inLink = 0, inGallery = 0;
    std::vector<Step> stack{{region, Mark::Visit, 0}};
    while (!stack.empty()) {
      Step st = stack.back();
      stack.pop_back();
      const GumboNode* n = st.n;
      if (st.mark == Mark::EndLink) {
        inLink--;
        continue;
      }
      if (st.mark == Mark::EndBox || st.mark == Mark::EndGallery) {
        if (st.mark == Mark::EndGallery) inGallery--;
        flush();
        inLink = st.saved;
        continue;
      }
      if (isText(n)) {
        if (inGallery == 0) {
          run += n->v.text.text;
          if (inLink > 0) runLinks += solid(n->v.text.text);
        }
        continue;
      }
      if (n->type == GUMBO_NODE_DOCUMENT) {
        pushSteps(stack, n);
        continue;
      }
      if (!isElement(n)) continue;
      if (isPicture(n)) {
        flush();
        picture(n);
        continue;
      }
      GumboTag t = n->v.element.tag;
      if (t == GUMBO_TAG_IMG) {
        if (widthOf(n) >= kLeastImgWidth) {
          flush();
          picture(n);
        }
        continue;
      }
      if (t == GUMBO_TAG_NOSCRIPT) {
        if (noscriptPicture(n)) {
          flush();
          picture(n);
        }
        continue;
      }
      if (skipped(n)) continue;
      Role role = roleOf(n, hints);
      if (role == Role::Furniture || (n != region && lists.count(n))) {
        if (separates(n)) flush();
        continue;
      }
      if (role == Role::Gallery) {
        flush();
        inGallery++;
        stack.push_back({n, Mark::EndGallery, inLink});
        inLink = 0;
        pushSteps(stack, n);
        continue;
      }
      if (textBlock(n) && inGallery == 0) {
        flush();
        // Many pages set each of a story's pictures in a paragraph of its own.
        for (const GumboNode* pic : picturesIn(n, hints)) picture(pic);
        size_t links = 0;
        std::string text = nodeText(n, &links);
        bool heading = isHeading(n);
        if (keepBlock(n, text, links)) blocks.push_back(Block{heading, "", std::move(text)});
        continue;
      }
      if (t == GUMBO_TAG_BR) {
        flush();
        continue;
      }
      if (t == GUMBO_TAG_A) {
        inLink++;
        stack.push_back({n, Mark::EndLink, 0});
      } else if (separates(n)) {
        flush();
        stack.push_back({n, Mark::EndBox, inLink});
        inLink = 0;
      }
      pushSteps(stack, n);
    }
    flush();
  }
  while (!blocks.empty() && (blocks.back().Heading || !blocks.back().Image.empty()))
    blocks.pop_back();
  return blocks;
}

std::vector<Block> collect(const GumboNode* region, const Nodes& lists, std::string_view base,
                           bool hints) {
  return collect(std::span<const GumboNode* const>(&region, 1), lists, base, hints);
}

namespace {

std::vector<Block> extractWith(const GumboNode* document, const Nodes& lists, std::string_view base,
                               bool hints) {
  size_t total = 0;
  const GumboNode* article = bestArticle(document, lists, total, hints);
  if (article && total >= kLeastArticle) return collect(article, lists, base, hints);
  // The scoring pass is only needed when no article element holds enough text.
  // On a tie the region scored first wins.
  const GumboNode* region = nullptr;
  int64_t top = 0;
  auto scored = scores(document, hints);
  std::unordered_map<const GumboNode*, int64_t> scoreOf;
  for (const auto& [n, score] : scored) {
    scoreOf.emplace(n, score);
    if (score > top) {
      top = score;
      region = n;
    }
  }
  if (!region) return {};
  // A story told in sibling sections scores in each of them, and one set in parts of the same
  // markup (the same element and class names) in each part: those that come close to the best are
  // part of it. They are collected in the order they were scored, which is the page's.
  Nodes chosen{region};
  if (const GumboNode* parent = region->parent; parent && hasChildren(parent)) {
    const GumboVector& c = children(parent);
    for (unsigned i = 0; i < c.length; i++) {
      auto n = static_cast<const GumboNode*>(c.data[i]);
      auto it = scoreOf.find(n);
      if (it != scoreOf.end() && it->second * kSiblingShare >= top) chosen.insert(n);
    }
  }
  if (std::string names = attr(region, "class"); !names.empty()) {
    Nodes above;
    for (const GumboNode* up = region->parent; up; up = up->parent) above.insert(up);
    std::vector<const GumboNode*> twins;
    for (const auto& [n, score] : scored) {
      if (twins.size() == kMostTwins) break;
      if (score * kSiblingShare < top || chosen.count(n) || above.count(n)) continue;
      if (n->v.element.tag == region->v.element.tag && attr(n, "class") == names)
        twins.push_back(n);
    }
    chosen.insert(twins.begin(), twins.end());
    // A part inside another chosen one is collected with it.
    for (const GumboNode* n : twins) {
      const GumboNode* up = n->parent;
      while (up && !chosen.count(up)) up = up->parent;
      if (up) chosen.erase(n);
    }
  }
  std::vector<const GumboNode*> regions;
  for (const auto& entry : scored)
    if (chosen.count(entry.first)) regions.push_back(entry.first);
  return collect(regions, lists, base, hints);
}

}  // namespace

std::vector<Block> extract(const GumboNode* document, std::string_view base) {
  // Link lists do not depend on names, so both tries share them.
  const Nodes lists = linkLists(document);
  std::vector<Block> blocks = extractWith(document, lists, base, true);
  if (!blocks.empty()) return blocks;
  // No text at all: the page may have named its story's wrapper like furniture. A short story is
  // kept as it is, though the comments below it, read without names, would give more text.
  return extractWith(document, lists, base, false);
}

base::Result<std::vector<Block>> Extract(std::string_view input, std::string_view base) {
  return extractPage(input, base, base::RawText::Drop);
}

base::Result<std::vector<Block>> extractPage(std::string_view input, std::string_view base,
                                             base::RawText raw) {
  auto doc = base::ParseHTML(input, raw);
  if (!doc) return doc.error();
  const GumboNode* document = (*doc)->document;
  std::vector<Block> blocks = extract(document, base);
  std::string share = resolve(base, ogImage(document));
  if (!share.empty() && !blocks.empty()) {
    size_t n = std::min(blocks.size(), kShareSearch);
    bool hasPicture = std::any_of(blocks.begin(), blocks.begin() + n,
                                  [](const Block& b) { return !b.Image.empty(); });
    if (!hasPicture) blocks.insert(blocks.begin(), Block{false, share, ""});
  }
  return blocks;
}

}  // namespace article
