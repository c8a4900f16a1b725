// Reading feed bodies into items: one pass of libxml2's streaming reader over the body made
// well-formed by the lenient pass, collecting the children of every "item" and "entry" element.
#include "feeds/parse.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/gzip.h"
#include "base/utf8.h"
#include "feeds/raw.h"
#include "net/url.h"

namespace feeds {
namespace {

// A compressed body is inflated up to this size; anything beyond is cut like an overlong body.
constexpr size_t kMaxInflated = 32 << 20;
constexpr size_t kSummaryLength = 320;
// The most character data kept of one child of an entry; summaries are cleaned from at most this.
constexpr size_t kMaxField = 64 << 10;
// The most of a raw title that is cleaned and kept; real titles are a few hundred bytes.
constexpr size_t kMaxTitle = 4 << 10;
// An xml:base longer than this is ignored; real ones are short addresses.
constexpr size_t kMaxBase = 4 << 10;

// cut shortens UTF-8 text to at most n bytes without splitting a character.
void cut(std::string& s, size_t n) {
  if (s.size() <= n) return;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) n--;
  s.resize(n);
}

const char* str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// nameOf gives an element's or attribute's namespace and local name. A prefix that was never
// declared stands in for the namespace.
XMLName nameOf(xmlTextReaderPtr r) {
  XMLName n{str(xmlTextReaderConstNamespaceUri(r)), str(xmlTextReaderConstLocalName(r))};
  if (n.Space.empty()) {
    size_t colon = n.Local.find(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < n.Local.size()) {
      n.Space = n.Local.substr(0, colon);
      n.Local.erase(0, colon + 1);
    }
  }
  return n;
}

struct Attrs {
  std::string url, type, medium, href, rel, term;
};

Attrs attrsOf(xmlTextReaderPtr r) {
  Attrs a;
  while (xmlTextReaderMoveToNextAttribute(r) == 1) {
    if (xmlTextReaderIsNamespaceDecl(r) == 1) continue;
    std::string local = nameOf(r).Local;
    std::string value = str(xmlTextReaderConstValue(r));
    if (local == "url") {
      a.url = std::move(value);
    } else if (local == "type") {
      a.type = std::move(value);
    } else if (local == "medium") {
      a.medium = std::move(value);
    } else if (local == "href") {
      a.href = std::move(value);
    } else if (local == "rel") {
      a.rel = std::move(value);
    } else if (local == "term") {
      a.term = std::move(value);
    }
  }
  xmlTextReaderMoveToElement(r);
  return a;
}

rawMedia mediaOf(xmlTextReaderPtr r, XMLName name) {
  Attrs a = attrsOf(r);
  return rawMedia{std::move(name), std::move(a.url), std::move(a.type), std::move(a.medium)};
}

// Where the character data of the child being read goes.
enum class Target { None, Title, Desc, Summary, Link, PubDate, Date, Published, Updated, Cat };

struct ItemReader {
  rawItem item;
  Target target = Target::None;
  std::string text;
  bool inGroup = false;

  // child handles the start of a direct child element; base is the xml:base in force at it.
  void child(xmlTextReaderPtr r, const std::string& base) {
    XMLName name = nameOf(r);
    const std::string& l = name.Local;
    target = Target::None;
    text.clear();
    if (l == "content") {
      item.Media.push_back(mediaOf(r, std::move(name)));
    } else if (l == "group") {
      inGroup = true;
    } else if (l == "thumbnail") {
      item.Thumbs.push_back(mediaOf(r, std::move(name)));
    } else if (l == "enclosure") {
      item.Enclosure.push_back(mediaOf(r, std::move(name)));
    } else if (l == "title") {
      item.Titles.push_back(rawText{std::move(name), ""});
      target = Target::Title;
    } else if (l == "description") {
      item.Descs.push_back(rawText{std::move(name), ""});
      target = Target::Desc;
    } else if (l == "summary") {
      target = Target::Summary;
    } else if (l == "link") {
      Attrs a = attrsOf(r);
      item.Links.push_back(rawLink{std::move(name), std::move(a.href), std::move(a.rel), "", base});
      target = Target::Link;
    } else if (l == "pubDate") {
      target = Target::PubDate;
    } else if (l == "date") {
      target = Target::Date;
    } else if (l == "published") {
      target = Target::Published;
    } else if (l == "updated") {
      target = Target::Updated;
    } else if (l == "category") {
      item.Cats.push_back(rawCat{attrsOf(r).term, ""});
      target = Target::Cat;
    }
  }

