// A forgiving first pass over feed bodies. libxml2's streaming reader gives up at the first
// well-formedness error and drops what it had buffered, while real feeds carry HTML entities,
// stray ampersands, unclosed tags and junk after the root. This pass fixes what can be fixed and
// cuts the body cleanly at what cannot, so that the reader always sees well-formed XML.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "feeds/entities.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

constexpr size_t npos = std::string_view::npos;
// libxml2 refuses documents nested deeper than 256 levels; stop well before.
constexpr size_t kMaxDepth = 200;
// libxml2 refuses names longer than 50000 bytes.
constexpr size_t kMaxName = 1000;
// Attributes kept of one element; libxml2 checks each new one against all before it.
constexpr size_t kMaxAttributes = 64;

bool isNameStartRune(char32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || r == '_' || r == ':';
  }
  return (r >= 0xC0 && r <= 0xD6) || (r >= 0xD8 && r <= 0xF6) || (r >= 0xF8 && r <= 0x2FF) ||
         (r >= 0x370 && r <= 0x37D) || (r >= 0x37F && r <= 0x1FFF) || r == 0x200C || r == 0x200D ||
         (r >= 0x2070 && r <= 0x218F) || (r >= 0x2C00 && r <= 0x2FEF) ||
         (r >= 0x3001 && r <= 0xD7FF) || (r >= 0xF900 && r <= 0xFDCF) ||
         (r >= 0xFDF0 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0xEFFFF);
}

bool isNameRune(char32_t r) {
  if (r < 0x80) {
    return isNameStartRune(r) || (r >= '0' && r <= '9') || r == '-' || r == '.';
  }
  return isNameStartRune(r) || r == 0xB7 || (r >= 0x300 && r <= 0x36F) || r == 0x203F ||
         r == 0x2040;
}

bool isXMLChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isSpaceByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes that stop a plain run of character data.
constexpr std::array<bool, 256> makeTextStops(bool markup) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; c++) t[c] = c != '\t' && c != '\n' && c != '\r';
  t[0xEF] = true;  // possible U+FFFE / U+FFFF
  if (markup) {
    t['<'] = true;
    t['&'] = true;
    t['>'] = true;  // escaped, so that no "]]>" can form from the bytes around it
  }
  return t;
}
constexpr auto kTextStops = makeTextStops(true);
constexpr auto kRawStops = makeTextStops(false);

// qname gives a name as XML with namespaces reads it: at most one colon, with a name on either
// side that begins as names do. Other names have their colons turned into "_", so that one odd
// name costs its own meaning rather than the document.
std::string qname(std::string_view name) {
  size_t colon = name.find(':');
  if (colon == npos) return std::string(name);
  if (colon > 0 && colon + 1 < name.size() && name.find(':', colon + 1) == npos) {
    size_t k = colon + 1;
    if (isNameStartRune(base::DecodeRune(name, k))) return std::string(name);
  }
  std::string out(name);
  std::replace(out.begin(), out.end(), ':', '_');
  return out;
}

bool isItemName(std::string_view qname) {
  size_t colon = qname.find(':');
  std::string_view local = colon == npos ? qname : qname.substr(colon + 1);
  return local == "item" || local == "entry";
}

struct Pass {
  std::string_view s;
  size_t i = 0;
  std::string out;
  std::vector<std::string> stack;  // open elements, qualified names as written out
  size_t itemLevel = npos;         // stack index of the outermost open entry
  size_t itemOut = 0;              // where that entry's start tag begins in out
  std::string err;
  bool stopped = false;

  // fail records a syntax error and cuts the output back to before the entry being read, or
  // before the broken tag, so that only complete entries survive.
  void fail(const std::string& msg, size_t cutAt) {
    int line = 1 + static_cast<int>(std::count(s.begin(), s.begin() + std::min(i, s.size()), '\n'));
    err = "xml syntax error on line " + std::to_string(line) + ": " + msg;
    if (itemLevel != npos) {
      cutAt = std::min(cutAt, itemOut);
      stack.resize(itemLevel);
      itemLevel = npos;
    }
    out.resize(std::min(cutAt, out.size()));
    stopped = true;
  }

  // Drops characters that XML forbids; keeps everything else byte for byte, or escaped as text.
  void appendChars(std::string_view t, const std::array<bool, 256>& stops, bool escape = false) {
    size_t k = 0;
    while (k < t.size()) {
      size_t j = k;
      while (j < t.size() && !stops[static_cast<unsigned char>(t[j])]) j++;
      if (escape) {
        appendEscaped(t.substr(k, j - k));
      } else {
        out.append(t.data() + k, j - k);
      }
      if (j >= t.size()) break;
      k = j + 1;
      unsigned char c = t[j];
      if (c == 0xEF) {
        bool nonChar = j + 2 < t.size() && static_cast<unsigned char>(t[j + 1]) == 0xBF &&
                       (static_cast<unsigned char>(t[j + 2]) & 0xFE) == 0xBE;
        if (nonChar) {
          k = j + 3;
        } else {
          out += t[j];
        }
      }
    }
  }

