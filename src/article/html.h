// Small helpers over gumbo's tree, private to the article package.
#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>

namespace article {

// isElement is true for ordinary elements and for "template", which gumbo files as its own type.
inline bool isElement(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

inline const GumboVector& children(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

inline bool hasChildren(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT || isElement(n);
}

// tagName is the element's lower-case name, also for names gumbo does not know ("picture",
// "dialog"); empty for other nodes.
std::string tagName(const GumboNode* n);

// is reports whether n is an element called name; known names are compared by gumbo's enum.
bool is(const GumboNode* n, GumboTag tag);
bool isUnknown(const GumboNode* n, std::string_view name);

// skipped reports an element whose whole subtree never gives text or pictures.
bool skipped(const GumboNode* n);

// separates reports an element whose edges part words: every element but inline markup (a, b, i,
// em, cite, span and the like), which joins the text it touches.
bool separates(const GumboNode* n);

// attr is the trimmed value of the element's first attribute called name, or empty.
std::string attr(const GumboNode* n, const char* name);

// nodeText gathers the text below n, leaving out skipped subtrees and reading "br" and the edges
// of separating elements as spaces, with white space collapsed to single spaces and trimmed.
std::string nodeText(const GumboNode* n);

// collapse joins the words of s, split at runs of Unicode white space, with single spaces.
std::string collapse(std::string_view s);

}  // namespace article