  // endChild stores the collected text of the child that just ended.
  void endChild() {
    switch (target) {
      case Target::None:
        break;
      case Target::Title:
        item.Titles.back().Text = std::move(text);
        break;
      case Target::Desc:
        item.Descs.back().Text = std::move(text);
        break;
      case Target::Summary:
        item.Summary = std::move(text);
        break;
      case Target::Link:
        item.Links.back().Text = std::move(text);
        break;
      case Target::PubDate:
        item.PubDate = std::move(text);
        break;
      case Target::Date:
        item.Date = std::move(text);
        break;
      case Target::Published:
        item.Published = std::move(text);
        break;
      case Target::Updated:
        item.Updated = std::move(text);
        break;
      case Target::Cat:
        item.Cats.back().Text = std::move(text);
        break;
    }
    target = Target::None;
    text.clear();
    inGroup = false;
  }
};

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// linkOf picks the entry's web link. A relative href (Atom allows them) is read against the base
// in force at its element; link text is taken as written.
std::string linkOf(const std::vector<rawLink>& links) {
  for (const rawLink& l : links) {
    if (contains(l.Name.Space, "mrss")) continue;
    std::string_view v = base::TrimSpace(l.Href);
    bool href = !v.empty();
    if (!href) v = base::TrimSpace(l.Text);
    if (v.empty() || !(l.Rel.empty() || l.Rel == "alternate")) continue;
    if (href && !v.starts_with("http") && !l.Base.empty()) {
      if (auto u = net::Resolve(l.Base, v)) return std::move(*u);
    }
    return std::string(v);
  }
  return "";
}

// Bases tracks the xml:base in force, resolved to an absolute address, by element depth.
struct Bases {
  std::string address;                          // the feed's own address, or empty
  std::vector<std::pair<int, std::string>> in;  // (depth, base) of open elements that set one

  // enter notes an element start and returns the base in force at it, its own xml:base included.
  const std::string& enter(xmlTextReaderPtr r, int depth) {
    while (!in.empty() && in.back().first >= depth) in.pop_back();
    const std::string& outer = in.empty() ? address : in.back().second;
    if (xmlTextReaderHasAttributes(r) != 1) return outer;
    xmlChar* v = xmlTextReaderGetAttributeNs(r, BAD_CAST "base", XML_XML_NAMESPACE);
    if (v == nullptr) return outer;
    std::string_view ref = base::TrimSpace(str(v));
    std::string resolved;
    if (ref.size() <= kMaxBase) {
      auto u = outer.empty() ? net::Resolve(ref, "") : net::Resolve(outer, ref);
      if (u) resolved = std::move(*u);
    }
    xmlFree(v);
    // An unreadable base leaves relative links unreadable below it rather than guessed.
    in.emplace_back(depth, std::move(resolved));
    return in.back().second;
  }
};

std::optional<Item> toItem(const rawItem& raw, const std::string& source) {
  Item it;
  it.Link = linkOf(raw.Links);
  if (it.Link.size() <= 3 || !it.Link.starts_with("http")) return std::nullopt;
  std::string title = plain(raw.Titles);
  cut(title, kMaxTitle);
  it.Title = Clean(title);
  if (it.Title.empty()) return std::nullopt;
  it.Source = source;
  std::string summary = plain(raw.Descs);
  if (summary.empty()) summary = raw.Summary;
  it.Summary = shortClean(summary, kSummaryLength);
  std::vector<rawMedia> candidates;
  candidates.reserve(raw.Media.size() + raw.Grouped.size() + raw.Enclosure.size() +
                     raw.Thumbs.size());
  for (const auto* list : {&raw.Media, &raw.Grouped, &raw.Enclosure, &raw.Thumbs}) {
    candidates.insert(candidates.end(), list->begin(), list->end());
  }
  it.Image = picture(candidates);
  for (const rawCat& c : raw.Cats) {
    it.Tags += c.Term + " " + c.Text + " ";
  }
  for (const std::string* d : {&raw.PubDate, &raw.Date, &raw.Published, &raw.Updated}) {
    if (auto t = parseTime(*d)) {
      it.Published = *t;
      break;
    }
  }
  return it;
}

void onError(void* arg, xmlErrorPtr e) {
  auto* first = static_cast<std::string*>(arg);
  if (e == nullptr || e->level != XML_ERR_FATAL || !first->empty()) return;
  std::string msg = e->message ? e->message : "malformed document";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  *first = "xml syntax error: " + msg;
}

}  // namespace

