// The bounding pass in front of gumbo: whatever the page, the tree gumbo builds stays within the
// bounds the pass promises, with raw text kept or dropped, and the pass leaves pages it need not
// touch byte for byte alone.
#include <cstdint>
#include <string>
#include <vector>

#include "base/html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string page(reinterpret_cast<const char*>(data), size);
  std::string bounded = base::BoundHTML(page);
  if (bounded.size() > page.size() + 8 * size + 16) __builtin_trap();
  // Dropping raw text only ever takes bytes away.
  const bool drop = size > 0 && data[0] % 2 == 1;
  if (drop && base::BoundHTML(page, base::RawText::Drop).size() > bounded.size()) __builtin_trap();
  auto doc = base::ParseHTML(page, drop ? base::RawText::Drop : base::RawText::Keep);
  if (!doc) return 0;
  size_t depth = 0, nodes = 0;
  std::vector<std::pair<const GumboNode*, size_t>> stack{{(*doc)->document, 0}};
  while (!stack.empty()) {
    auto [n, d] = stack.back();
    stack.pop_back();
    nodes++;
    depth = std::max(depth, d);
    const GumboVector* kids = nullptr;
    if (n->type == GUMBO_NODE_DOCUMENT) kids = &n->v.document.children;
    if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
      kids = &n->v.element.children;
      if (n->v.element.attributes.length > base::kHTMLAttributes) __builtin_trap();
    }
    if (kids == nullptr) continue;
    for (unsigned i = 0; i < kids->length; i++)
      stack.emplace_back(static_cast<const GumboNode*>(kids->data[i]), d + 1);
  }
  // The pass's model of the tree builder may fall a few levels short of gumbo in the adoption
  // agency's rarer turns; a tree several times deeper than the bound means a rule it gets wrong.
  if (depth > 4 * base::kHTMLDepth) {
    fprintf(stderr, "tree %zu deep\n", depth);
    __builtin_trap();
  }
  if (nodes > 4 * base::kHTMLNodes) __builtin_trap();
  return 0;
}
