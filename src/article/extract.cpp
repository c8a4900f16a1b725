#include <gumbo.h>

#include <algorithm>
#include <charconv>
#include <memory>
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
constexpr size_t kLongestBlock = 4000;
constexpr size_t kShortestHeading = 4, kLongestHeading = 140;
constexpr size_t kShortestParagraph = 40, kShortestListItem = 80;
constexpr size_t kSafeLength = 200;
constexpr int64_t kLeastImgWidth = 400;
constexpr size_t kMostPictures = 6;
constexpr size_t kShareSearch = 4;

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

int64_t widthOf(const GumboNode* n) {
  std::string w = attr(n, "width");
  std::string_view s = w;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

bool isPicture(const GumboNode* n) { return is(n, GUMBO_TAG_FIGURE) || isUnknown(n, "picture"); }

void pushChildren(std::vector<const GumboNode*>& stack, const GumboNode* n) {
  const GumboVector& c = children(n);
  for (unsigned i = c.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(c.data[i]));
}

}  // namespace

std::vector<std::pair<const GumboNode*, int64_t>> scores(const GumboNode* document) {
  std::unordered_map<const GumboNode*, size_t> slot;
  std::vector<std::pair<const GumboNode*, int64_t>> out;
  std::vector<const GumboNode*> stack;
  pushChildren(stack, document);
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (!isElement(n) || skipped(n)) continue;
    if (n->v.element.tag != GUMBO_TAG_P) {
      pushChildren(stack, n);
      continue;
    }
    int64_t add = int64_t(nodeText(n).size());
    if (add < int64_t(kScoredParagraph)) continue;
    const GumboNode* up = n->parent;
    for (int k = 0; k < kScoredAncestors && up && isElement(up); k++, up = up->parent) {
      auto [it, fresh] = slot.try_emplace(up, out.size());
      if (fresh) out.emplace_back(up, 0);
      out[it->second].second += add;
      add = add * 3 / 4;
    }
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

std::vector<Block> collect(const GumboNode* region, std::string_view base) {
  std::vector<Block> blocks;
  std::vector<std::string> used;
  auto picture = [&](const GumboNode* n) {
    std::string u = findImg(n, base);
    if (u.empty() || used.size() >= kMostPictures) return;
    if (std::find(used.begin(), used.end(), u) != used.end()) return;
    used.push_back(u);
    blocks.push_back(Block{false, u, caption(n)});
  };
  std::vector<const GumboNode*> stack{region};
  while (!stack.empty()) {
    const GumboNode* n = stack.back();
    stack.pop_back();
    if (n->type == GUMBO_NODE_DOCUMENT) {
      pushChildren(stack, n);
      continue;
    }
    if (!isElement(n)) continue;
    if (isPicture(n)) {
      picture(n);
      continue;
    }
    GumboTag t = n->v.element.tag;
    if (t == GUMBO_TAG_IMG) {
      if (widthOf(n) >= kLeastImgWidth) picture(n);
      continue;
    }
    if (skipped(n)) continue;
    switch (t) {
      case GUMBO_TAG_P:
      case GUMBO_TAG_LI:
      case GUMBO_TAG_BLOCKQUOTE:
      case GUMBO_TAG_H2:
      case GUMBO_TAG_H3:
      case GUMBO_TAG_H4: {
        bool heading = t == GUMBO_TAG_H2 || t == GUMBO_TAG_H3 || t == GUMBO_TAG_H4;
        std::string text = nodeText(n);
        if (keep(text, heading, t == GUMBO_TAG_LI))
          blocks.push_back(Block{heading, "", std::move(text)});
        break;
      }
      default:
        pushChildren(stack, n);
    }
  }
  while (!blocks.empty() && (blocks.back().Heading || !blocks.back().Image.empty()))
    blocks.pop_back();
  return blocks;
}

std::vector<Block> extract(const GumboNode* document, std::string_view base) {
  size_t total = 0;
  const GumboNode* article = bestArticle(document, total);
  if (article && total >= kLeastArticle) return collect(article, base);
  // The scoring pass is only needed when no article element holds enough text.
  // On a tie the region scored first wins.
  const GumboNode* region = nullptr;
  int64_t top = 0;
  for (const auto& [n, score] : scores(document)) {
    if (score > top) {
      top = score;
      region = n;
    }
  }
  if (region) return collect(region, base);
  return {};
}

base::Result<std::vector<Block>> Extract(std::string_view input, std::string_view base) {
  auto doc = base::ParseHTML(input);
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
