/*
 * Answers the questions that article extraction asks of a Gumbo parse tree: what kind of element a
 * node is, whether its text belongs to the story, and how much of that text sits in links. The tag
 * tests skipped, separates and textBlock are the base; roleOf adds what attributes and names
 * reveal, while linkLists and nodeText walk whole subtrees using those tests. The walks keep their
 * own stacks instead of recursing. Text is measured in bytes without ASCII whitespace, by solid,
 * so that counts from different functions can be compared.
 */
#include "article/html.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/utf8.h"

namespace article {

// Gumbo has no name for a tag it does not know, so that name is cut out of the original source
// text and lower-cased. An element with no source text gives an empty name.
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

// The name must be given in lower case, as only the tag's own letters are folded.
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

// Tells a row of plain cells from one used for layout. Cells and inline elements are searched,
// breaks and images passed over, and skipped elements ignored; any other separating element ends
// the search. So a cell holding "<b>x</b>" keeps the row a data row, while one holding a "div" or
// "p" does not.
bool dataRow(const GumboNode* n) {
  if (!is(n, GUMBO_TAG_TR)) return false;
  // Stops at the first element that sets text apart, so each row is read about once.
  std::vector<const GumboNode*> stack;
  pushChildren(stack, n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (!isElement(c)) continue;
    GumboTag t = c->v.element.tag;
    if (t == GUMBO_TAG_TD || t == GUMBO_TAG_TH) {
      pushChildren(stack, c);
    } else if (t == GUMBO_TAG_BR || t == GUMBO_TAG_IMG || !separates(c)) {
      if (t != GUMBO_TAG_BR && t != GUMBO_TAG_IMG) pushChildren(stack, c);
    } else if (!skipped(c)) {
      return false;
    }
  }
  return true;
}

// Elements whose whole text becomes a single block. A table row counts only if dataRow accepts it;
// otherwise callers go down into its cells and find the blocks there.
bool textBlock(const GumboNode* n) {
  if (!isElement(n)) return false;
  switch (n->v.element.tag) {
    case GUMBO_TAG_TR:
      return dataRow(n);
    case GUMBO_TAG_P:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
      return true;
    default:
      return false;
  }
}

// Elements left out together with everything below them. Figures are in the list because their
// captions are not story text, so code that wants their pictures must look for them before this
// test.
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

// Lists the inline elements and treats the rest, unknown tags included, as breaks in the text. A
// tag missing from the list therefore splits a sentence in two, whereas one wrongly added would
// run separate words together.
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

// Only a complete decimal number counts: "640" and "+640" give 640, while "640px", "100%", a
// missing attribute and an overflowing number all give 0. from_chars does not accept a plus sign,
// so it is removed first.
int64_t widthOf(const GumboNode* n) {
  std::string w = attr(n, "width");
  std::string_view s = w;
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

namespace {

// Stems of class and id names, as readers' extractors have long used them. A name holding a
// content stem vouches for the element ("content-with-sidebar" is the story).
constexpr std::string_view kFurniture[] = {
    "comment", "sidebar", "related", "share",      "sharing",    "social",
    "sponsor", "promo",   "advert",  "newsletter", "breadcrumb", "pagination",
    "popup",   "footer",  "byline",  "dateline",   "timestamp",  "author",
};
// A picture's caption and credit are not the story's text either.
constexpr std::string_view kGallery[] = {"gallery", "slideshow", "carousel",
                                         "slider",  "caption",   "credit"};
constexpr std::string_view kContent[] = {"article", "body", "column", "content", "main"};

template <size_t N>
bool holds(std::string_view name, const std::string_view (&stems)[N]) {
  for (std::string_view s : stems)
    if (name.find(s) != std::string_view::npos) return true;
  return false;
}

// Matched as a whole name or a prefix, because "ad" as a stem would also be found in "header",
// "shadow" and "download".
bool isAdName(std::string_view name) {
  return name == "ad" || name == "ads" || name.starts_with("ad-") || name.starts_with("ads-");
}

// hidden reports an element the page never shows, or its title.
bool hidden(const GumboNode* n) {
  if (is(n, GUMBO_TAG_HEAD) || is(n, GUMBO_TAG_TITLE)) return true;
  const GumboVector& attrs = n->v.element.attributes;
  if (attrs.length == 0) return false;
  if (gumbo_get_attribute(&attrs, "hidden")) return true;
  if (base::ToLower(attr(n, "aria-hidden")) == "true") return true;
  std::string style = attr(n, "style");
  if (style.empty()) return false;
  // With the spaces gone, "display: none" and "display:none" match the same search.
  style.erase(std::remove_if(style.begin(), style.end(), [](char c) { return c == ' '; }),
              style.end());
  return base::ToLower(style).find("display:none") != std::string::npos;
}

constexpr size_t kLinkListShare = 3;  // a link list has more than a third of its text in links

}  // namespace

// Hidden elements are furniture even without hints; hints only switch the reading of class and id
// names on or off. The page's "body" and "html" stay plain whatever they are called, since
// rejecting one would lose the entire page.
Role roleOf(const GumboNode* n, bool hints) {
  if (!isElement(n) || is(n, GUMBO_TAG_BODY) || is(n, GUMBO_TAG_HTML)) return Role::Plain;
  if (hidden(n)) return Role::Furniture;
  if (!hints) return Role::Plain;
  std::string names = attr(n, "class");
  std::string id = attr(n, "id");
  if (names.empty() && id.empty()) return Role::Plain;
  // The space keeps the last class and the id apart, so no stem can match across the two.
  names = base::ToLower(names + " " + id);
  bool furniture = false, gallery = false;
  std::string_view rest = names;
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(" \t\n\r\f");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // For the last name find_first_of returns npos, which min turns into the remaining length.
    size_t end = std::min(rest.find_first_of(" \t\n\r\f"), rest.size());
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end);
    // Returns at once, so a content stem in any name outweighs furniture stems in the others:
    // "share main-text" is plain. The other two findings must wait until all names are read.
    if (holds(name, kContent)) return Role::Plain;
    furniture |= holds(name, kFurniture) || isAdName(name);
    gallery |= holds(name, kGallery);
  }
  // Furniture wins over gallery: "related gallery" is dropped whole, pictures included.
  if (furniture) return Role::Furniture;
  return gallery ? Role::Gallery : Role::Plain;
}

