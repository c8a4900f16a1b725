// The bounding pass reads a page as the HTML5 tokenizer does (tags, attributes, comments, and
// the raw text of scripts, styles and the like) and keeps a model of gumbo's tree builder, so
// that it knows how deep each start tag would nest and how many nodes the page makes. Tags are
// only ever removed or shortened, never added, and a removed tag becomes an empty comment so that
// the bytes around it cannot join into new markup. The model follows gumbo 0.10.1 where that is
// known; where it is not (the adoption agency's rarer turns), gumbo may nest a few levels deeper
// than the model admits, but never without tags the model counts.
#include <algorithm>
#include <string>

#include "base/html.h"
#include "base/html_tree.h"

namespace base {
namespace htmltree {

bool readTag(std::string_view s, size_t at, bool end, Tag& t) {
  const size_t n = s.size();
  t.end = end;
  t.selfClosing = false;
  t.count = 0;
  t.attrs.clear();
  size_t j = at + (end ? 2 : 1);
  size_t nameAt = j;
  while (j < n && !isSpace(s[j]) && s[j] != '/' && s[j] != '>') j++;
  t.name = lowered(s.substr(nameAt, j - nameAt));
  t.tag = gumbo_tagn_enum(t.name.data(), unsigned(std::min<size_t>(t.name.size(), 1u << 20)));
  enum { Before, Name, AfterName, BeforeValue, AfterQuoted, SelfClosing } st = Before;
  size_t attrAt = 0, nameEnd = 0;
  auto finish = [&](std::string_view value, size_t endAt) {
    if (t.count++ < kHTMLAttributes) {
      t.attrs.push_back(Attr{lowered(s.substr(attrAt, nameEnd - attrAt)), value, endAt});
    }
  };
  while (j < n) {
    char c = s[j];
    switch (st) {
      case Before:
        if (isSpace(c)) {
          j++;
        } else if (c == '/') {
          st = SelfClosing;
          j++;
        } else if (c == '>') {
          t.stop = j + 1;
          return true;
        } else {
          attrAt = j++;
          st = Name;
        }
        break;
      case Name:
        if (isSpace(c) || c == '/' || c == '>' || c == '=') {
          nameEnd = j;
          if (c == '=') {
            st = BeforeValue;
            j++;
          } else {
            st = AfterName;
          }
        } else {
          j++;
        }
        break;
      case AfterName:
        if (isSpace(c)) {
          j++;
        } else if (c == '=') {
          st = BeforeValue;
          j++;
        } else {
          finish({}, nameEnd);
          if (c == '/') {
            st = SelfClosing;
            j++;
          } else if (c == '>') {
            t.stop = j + 1;
            return true;
          } else {
            attrAt = j++;
            st = Name;
          }
        }
        break;
      case BeforeValue:
        if (isSpace(c)) {
          j++;
        } else if (c == '"' || c == '\'') {
          size_t q = s.find(c, j + 1);
          if (q == npos) return false;
          finish(s.substr(j + 1, q - j - 1), q + 1);
          j = q + 1;
          st = AfterQuoted;
        } else if (c == '>') {
          finish({}, j);
          t.stop = j + 1;
          return true;
        } else {
          size_t v = j;
          while (j < n && !isSpace(s[j]) && s[j] != '>') j++;
          if (j >= n) return false;
          finish(s.substr(v, j - v), j);
          st = Before;
        }
        break;
      case AfterQuoted:
        if (isSpace(c)) {
          st = Before;
          j++;
        } else if (c == '/') {
          st = SelfClosing;
          j++;
        } else if (c == '>') {
          t.stop = j + 1;
          return true;
        } else {
          st = Before;
        }
        break;
      case SelfClosing:
        if (c == '>') {
          t.selfClosing = true;
          t.stop = j + 1;
          return true;
        }
        st = Before;
        break;
    }
  }
  return false;
}

// endOfComment is the position after a comment whose "<!--" ends at `at`.
size_t endOfComment(std::string_view s, size_t at) {
  if (s.substr(at, 1) == ">") return at + 1;   // "<!-->"
  if (s.substr(at, 2) == "->") return at + 2;  // "<!--->"
  for (size_t j = s.find("--", at); j != npos; j = s.find("--", j + 1)) {
    size_t k = j + 2;
    while (k < s.size() && s[k] == '-') k++;
    if (k < s.size() && s[k] == '>') return k + 1;
    if (s.substr(k, 2) == "!>") return k + 2;
    j = k - 2;
  }
  return s.size();
}

size_t afterBogus(std::string_view s, size_t at) {
  size_t e = s.find('>', at);
  return e == npos ? s.size() : e + 1;
}

bool endsName(std::string_view s, size_t at, std::string_view name) {
  if (at + name.size() >= s.size() || !equalFold(s.substr(at, name.size()), name)) return false;
  char c = s[at + name.size()];
  return isSpace(c) || c == '/' || c == '>';
}

// scriptEnd finds the end tag that closes script text starting at `at`, following the
// tokenizer through "<!--" escapes, in which a nested "<script>" keeps "</script>" from ending
// the text until "-->" or a "</script>" of its own.
size_t scriptEnd(std::string_view s, size_t at) {
  enum { Data, Escaped, Double } st = Data;
  for (size_t j = at; j < s.size(); j++) {
    char c = s[j];
    if (c == '-' && st != Data && s.substr(j, 3) == "-->") {
      st = Data;
      j += 2;
      continue;
    }
    if (c != '<') continue;
    if (st == Data && s.substr(j, 4) == "<!--") {
      st = Escaped;
      j += 1;  // the dashes may also begin "-->"
      continue;
    }
    if (j + 1 < s.size() && s[j + 1] == '/' && endsName(s, j + 2, "script")) {
      if (st != Double) return j;
      st = Escaped;
    } else if (st == Escaped && endsName(s, j + 1, "script")) {
      st = Double;
    }
  }
  return s.size();
}

// rawEnd finds the end tag that closes raw text starting at `at`.
size_t rawEnd(std::string_view s, size_t at, std::string_view name) {
  for (size_t j = s.find("</", at); j != npos; j = s.find("</", j + 2)) {
    if (j + 2 + name.size() > s.size()) break;
    if (!equalFold(s.substr(j + 2, name.size()), name)) continue;
    size_t k = j + 2 + name.size();
    if (k >= s.size() || isSpace(s[k]) || s[k] == '/' || s[k] == '>') return j;
  }
  return s.size();
}

}  // namespace htmltree

std::string BoundHTML(std::string_view s, RawText rawText) {
  using namespace htmltree;
  std::string out;
  out.reserve(s.size());
  Model m;
  const size_t n = s.size();
  size_t i = 0;
  size_t tokens = 0;  // every token makes at most one node of its own
  Tag t;
  auto text = [&](size_t from, size_t to) {
    tokens++;
    out.append(s.data() + from, to - from);
    bool nonSpace = false;
    for (size_t k = from; k < to && !nonSpace; k++) nonSpace = !isSpace(s[k]);
    m.text(nonSpace);
  };
  while (i < n && tokens + m.implied <= kHTMLNodes) {
    size_t lt = s.find('<', i);
    if (lt == npos) lt = n;
    if (lt > i) text(i, lt);
    if (lt >= n) break;
    tokens++;
    const char c = lt + 1 < n ? s[lt + 1] : '\0';
    const char d = lt + 2 < n ? s[lt + 2] : '\0';
    if (isAlpha(c) || (c == '/' && isAlpha(d))) {
      bool end = c == '/';
      if (!readTag(s, lt, end, t)) {
        out.append(s.data() + lt, n - lt);  // cut short: the tokenizer drops it
        break;
      }
      i = t.stop;
      if (end) {
        if (t.count > kHTMLAttributes) {
          out += "</" + t.name + ">";  // an end tag's attributes mean nothing
        } else {
          out.append(s.data() + lt, t.stop - lt);
        }
        m.end(t);
        continue;
      }
      // A frameset would turn the page into a frame document, which holds no text to read.
      if (m.depth() + Model::need(t) > kHTMLDepth || t.tag == GUMBO_TAG_FRAMESET) {
        out += "<!---->";
        continue;
      }
      if (t.count > kHTMLAttributes) {
        out.append(s.data() + lt, t.attrs.back().end - lt);
        out += t.selfClosing ? " />" : ">";
      } else {
        out.append(s.data() + lt, t.stop - lt);
      }
      Raw raw = m.start(t);
      if (raw != Raw::None) {
        size_t e = raw == Raw::Plain    ? n
                   : raw == Raw::Script ? scriptEnd(s, i)
                                        : rawEnd(s, i, t.name);
        bool drop =
            rawText == RawText::Drop &&
            (t.tag == GUMBO_TAG_SCRIPT || t.tag == GUMBO_TAG_STYLE || t.tag == GUMBO_TAG_IFRAME);
        if (!drop) out.append(s.data() + i, e - i);
        i = e;
      }
      continue;
    }
    size_t next;
    if (c == '!') {
      next = s.substr(lt, 4) == "<!--" ? endOfComment(s, lt + 4) : afterBogus(s, lt + 2);
    } else if (c == '?') {
      next = afterBogus(s, lt + 2);
    } else if (c == '/' && d == '>') {
      next = lt + 3;
    } else if (c == '/' && lt + 2 < n) {
      next = afterBogus(s, lt + 2);
    } else {
      // A "<" that starts no markup is text.
      size_t e = s.find('<', lt + 1);
      if (e == npos) e = n;
      text(lt, e);
      i = e;
      continue;
    }
    out.append(s.data() + lt, next - lt);
    i = next;
  }
  return out;
}

}  // namespace base
