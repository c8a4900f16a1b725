// The feed reader's inner steps: raw entry records and the helpers that turn them into items.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/time.h"

namespace feeds {

// windows-1252's characters for the bytes 0x80..0x9F, which HTML also gives numeric references
// in that range; the five bytes the code page leaves undefined keep their own code points.
inline constexpr char32_t kCP1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// XMLName is an element's namespace URI and local name.
struct XMLName {
  std::string Space;
  std::string Local;
};

struct rawText {
  XMLName Name;
  std::string Text;
};

struct rawLink {
  XMLName Name;
  std::string Href;
  std::string Rel;
  std::string Text;
  std::string Base;  // absolute address a relative href is read against, or empty
};

struct rawMedia {
  XMLName Name;
  std::string URL;
  std::string Type;
  std::string Medium;
};

struct rawCat {
  std::string Term;
  std::string Text;
};

// rawItem holds the children of one "item" or "entry" element, matched by local name.
struct rawItem {
  std::vector<rawMedia> Media;
  std::vector<rawMedia> Grouped;  // "content" inside a "group" child
  std::vector<rawMedia> Thumbs;
  std::vector<rawMedia> Enclosure;
  std::vector<rawText> Titles;
  std::vector<rawText> Descs;
  std::string Summary;
  std::vector<rawLink> Links;
  std::string PubDate;
  std::string Date;
  std::string Published;
  std::string Updated;
  std::vector<rawCat> Cats;
};

// plain returns the first text that is not Media RSS and not blank, untrimmed.
std::string plain(const std::vector<rawText>& texts);
// picture chooses an image address among candidates; thumbnails only as a last resort.
std::string picture(const std::vector<rawMedia>& candidates);
// parseTime reads the date forms feeds use; nullopt when none fits.
std::optional<base::Time> parseTime(std::string_view text);

// charsetReader turns a document in a declared legacy encoding into UTF-8.
base::Result<std::string> charsetReader(std::string_view label, std::string_view input);
// toUTF8 brings a raw feed body to valid UTF-8: byte-order marks, UTF-16, the encoding named by
// the XML declaration, and undeclared legacy bytes.
std::string toUTF8(std::string_view input);

// Lenient is a feed body rewritten as one well-formed XML document: entity references resolved or
// escaped, missing end tags supplied, stray end tags dropped, attributes quoted, and no DOCTYPE,
// comments or processing instructions. Everything sits inside one synthetic root element. A
// syntax error cuts the document at the last complete entry and is reported in err.
struct Lenient {
  std::string xml;
  std::string err;  // empty when the body was read to its end without error
};
Lenient lenientXML(std::string_view utf8);

// shortClean is Shorten(Clean(text), n), cleaning only as much of a long text as the result needs.
std::string shortClean(std::string_view text, size_t n);
// inlineElement tells whether a lower-case element name is inline markup, which joins the text
// around it without a space when removed; every other element separates words.
bool inlineElement(std::string_view name);
// unescapeHTML decodes character references as an HTML5 parser does in text.
std::string unescapeHTML(std::string_view s);

}  // namespace feeds
