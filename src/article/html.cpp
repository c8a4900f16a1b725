#include "article/html.h"

#include <cstring>
#include <vector>

#include "base/utf8.h"

namespace article {

std::string tagName(const GumboNode* n) {
  if (!isElement(n)) return "";
  GumboTag t = n->v.element.tag;
  if (t != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(t);
  GumboStringPiece piece = n->v.element.original_tag;
  if (piece.length == 0) return "";
  gumbo_tag_from_original_text(&piece);
  return base::ToLower(std::string_view(piece.data, piece.length));
}

bool is(const GumboNode* n, GumboTag tag) { return isElement(n) && n->v.element.tag == tag; }

bool isUnknown(const GumboNode* n, std::string_view name) {
  if (!isElement(n) || n->v.element.tag != GUMBO_TAG_UNKNOWN) return false;
  GumboStringPiece piece = n->v.element.original_tag;
  if (piece.length == 0) return false;
  gumbo_tag_from_original_text(&piece);
  if (piece.length != name.size()) return false;
  for (size_t i = 0; i < name.size(); i++) {
    char c = piece.data[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != name[i]) return false;
  }
  return true;
}

bool skipped(const GumboNode* n) {
  if (!isElement(n)) return false;
  switch (n->v.element.tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_TEMPLATE:
      return true;
    case GUMBO_TAG_UNKNOWN:
      return isUnknown(n, "dialog");
    default:
      return false;
  }
}

bool separates(const GumboNode* n) {
  if (!isElement(n)) return false;
  switch (n->v.element.tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_ABBR:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BDI:
    case GUMBO_TAG_BDO:
    case GUMBO_TAG_CITE:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_DATA:
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_DFN:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_INS:
    case GUMBO_TAG_KBD:
    case GUMBO_TAG_MARK:
    case GUMBO_TAG_Q:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SAMP:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_SPAN:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_SUB:
    case GUMBO_TAG_SUP:
    case GUMBO_TAG_TIME:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
    case GUMBO_TAG_VAR:
      return false;
    default:
      return true;
  }
}

std::string attr(const GumboNode* n, const char* name) {
  if (!isElement(n)) return "";
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  if (!a) return "";
  return std::string(base::TrimSpace(a->value));
}

std::string collapse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    size_t start = i;
    bool space;
    if (b < 0x80) {
      space = b == ' ' || (b >= '\t' && b <= '\r');
      i++;
    } else {
      space = base::IsSpace(base::DecodeRune(s, i));
    }
    if (space) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(s.data() + start, i - start);
  }
  return out;
}

std::string nodeText(const GumboNode* n) {
  std::string raw;
  if (!hasChildren(n)) return raw;
  // An explicit stack: pages can nest deeper than the call stack allows. A null entry marks the
  // end of a separating element.
  std::vector<const GumboNode*> stack;
  auto pushChildren = [&stack](const GumboNode* p) {
    const GumboVector& c = children(p);
    for (unsigned i = c.length; i-- > 0;) stack.push_back(static_cast<const GumboNode*>(c.data[i]));
  };
  pushChildren(n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (c == nullptr) {
      raw += ' ';
      continue;
    }
    switch (c->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        raw += c->v.text.text;
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (skipped(c)) break;
        if (separates(c)) {
          raw += ' ';
          stack.push_back(nullptr);
        }
        pushChildren(c);
        break;
      default:
        break;
    }
  }
  return collapse(raw);
}

}  // namespace article