  size_t nameEnd(size_t at) const {
    size_t j = at;
    while (j < s.size()) {
      unsigned char c = s[j];
      if (c < 0x80) {
        if (!isNameRune(c)) break;
        j++;
        continue;
      }
      size_t k = j;
      char32_t r = base::DecodeRune(s, k);
      if (!isNameRune(r)) break;
      j = k;
    }
    return j;
  }

  bool nameStartsAt(size_t at) const {
    if (at >= s.size()) return false;
    size_t k = at;
    return isNameStartRune(base::DecodeRune(s, k));
  }

  void appendEscaped(std::string_view text) {
    for (char c : text) {
      switch (c) {
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '&':
          out += "&amp;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += c;
      }
    }
  }

  // reference handles "&" at t[k]: a reference XML knows is kept, an HTML name is replaced by its
  // text, anything else stays literally. Returns the index after what was consumed.
  size_t reference(std::string_view t, size_t k) {
    size_t j = k + 1;
    if (j < t.size() && t[j] == '#') {
      j++;
      bool hex = j < t.size() && t[j] == 'x';
      if (hex) j++;
      size_t digits = j;
      uint32_t v = 0;
      while (j < t.size()) {
        char c = t[j];
        int d = -1;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          d = c - 'A' + 10;
        }
        if (d < 0) break;
        v = std::min<uint32_t>(v * (hex ? 16 : 10) + d, 0x110000);
        j++;
      }
      if (j > digits && j < t.size() && t[j] == ';' && isXMLChar(v)) {
        out.append(t.data() + k, j + 1 - k);
        return j + 1;
      }
      out += "&amp;";
      return k + 1;
    }
    while (j < t.size() && j - k <= 40 &&
           ((t[j] >= 'a' && t[j] <= 'z') || (t[j] >= 'A' && t[j] <= 'Z') ||
            (t[j] >= '0' && t[j] <= '9'))) {
      j++;
    }
    if (j > k + 1 && j < t.size() && t[j] == ';') {
      std::string_view name = t.substr(k + 1, j - k);  // with ";"
      if (name == "amp;" || name == "lt;" || name == "gt;" || name == "quot;" || name == "apos;") {
        out.append(t.data() + k, j + 1 - k);
        return j + 1;
      }
      std::string_view text = lookupEntity(name);
      if (!text.empty()) {
        appendEscaped(text);
        return j + 1;
      }
    }
    out += "&amp;";
    return k + 1;
  }

  // Character data up to the next markup.
  void text() {
    while (i < s.size()) {
      size_t j = i;
      while (j < s.size() && !kTextStops[static_cast<unsigned char>(s[j])]) j++;
      out.append(s.data() + i, j - i);
      i = j;
      if (i >= s.size()) return;
      char c = s[i];
      if (c == '<') return;
      if (c == '&') {
        i = reference(s, i);
      } else if (c == '>') {
        out += "&gt;";
        i++;
      } else if (static_cast<unsigned char>(c) == 0xEF) {
        bool nonChar = i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
                       (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE;
        if (!nonChar) out += c;
        i += nonChar ? 3 : 1;
      } else {
        i++;  // a control character XML forbids
      }
    }
  }

  void attrValue(std::string_view v) {
    size_t k = 0;
    while (k < v.size()) {
      char c = v[k];
      if (c == '&') {
        k = reference(v, k);
      } else if (c == '<') {
        out += "&lt;";
        k++;
      } else if (c == '"') {
        out += "&quot;";
        k++;
      } else {
        size_t j = k;
        while (j < v.size() && v[j] != '&' && v[j] != '<' && v[j] != '"') j++;
        appendChars(v.substr(k, j - k), kRawStops);
        k = j;
      }
    }
  }

  void skipSpace() {
    while (i < s.size() && isSpaceByte(s[i])) i++;
  }

  void startTag() {
    size_t tagOut = out.size();
    size_t nb = i + 1;
    size_t ne = nameEnd(nb);
    std::string_view raw = s.substr(nb, ne - nb);
    if (raw.size() > kMaxName) return fail("name too long", tagOut);
    std::string name = qname(raw);
    i = ne;
    out += '<';
    out += name;
    std::vector<std::string> seen;
    while (true) {
      skipSpace();
      if (i >= s.size()) return fail("unexpected eof in tag", tagOut);
      char c = s[i];
      if (c == '>') {
        i++;
        out += '>';
        if (stack.size() >= kMaxDepth) return fail("elements nested too deeply", tagOut);
        if (itemLevel == npos && isItemName(name)) {
          itemLevel = stack.size();
          itemOut = tagOut;
        }
        stack.push_back(std::move(name));
        return;
      }
      if (c == '/') {
        if (i + 1 < s.size() && s[i + 1] == '>') {
          i += 2;
          out += "/>";
          return;
        }
        return fail("expected /> in element", tagOut);
      }
      if (!nameStartsAt(i)) return fail("invalid character in element <" + name + ">", tagOut);
      size_t ae = nameEnd(i);
      std::string_view rawAttr = s.substr(i, ae - i);
      if (rawAttr.size() > kMaxName) return fail("name too long", tagOut);
      std::string attr = qname(rawAttr);
      i = ae;
      skipSpace();
      std::string_view value = rawAttr;  // a bare attribute names itself, as in HTML
      if (i < s.size() && s[i] == '=') {
        i++;
        skipSpace();
        if (i >= s.size()) return fail("unexpected eof in tag", tagOut);
        if (s[i] == '"' || s[i] == '\'') {
          size_t q = s.find(s[i], i + 1);
          if (q == npos) return fail("unexpected eof in attribute value", tagOut);
          value = s.substr(i + 1, q - i - 1);
          i = q + 1;
        } else {
          size_t j = i;
          while (j < s.size() && !isSpaceByte(s[j]) && s[j] != '>') j++;
          if (j == i) return fail("missing attribute value", tagOut);
          value = s.substr(i, j - i);
          i = j;
        }
      }
      if (seen.size() >= kMaxAttributes) continue;
      if (std::find(seen.begin(), seen.end(), attr) != seen.end()) continue;
      seen.push_back(attr);
      out += ' ';
      out += attr;
      out += "=\"";
      attrValue(value);
      out += '"';
    }
  }

  void closeTo(size_t level) {
    while (stack.size() > level) {
      out += "</";
      out += stack.back();
      out += '>';
      stack.pop_back();
    }
    if (itemLevel != npos && itemLevel >= stack.size()) itemLevel = npos;
  }

  void endTag() {
    size_t tagOut = out.size();
    size_t nb = i + 2;
    size_t ne = nameEnd(nb);
    if (ne == nb) {
      // "</" that starts no name is text, as a lone "<" is.
      out += "&lt;/";
      i = nb;
      return;
    }
    std::string name = qname(s.substr(nb, ne - nb));
    // Anything between the name and ">" (attributes, stray characters) is passed over.
    size_t gt = s.find('>', ne);
    if (gt == npos) {
      i = ne;
      return fail("unexpected eof in end tag", tagOut);
    }
    i = gt + 1;
    // Close up to the matching open element; an end tag that matches none is ignored.
    for (size_t k = stack.size(); k-- > 0;) {
      if (stack[k] == name) {
        closeTo(k);
        return;
      }
    }
  }

  // Skips "<!...>" declarations (DOCTYPE with its internal subset among them): nothing in them is
  // used, and dropping them keeps entity declarations and external subsets away from the parser.
  bool skipDeclaration() {
    int brackets = 0;
    int angles = 0;
    char quote = 0;
    for (size_t j = i + 2; j < s.size(); j++) {
      char c = s[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        brackets++;
      } else if (c == ']') {
        brackets = std::max(0, brackets - 1);
      } else if (c == '<') {
        if (s.substr(j, 4) == "<!--") {
          size_t e = s.find("-->", j + 4);
          if (e == npos) return false;
          j = e + 2;
        } else {
          angles++;
        }
      } else if (c == '>') {
        if (angles > 0) {
          angles--;
        } else if (brackets == 0) {
          i = j + 1;
          return true;
        }
      }
    }
    return false;
  }

  void markup() {
    std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      size_t e = s.find("-->", i + 4);
      if (e == npos) return fail("unexpected eof in comment", out.size());
      i = e + 3;
    } else if (rest.starts_with("<![CDATA[")) {
      size_t e = s.find("]]>", i + 9);
      if (e == npos) return fail("unexpected eof in cdata section", out.size());
      // Written as escaped text: the section's bytes can never be read as markup, whatever
      // they hold once forbidden characters are dropped.
      appendChars(s.substr(i + 9, e - i - 9), kRawStops, true);
      i = e + 3;
    } else if (rest.starts_with("<!")) {
      if (!skipDeclaration()) return fail("unexpected eof in directive", out.size());
    } else if (rest.starts_with("<?")) {
      size_t e = s.find("?>", i + 2);
      if (e == npos) return fail("unexpected eof in processing instruction", out.size());
      i = e + 2;
    } else if (rest.starts_with("</")) {
      endTag();
    } else if (nameStartsAt(i + 1)) {
      startTag();
    } else {
      // A lone "<" in text, as in "a < b".
      out += "&lt;";
      i++;
    }
  }
};

}  // namespace

Lenient lenientXML(std::string_view utf8) {
  Pass p;
  p.s = utf8;
  p.out.reserve(utf8.size() + utf8.size() / 32 + 16);
  p.out += "<r>";
  while (!p.stopped && p.i < utf8.size()) {
    p.text();
    if (p.i < utf8.size()) p.markup();
  }
  if (!p.stopped && !p.stack.empty()) p.fail("unexpected eof", p.out.size());
  p.closeTo(0);
  p.out += "</r>";
  return Lenient{std::move(p.out), std::move(p.err)};
}

}  // namespace feeds