std::string plain(const std::vector<rawText>& texts) {
  for (const rawText& t : texts) {
    if (contains(t.Name.Space, "mrss")) continue;
    if (!base::TrimSpace(t.Text).empty()) return t.Text;
  }
  return "";
}

std::string picture(const std::vector<rawMedia>& candidates) {
  std::string thumb;
  for (const rawMedia& m : candidates) {
    std::string_view url = base::TrimSpace(m.URL);
    if (!url.starts_with("http")) continue;
    std::string path = base::ToLower(url);
    path.resize(std::min(path.size(), path.find_first_of("?#")));
    bool image = m.Type.starts_with("image/") || m.Medium == "image" ||
                 base::HasSuffix(path, ".jpg") || base::HasSuffix(path, ".jpeg") ||
                 base::HasSuffix(path, ".png") || base::HasSuffix(path, ".webp");
    if (m.Name.Local == "thumbnail") {
      if (thumb.empty()) thumb = url;
      continue;
    }
    if (image) return std::string(url);
  }
  return thumb;
}

base::Result<std::vector<Item>> Parse(std::string_view input, const std::string& source,
                                      std::string_view address) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });

  std::optional<std::string> inflated = base::Gunzip(input, kMaxInflated);
  Lenient doc = lenientXML(toUTF8(inflated ? std::string_view(*inflated) : input));
  inflated.reset();

  // The lenient pass already removed DOCTYPEs; the options make sure that nothing is ever
  // fetched, no external entity is read and no entity is expanded should one slip through.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC |
                XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
  xmlTextReaderPtr r = xmlReaderForMemory(doc.xml.data(), static_cast<int>(doc.xml.size()), nullptr,
                                          "UTF-8", options);
  if (r == nullptr) return base::Fail("xml reader unavailable");
  std::string readerErr;
  xmlTextReaderSetStructuredErrorHandler(r, onError, &readerErr);

  std::vector<Item> items;
  ItemReader cur;
  Bases bases{std::string(address), {}};
  int itemDepth = -1;
  int rc = 0;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    int type = xmlTextReaderNodeType(r);
    const std::string* base = nullptr;
    if (type == XML_READER_TYPE_ELEMENT) base = &bases.enter(r, xmlTextReaderDepth(r));
    if (itemDepth < 0) {
      if (type != XML_READER_TYPE_ELEMENT) continue;
      const char* local = str(xmlTextReaderConstLocalName(r));
      if (std::strcmp(local, "item") != 0 && std::strcmp(local, "entry") != 0) continue;
      if (xmlTextReaderIsEmptyElement(r) == 1) continue;  // nothing in it to keep
      itemDepth = xmlTextReaderDepth(r);
      cur = ItemReader{};
      continue;
    }
    int depth = xmlTextReaderDepth(r);
    switch (type) {
      case XML_READER_TYPE_ELEMENT:
        if (depth == itemDepth + 1) {
          cur.child(r, *base);
          if (xmlTextReaderIsEmptyElement(r) == 1) cur.endChild();
        } else if (depth == itemDepth + 2 && cur.inGroup &&
                   std::strcmp(str(xmlTextReaderConstLocalName(r)), "content") == 0) {
          cur.item.Grouped.push_back(mediaOf(r, nameOf(r)));
        }
        break;
      case XML_READER_TYPE_TEXT:
      case XML_READER_TYPE_CDATA:
      case XML_READER_TYPE_WHITESPACE:
      case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
        if (depth == itemDepth + 2 && cur.target != Target::None && cur.text.size() < kMaxField) {
          cur.text += str(xmlTextReaderConstValue(r));
          cut(cur.text, kMaxField);
        }
        break;
      case XML_READER_TYPE_END_ELEMENT:
        if (depth == itemDepth + 1) {
          cur.endChild();
        } else if (depth == itemDepth) {
          if (auto it = toItem(cur.item, source)) items.push_back(std::move(*it));
          itemDepth = -1;
        }
        break;
      default:
        break;
    }
  }
  xmlFreeTextReader(r);

  if (!items.empty()) return items;
  if (!doc.err.empty()) return base::Fail(doc.err);
  if (rc < 0 && !readerErr.empty()) return base::Fail(readerErr);
  return base::Fail("no items in feed");
}

}  // namespace feeds
