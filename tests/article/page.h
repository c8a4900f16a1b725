// A parsed page for tests of the article helpers.
#pragma once

#include <gumbo.h>

#include <string>
#include <vector>

#include "article/html.h"

namespace article {

struct Page {
  explicit Page(std::string html)
      : src(std::move(html)),
        out(gumbo_parse_with_options(&kGumboDefaultOptions, src.data(), src.size())) {}
  ~Page() { gumbo_destroy_output(&kGumboDefaultOptions, out); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  const GumboNode* doc() const { return out->document; }

  // find returns the first element with the given name, or the element with the given id.
  const GumboNode* find(const std::string& name) const {
    std::vector<const GumboNode*> stack{out->document};
    while (!stack.empty()) {
      const GumboNode* n = stack.back();
      stack.pop_back();
      if (!hasChildren(n)) continue;
      if (tagName(n) == name || (isElement(n) && attr(n, "id") == name)) return n;
      const GumboVector& c = children(n);
      for (unsigned i = c.length; i-- > 0;)
        stack.push_back(static_cast<const GumboNode*>(c.data[i]));
    }
    return nullptr;
  }

  std::string src;
  GumboOutput* out;
};

// text returns a string of n bytes made of words.
inline std::string text(size_t n, char letter = 'a') {
  std::string s;
  while (s.size() < n) s += s.size() % 8 == 7 ? ' ' : letter;
  if (!s.empty()) s.back() = '.';
  return s;
}

}  // namespace article
