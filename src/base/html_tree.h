// Internal to the HTML bounding pass: the tags it reads and its model of gumbo's tree builder.
#pragma once

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace base::htmltree {

// Set while this thread runs gumbo: a failed assertion in gumbo jumps back here (html_assert.cpp).
extern thread_local std::jmp_buf* gumboEscape;

inline constexpr size_t npos = std::string_view::npos;

enum class Ns : uint8_t { Html, Svg, Math };
enum class Scope { Default, ListItem, Button, Table };
enum class Mode { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Template };
// How the tokenizer reads what follows a start tag: as markup, as script, as raw text up to the
// element's end tag, or as text to the end of the page.
enum class Raw { None, Script, Text, Plain };

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
inline bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

inline bool equalFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

struct Attr {
  std::string name;  // lower-case
  std::string_view value;
  size_t end = 0;  // just past the attribute in the page
};

// Tag is one start or end tag as the tokenizer reads it.
struct Tag {
  bool end = false;
  bool selfClosing = false;
  std::string name;  // lower-case
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  size_t stop = 0;          // just past the closing ">"
  size_t count = 0;         // attributes, all of them
  std::vector<Attr> attrs;  // the first kHTMLAttributes

  bool has(std::string_view n) const {
    return std::any_of(attrs.begin(), attrs.end(), [&](const Attr& a) { return a.name == n; });
  }
  std::string_view value(std::string_view n) const {
    for (const Attr& a : attrs)
      if (a.name == n) return a.value;
    return {};
  }
};

// readTag reads the tag starting at s[at] ("<x" or "</x"); false when the page ends inside it,
// which makes the tokenizer drop it.
bool readTag(std::string_view s, size_t at, bool end, Tag& t);

// Categories of tags, as gumbo 0.10.1 treats them.
bool isHeading(GumboTag t);
bool isFormatting(GumboTag t);
bool isVoid(GumboTag t);
bool closesP(GumboTag t);
bool closesBlock(GumboTag t);
bool breaksOut(const Tag& t);

struct Entry {
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  Ns ns = Ns::Html;
  bool listed = false;             // is in the formatting list
  bool htmlPoint = false;          // a MathML annotation-xml that holds HTML
  bool gone = false;               // taken off the stack, but still an ancestor of what is above it
  Mode contents = Mode::Template;  // how a template's content is read
  uint32_t id = 0;
  std::string name;  // lower-case; compared for SVG and MathML elements
};

// An entry of the list of active formatting elements: a marker, or an element that is on the
// stack (id) or was closed and would be reopened by the next text (id 0).
struct Active {
  bool marker = false;
  GumboTag tag = GUMBO_TAG_UNKNOWN;
  uint32_t id = 0;
  std::string key;  // name and attributes: at most three equal entries are kept
};

// is tells an HTML element of that tag still on the stack; the others sort elements by the parts
// they play in the tree builder's rules.
bool is(const Entry& e, GumboTag t);
bool isTextPoint(const Entry& e);
bool isHTMLPoint(const Entry& e);
bool isSpecial(const Entry& e);
bool bounds(const Entry& e, Scope k);  // ends the search of an element in that scope
bool isTablePart(GumboTag g);

struct Model {
  std::vector<Entry> stack;  // below it gumbo keeps html and body
  std::vector<Active> list;
  size_t closed = 0;  // list entries that are not on the stack
  uint32_t nextId = 1;
  uint32_t form = 0;   // the form element pointer
  size_t implied = 0;  // elements the tree builder makes without a tag of their own

  // depth is how deep the tree builder's stack may grow without any further start tag: text
  // reopens every closed formatting element.
  size_t depth() const { return stack.size() + closed; }

  size_t find(uint32_t id) const {
    for (size_t i = stack.size(); i-- > 0;)
      if (stack[i].id == id && !stack[i].gone) return i;
    return npos;
  }

  size_t findActive(uint32_t id) const {
    for (size_t i = list.size(); i-- > 0;)
      if (!list[i].marker && list[i].id == id) return i;
    return npos;
  }

  void push(GumboTag tag, Ns ns = Ns::Html, std::string name = {}) {
    Entry e;
    e.tag = tag;
    e.ns = ns;
    e.id = nextId++;
    e.name = std::move(name);
    stack.push_back(std::move(e));
  }

  void pushMarked(GumboTag tag) {
    push(tag);
    list.push_back(Active{true, GUMBO_TAG_UNKNOWN, 0, {}});
  }

  void eraseAt(size_t i) { stack.erase(stack.begin() + std::ptrdiff_t(i)); }
  void eraseActive(size_t i) { list.erase(list.begin() + std::ptrdiff_t(i)); }

  // remove takes an element off the stack from anywhere. In the tree it stays the parent of the
  // elements above it, so it keeps counting until they are popped.
  void remove(size_t i) {
    Entry& e = stack[i];
    if (e.listed) {
      if (size_t a = findActive(e.id); a != npos) eraseActive(a);
      e.listed = false;
    }
    e.gone = true;
    e.id = 0;
    while (!stack.empty() && stack.back().gone) stack.pop_back();
  }

  void clearToMarker() {
    while (!list.empty()) {
      Active a = std::move(list.back());
      list.pop_back();
      if (a.marker) return;
      if (a.id == 0) {
        closed--;
      } else if (size_t i = find(a.id); i != npos) {
        stack[i].listed = false;
      }
    }
  }

  void pop() {
    Entry e = std::move(stack.back());
    stack.pop_back();
    if (e.listed) {
      if (size_t i = findActive(e.id); i != npos) {
        list[i].id = 0;
        closed++;
      }
    }
    while (!stack.empty() && stack.back().gone) stack.pop_back();
  }

  // popTo pops the entry at index i and everything above it.
  void popTo(size_t i) {
    while (stack.size() > i) pop();
  }

  size_t top(GumboTag t) const {
    for (size_t i = stack.size(); i-- > 0;)
      if (is(stack[i], t)) return i;
    return npos;
  }

  // inScope is the index of the topmost t when no boundary of the scope comes before it.
  size_t inScope(GumboTag t, Scope k) const {
    for (size_t i = stack.size(); i-- > 0;) {
      if (is(stack[i], t)) return i;
      if (bounds(stack[i], k)) return npos;
    }
    return npos;
  }

  bool onTop(GumboTag t) const { return !stack.empty() && is(stack.back(), t); }
  bool templateOpen() const { return top(GUMBO_TAG_TEMPLATE) != npos; }

  void closeP() {
    if (size_t i = inScope(GUMBO_TAG_P, Scope::Button); i != npos) popTo(i);
  }

  // The insertion mode the tree builder would be in, read off the stack as its reset does.
  Mode mode() const {
    for (size_t i = stack.size(); i-- > 0;) {
      const Entry& e = stack[i];
      if (e.ns != Ns::Html || e.gone) continue;
      switch (e.tag) {
        case GUMBO_TAG_TD:
        case GUMBO_TAG_TH:
          return Mode::Cell;
        case GUMBO_TAG_CAPTION:
          return Mode::Caption;
        case GUMBO_TAG_TR:
          return Mode::Row;
        case GUMBO_TAG_TBODY:
        case GUMBO_TAG_THEAD:
        case GUMBO_TAG_TFOOT:
          return Mode::TableBody;
        case GUMBO_TAG_TABLE:
          return Mode::Table;
        case GUMBO_TAG_COLGROUP:
          return Mode::ColumnGroup;
        case GUMBO_TAG_TEMPLATE:
          return e.contents;
        default:
          break;
      }
    }
    return Mode::Body;
  }

  // clearTo pops until one of the given elements is on top.
  void clearTo(std::initializer_list<GumboTag> keep) {
    while (!stack.empty()) {
      const Entry& e = stack.back();
      if (e.ns == Ns::Html && std::find(keep.begin(), keep.end(), e.tag) != keep.end()) return;
      pop();
    }
  }

  // cell is the index of the innermost open cell or caption.
  size_t cell() const {
    for (size_t k = stack.size(); k-- > 0;) {
      if (is(stack[k], GUMBO_TAG_TD) || is(stack[k], GUMBO_TAG_TH) ||
          is(stack[k], GUMBO_TAG_CAPTION)) {
        return k;
      }
    }
    return npos;
  }

  void reconstruct() {
    if (list.empty() || list.back().marker || list.back().id != 0) return;
    size_t j = list.size() - 1;
    while (j > 0 && !list[j - 1].marker && list[j - 1].id == 0) j--;
    for (; j < list.size(); j++) {
      push(list[j].tag);
      implied++;
      stack.back().listed = true;
      list[j].id = stack.back().id;
      closed--;
    }
  }

  // lastActive finds the last entry for t after the last marker; behindMarker tells whether the
  // search stopped at a marker rather than at the start of the list.
  size_t lastActive(GumboTag t, bool* behindMarker = nullptr) const {
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].marker) {
        if (behindMarker) *behindMarker = true;
        return npos;
      }
      if (list[i].tag == t) return i;
    }
    if (behindMarker) *behindMarker = false;
    return npos;
  }

  // popMarked pops up to an element that put a marker on the list and clears the list to it.
  void popMarked(size_t i) {
    popTo(i);
    clearToMarker();
  }

  void removeActive(size_t i) {
    if (list[i].id == 0) {
      closed--;
    } else if (size_t k = find(list[i].id); k != npos) {
      stack[k].listed = false;
    }
    eraseActive(i);
  }

  void addFormatting(const Tag& t) {
    std::vector<std::string> parts;
    for (const Attr& a : t.attrs) parts.push_back(a.name + "=" + std::string(a.value));
    std::sort(parts.begin(), parts.end());
    std::string key = t.name;
    for (const auto& p : parts) key += '\0' + p;
    size_t equal = 0, first = npos;
    for (size_t i = list.size(); i-- > 0;) {
      if (list[i].marker) break;
      if (list[i].key == key) {
        equal++;
        first = i;
      }
    }
    if (equal >= 3) removeActive(first);
    push(t.tag);
    stack.back().listed = true;
    list.push_back(Active{false, t.tag, stack.back().id, std::move(key)});
  }

  void anyOtherEnd(GumboTag t) {
    for (size_t i = stack.size(); i-- > 0;) {
      if (is(stack[i], t)) {
        popTo(i);
        return;
      }
      if (isSpecial(stack[i])) return;
    }
  }

  bool adoption(GumboTag subject);
  void htmlStart(const Tag& t, int again = 0);
  void bodyStart(const Tag& t);
  void htmlEnd(const Tag& t, int again = 0);
  void bodyEnd(const Tag& t);
  void foreignStart(const Tag& t);
  void foreignEnd(const Tag& t);
  void text(bool nonSpace);

  // foreign tells whether a token goes by the rules for SVG and MathML content; start is null
  // for text.
  bool foreign(const Tag* start) const {
    if (stack.empty()) return false;
    const Entry& e = stack.back();
    if (e.ns == Ns::Html) return false;
    if (start == nullptr) return !(isTextPoint(e) || isHTMLPoint(e));
    if (start->end) return true;
    if (isTextPoint(e) && start->tag != GUMBO_TAG_MGLYPH && start->tag != GUMBO_TAG_MALIGNMARK)
      return false;
    if (e.ns == Ns::Math && e.tag == GUMBO_TAG_ANNOTATION_XML && start->name == "svg") return false;
    return !isHTMLPoint(e);
  }

  // need is how many entries a start tag may add to the stack: implied table rows and bodies
  // come with cells, and "<div/>" opens a div in HTML.
  static size_t need(const Tag& t) {
    if (t.tag == GUMBO_TAG_TD || t.tag == GUMBO_TAG_TH || t.tag == GUMBO_TAG_TR) return 3;
    if (t.tag == GUMBO_TAG_COL) return 1;
    return isVoid(t.tag) ? 0 : 1;
  }

  // start handles a start tag the pass keeps and tells how the text after it is read.
  Raw start(const Tag& t) {
    const uint32_t before = nextId;
    if (foreign(&t)) {
      foreignStart(t);
    } else {
      htmlStart(t);
    }
    // Only an element the tree builder inserted by the HTML rules switches the tokenizer.
    if (stack.empty()) return Raw::None;
    const Entry& e = stack.back();
    if (e.ns != Ns::Html || e.tag != t.tag || e.id < before) return Raw::None;
    switch (t.tag) {
      case GUMBO_TAG_SCRIPT:
        return Raw::Script;
      case GUMBO_TAG_STYLE:
      case GUMBO_TAG_XMP:
      case GUMBO_TAG_IFRAME:
      case GUMBO_TAG_NOEMBED:
      case GUMBO_TAG_NOFRAMES:
      case GUMBO_TAG_TEXTAREA:
      case GUMBO_TAG_TITLE:
        return Raw::Text;
      case GUMBO_TAG_PLAINTEXT:
        return Raw::Plain;
      default:
        return Raw::None;
    }
  }

  // inSelect tells whether the tree builder is in a "select", where it ignores most tags.
  size_t inSelect() const {
    for (size_t i = stack.size(); i-- > 0;) {
      const Entry& e = stack[i];
      if (e.gone || is(e, GUMBO_TAG_OPTION) || is(e, GUMBO_TAG_OPTGROUP)) continue;
      return is(e, GUMBO_TAG_SELECT) ? i : npos;
    }
    return npos;
  }

  bool tableBelow(size_t i) const {
    while (i-- > 0) {
      if (is(stack[i], GUMBO_TAG_TABLE)) return true;
      if (is(stack[i], GUMBO_TAG_TEMPLATE)) return false;
    }
    return false;
  }

  bool selectStart(const Tag& t, int again);
  bool selectEnd(const Tag& t, int again);

  void end(const Tag& t) {
    if (foreign(&t)) {
      foreignEnd(t);
    } else {
      htmlEnd(t);
    }
  }
};

}  // namespace base::htmltree
