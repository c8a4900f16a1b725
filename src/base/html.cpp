// Parsing bounded pages with gumbo, and freeing them.
#include "base/html.h"

#include <csetjmp>
#include <cstdlib>

#include "base/html_tree.h"

namespace base {

namespace {

// Every block gumbo takes for a page is linked into the page's list, so that the whole tree is
// freed by walking the list (gumbo's own free recurses down the tree) and so that a parse that
// gumbo abandons leaks nothing.
using Block = HTMLPage::Block;

void* allocate(void* arena, size_t size) {
  auto* head = static_cast<Block*>(arena);
  auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (b == nullptr) std::abort();  // gumbo cannot go on without memory
  b->prev = head;
  b->next = head->next;
  head->next->prev = b;
  head->next = b;
  return b + 1;
}

void deallocate(void*, void* p) {
  if (p == nullptr) return;
  Block* b = static_cast<Block*>(p) - 1;
  b->prev->next = b->next;
  b->next->prev = b->prev;
  std::free(b);
}

// parse runs gumbo, returning null when gumbo gave up on the page.
GumboOutput* parse(const GumboOptions& o, const std::string& src) {
  std::jmp_buf escape;
  GumboOutput* volatile out = nullptr;
  if (setjmp(escape) == 0) {
    htmltree::gumboEscape = &escape;
    out = gumbo_parse_with_options(&o, src.data(), src.size());
  }
  htmltree::gumboEscape = nullptr;
  return out;
}

}  // namespace

HTMLPage::~HTMLPage() {
  for (Block* b = blocks.next; b != &blocks;) {
    Block* next = b->next;
    std::free(b);
    b = next;
  }
}

Result<HTMLDoc> ParseHTML(std::string_view page, RawText raw) {
  auto doc = std::make_unique<HTMLPage>();
  doc->src = BoundHTML(page, raw);
  GumboOptions o = kGumboDefaultOptions;
  o.allocator = allocate;
  o.deallocator = deallocate;
  o.userdata = &doc->blocks;
  o.max_errors = 0;  // the error list is never read; recording it costs time and memory
  doc->out = parse(o, doc->src);
  if (doc->out == nullptr || doc->out->document == nullptr) return Fail("cannot parse page");
  doc->document = doc->out->document;
  return doc;
}

}  // namespace base
