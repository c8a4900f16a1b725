// Small helpers over gumbo's tree, private to the article package.
#pragma once

#include <gumbo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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

inline bool isText(const GumboNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE ||
         n->type == GUMBO_NODE_CDATA;
}

// pushChildren pushes p's children (p an element or the document) so that they pop in document
// order: the walks keep an explicit stack, since pages nest deeper than the call stack allows.
inline void pushChildren(std::vector<const GumboNode*>& stack, const GumboNode* p) {
  const GumboVector& c = children(p);
  for (unsigned i = c.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(c.data[i]));
}

// tagName is the element's lower-case name, also for names gumbo does not know ("picture",
// "dialog"); empty for other nodes.
std::string tagName(const GumboNode* n);

// is reports whether n is an element called name; known names are compared by gumbo's enum.
bool is(const GumboNode* n, GumboTag tag);
bool isUnknown(const GumboNode* n, std::string_view name);

// dataRow reports a table row of plain cells, as a table of figures has; a row holding
// paragraphs, lists or other tables is page layout.
bool dataRow(const GumboNode* n);

// textBlock reports an element whose text is collected as one block: a paragraph, list item,
// quotation, preformatted text, heading or a data row. (The page's title in "h1" and minor
// headings are not kept, but their text is not loose text either.)
bool textBlock(const GumboNode* n);
inline bool isHeading(const GumboNode* n) {
  return is(n, GUMBO_TAG_H2) || is(n, GUMBO_TAG_H3) || is(n, GUMBO_TAG_H4);
}

// isPicture reports an element collected as one picture with its caption.
inline bool isPicture(const GumboNode* n) {
  return is(n, GUMBO_TAG_FIGURE) || isUnknown(n, "picture");
}

// skipped reports an element whose whole subtree never gives text or pictures.
bool skipped(const GumboNode* n);

// separates reports an element whose edges part words: every element but inline markup (a, b, i,
// em, cite, span and the like), which joins the text it touches.
bool separates(const GumboNode* n);

// widthOf is the element's "width" attribute as a decimal integer, 0 when missing or unreadable.
int64_t widthOf(const GumboNode* n);

// Role is what an element's class and id names say about it. Furniture (comments, side columns,
// related links, share buttons, sponsored blocks) never gives text or pictures; a gallery or
// slideshow gives its pictures but not its captions as text.
enum class Role { Plain, Furniture, Gallery };
// Without hints class and id names are not read, only what hides an element.
Role roleOf(const GumboNode* n, bool hints = true);

// attr is the trimmed value of the element's first attribute called name, or empty.
std::string attr(const GumboNode* n, const char* name);

// solid counts the bytes of s that are not ASCII white space: the measure of link density, which
// is the share of an element's solid text that lies inside links.
size_t solid(std::string_view s);

// linkDense reports text whose links hold more than half of it, such as a list of other stories.
inline bool linkDense(size_t solidBytes, size_t linkBytes) { return linkBytes * 2 > solidBytes; }

// linkLists are the elements below root (root left out) that group other blocks, such as "div",
// "ul" or "table", with more than a third of their text in links: menus, link lists and teaser
// lists.
using Nodes = std::unordered_set<const GumboNode*>;
Nodes linkLists(const GumboNode* root);

// nodeText gathers the text below n, leaving out skipped subtrees and reading "br" and the edges
// of separating elements as spaces, with white space collapsed to single spaces and trimmed.
// With links, the solid bytes of the text inside "a" elements are stored there.
std::string nodeText(const GumboNode* n, size_t* links = nullptr);

// collapse joins the words of s, split at runs of Unicode white space, with single spaces.
std::string collapse(std::string_view s);

}  // namespace article