// Works on bytes: a two-byte letter such as "é" counts as 2, and so does a no-break space, which
// is not ASCII whitespace.
size_t solid(std::string_view s) {
  size_t n = 0;
  for (char c : s)
    if (!(c == ' ' || (c >= '\t' && c <= '\r'))) n++;
  return n;
}

// Finds containers whose text is mostly links, in one walk that finishes the children before their
// parent. Each finished frame adds its totals to the one below it on the stack, so no subtree is
// counted twice. The root itself is not reported.
Nodes linkLists(const GumboNode* root) {
  Nodes out;
  struct Frame {
    const GumboNode* n;
    unsigned next = 0;  // index of the next child to visit
    size_t solid = 0, links = 0;
    bool counts = true;  // false for a skipped element: its text is not its parent's, but an
                         // article inside it is judged on its own
  };
  std::vector<Frame> stack{{root}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (hasChildren(f.n) && f.next < children(f.n).length) {
      // next is advanced before the push below, which may move the stack's storage and leave f
      // dangling; f is not used after that push.
      auto c = static_cast<const GumboNode*>(children(f.n).data[f.next++]);
      if (c->type == GUMBO_NODE_TEXT || c->type == GUMBO_NODE_CDATA) {
        f.solid += solid(c->v.text.text);
      } else if (isElement(c)) {
        stack.push_back({c, 0, 0, 0, !skipped(c)});
      }
      continue;
    }
    Frame done = f;
    stack.pop_back();
    // Set to the total rather than added, so that anything already counted as link text inside is
    // not counted twice.
    if (is(done.n, GUMBO_TAG_A)) done.links = done.solid;
    if (done.n != root && done.counts && done.solid > 0 &&
        done.links * kLinkListShare > done.solid) {
      switch (done.n->v.element.tag) {
        case GUMBO_TAG_DIV:
        case GUMBO_TAG_SECTION:
        case GUMBO_TAG_UL:
        case GUMBO_TAG_OL:
        case GUMBO_TAG_DL:
        case GUMBO_TAG_TABLE:
          out.insert(done.n);
          break;
        default:
          break;
      }
    }
    if (!stack.empty() && done.counts) {
      stack.back().solid += done.solid;
      stack.back().links += done.links;
    }
  }
  return out;
}

// A missing attribute and an empty one both give an empty string, so callers cannot tell them
// apart.
std::string attr(const GumboNode* n, const char* name) {
  if (!isElement(n)) return "";
  const GumboAttribute* a = gumbo_get_attribute(&n->v.element.attributes, name);
  if (!a) return "";
  return std::string(base::TrimSpace(a->value));
}

// Turns each run of whitespace, Unicode spaces included, into one space and drops it at both ends:
// " a \n b " becomes "a b".
std::string collapse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool gap = false;
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    // Marks the first byte of the character, so that one of several bytes is copied whole.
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
    // The space is written only when another character follows, which is why none is left at the
    // end; the test on out does the same for the start.
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out.append(s.data() + start, i - start);
  }
  return out;
}

// Gives the text below n in page order, leaving out skipped elements. Only descendants are tested,
// so n's own tag does not matter, and if n is itself a link its text is not counted in links.
std::string nodeText(const GumboNode* n, size_t* links) {
  std::string raw;
  if (links) *links = 0;
  if (!hasChildren(n)) return raw;
  // An explicit stack: pages can nest deeper than the call stack allows. A null entry marks the
  // end of a separating element, n itself the end of a link.
  std::vector<const GumboNode*> stack;
  int inLink = 0;
  pushChildren(stack, n);
  while (!stack.empty()) {
    const GumboNode* c = stack.back();
    stack.pop_back();
    if (c == nullptr) {
      raw += ' ';
      continue;
    }
    // n can serve as the marker because the walk starts from its children and never meets n as a
    // node.
    if (c == n) {
      inLink--;
      continue;
    }
    switch (c->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        raw += c->v.text.text;
        if (links && inLink > 0) *links += solid(c->v.text.text);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        if (skipped(c)) break;
        if (links && is(c, GUMBO_TAG_A)) {
          inLink++;
          // Pushed before the children, so it is popped after all of them and the link stays open
          // for exactly its own subtree.
          stack.push_back(n);
        }
        if (separates(c)) {
          // Spaces on both sides keep neighbours apart: "<div>a</div><div>b</div>" reads "a b",
          // not "ab". collapse removes the surplus.
          raw += ' ';
          stack.push_back(nullptr);
        }
        pushChildren(stack, c);
        break;
      default:
        break;
    }
  }
  return collapse(raw);
}

}  // namespace article
