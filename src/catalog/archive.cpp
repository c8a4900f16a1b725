// The Archive shelf: advanced search for listing, item metadata for resolving.
#include "catalog/archive.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "base/utf8.h"
#include "catalog/internal.h"
#include "library/library.h"

namespace catalog {
namespace {

constexpr size_t kSearchLimit = 2 << 20;
constexpr size_t kMetadataLimit = 8 << 20;
constexpr int64_t kMaxListPages = 60;
constexpr int64_t kMinLoose = 3;
// Formats are only named in a message; a few dozen say what an item offers.
constexpr size_t kMaxFormats = 64;

// Rounds up for a >= 0 and b > 0 without the overflow that adding b - 1 first could cause: 17 / 8
// gives 2 + 1 = 3, and 16 / 8 stays 2.
int64_t ceilDiv(int64_t a, int64_t b) { return a / b + (a % b != 0); }

// dump writes a value back as compact JSON; objects shown as text are rare enough that their
// original spacing does not matter.
void dump(const base::RawJson& v, std::string& out) {
  switch (v.kind) {
    case base::JsonKind::String:
      // The replace handler matters because the default one throws on invalid UTF-8.
      out += nlohmann::json(v.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      return;
    case base::JsonKind::Array:
      out += '[';
      for (size_t i = 0; i < v.items.size(); i++) {
        if (i) out += ',';
        dump(v.items[i], out);
      }
      out += ']';
      return;
    case base::JsonKind::Object:
      out += '{';
      for (size_t i = 0; i < v.members.size(); i++) {
        if (i) out += ',';
        // The key is wrapped as a string value so that it gets the same quoting and escaping.
        dump(base::RawJson{base::JsonKind::String, v.members[i].first, {}, {}}, out);
        out += ':';
        dump(v.members[i].second, out);
      }
      out += '}';
      return;
    default:
      out += v.text;
  }
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Taking an unsigned char keeps both table indexes within 0 to 15; byte 0xC3 becomes "%C3".
void percent(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

// formEscape encodes a query key or value as an HTML form does, spaces as "+".
std::string formEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      percent(out, c);
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Changes ASCII letters only, so the bytes of other characters and the length stay as they
    // were.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string textOf(const base::RawJson* v) { return v ? text(*v) : std::string(); }

// offered tells an archive file worth offering: not a hidden file and not a copy of the
// resource forks one system packs beside the real files.
bool offered(std::string_view name) {
  // Without a "/", rfind gives npos and adding 1 wraps to 0, so the whole name is taken. A name
  // ending in "/" leaves an empty base and is refused.
  std::string_view base = name.substr(name.rfind('/') + 1);
  return !base.empty() && base[0] != '.' && name.find("__MACOSX") == std::string_view::npos;
}

std::string tooLong(int64_t pages) {
  return "too long to download (" + std::to_string(pages) + " pages)";
}

}  // namespace

std::string text(const base::RawJson& v) {
  switch (v.kind) {
    case base::JsonKind::Null:
      return "";
    case base::JsonKind::String:
      return std::string(base::TrimSpace(v.text));
    case base::JsonKind::Array: {
      std::string out;
      for (const base::RawJson& e : v.items) {
        std::string t = text(e);
        // Empty parts are skipped before the separator is added, so ["A", "", null, "B"] gives "A,
        // B".
        if (t.empty()) continue;
        if (!out.empty()) out += ", ";
        out += t;
      }
      return out;
    }
    default: {
      std::string out;
      dump(v, out);
      return out;
    }
  }
}

bool isPic(std::string_view name) {
  std::string l = lower(name);
  // Tests the whole name, so a folder with "thumb" in it rules out its pictures too.
  if (l.find("thumb") != std::string::npos) return false;
  return base::HasSuffix(l, ".jpg") || base::HasSuffix(l, ".jpeg") || base::HasSuffix(l, ".png") ||
         base::HasSuffix(l, ".webp");
}

std::string escape(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    // A path segment keeps the sub-delimiters a path allows; "/" here separates the parts.
    if (c == '/' || unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' ||
        c == '@') {
      out += char(c);
    } else {
      // Spaces must become %20 here, as "+" means a space only in form data: "a b/c#1.jpg" gives
      // "a%20b/c%231.jpg".
      percent(out, c);
    }
  }
  return out;
}

bool validID(std::string_view id) {
  // Both dot names pass the character test below, but in an address path they mean the current or
  // parent folder.
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

namespace {

// listed is the item of one search doc whose identifier is id.
Item listed(const Archive& a, const base::RawJson& d, const std::string& id) {
  Item it;
  it.ID = id;
  it.Title = base::CutChars(textOf(d.Get("title")), base::kTitleChars);
  if (it.Title.empty()) it.Title = id;
  for (const std::string& part : {textOf(d.Get("creator")), textOf(d.Get("year"))}) {
    if (part.empty()) continue;
    if (!it.Sub.empty()) it.Sub += " · ";
    it.Sub += part;
  }
  it.Credit = a.Credit;
  it.LTR = a.LTR;
  it.Source = a.Base + "/details/" + id;
  it.Thumb = a.Base + "/services/img/" + id;
  it.Count = detail::Atoi(textOf(d.Get("imagecount")));
  return it;
}

}  // namespace

base::Result<Listing> Archive::List(const base::Context& ctx, const Client& c, int64_t page) const {
  std::string q = Query;
  if (q.empty()) {
    q = "collection:(";
    for (size_t i = 0; i < Collections.size(); i++) q += (i ? " OR " : "") + Collections[i];
    q += ")";
  }
  q = "(" + q + ") AND mediatype:texts";
  int64_t size = std::max<int64_t>(PageSize.load(), 1);
  // Keys in alphabetical order, as a form encoder writes them.
  std::string params;
  for (const char* f : {"identifier", "title", "creator", "year", "imagecount"}) {
    params += "fl%5B%5D=" + formEscape(f) + "&";
  }
  params += "output=json&page=" + std::to_string(std::max<int64_t>(page, 0) + 1);
  params += "&q=" + formEscape(q) + "&rows=" + std::to_string(size);
  params += "&sort%5B%5D=" + formEscape("downloads desc");

  auto body = c.get(ctx, Base + "/advancedsearch.php?" + params, kSearchLimit);
  if (!body) return body.error();
  Listing out;
  // However many docs the answer holds, a page shows PageSize of them (and fetches as many
  // thumbnails).
  base::RawJsonList docs{"response.docs", [&](const base::RawJson& d) {
                           if (int64_t(out.Items.size()) >= size) return;
                           const base::RawJson* idv = d.Get("identifier");
                           if (!idv || idv->kind != base::JsonKind::String) return;
                           // The identifier goes into addresses as it stands; anything else
                           // could change what they ask for.
                           if (!validID(idv->text)) return;
                           out.Items.push_back(listed(*this, d, idv->text));
                         }};
  auto doc = base::ReadRawJson(*body, {"response.numFound", "response.docs.*"}, {docs});
  if (!doc) return base::Wrap(doc.error(), "search");
  if (doc->kind != base::JsonKind::Object) return base::Errorf("search: json: not an object");
  if (out.Items.empty()) return base::Errorf("nothing listed");
  int64_t found = detail::Atoi(textOf(doc->Find("response.numFound")));
  out.Pages = std::clamp<int64_t>(ceilDiv(std::max<int64_t>(found, 0), size), 1, kMaxListPages);
  return out;
}

base::Status Archive::Resolve(const base::Context& ctx, const Client& c, Item& item) const {
  std::string prefix = Base + "/download/" + item.ID + "/page/n";
  auto scanned = [&](int64_t count) {
    item.Pages.clear();
    for (int64_t i = 0; i < count; i++) {
      std::string n = std::to_string(i);
      item.Pages.push_back({prefix + n + "_w1620.jpg", prefix + n + ".jpg"});
    }
  };
  if (item.Count > kDefaultMax) return base::Errorf(tooLong(item.Count));
  if (item.Count > 0) {
    scanned(item.Count);
    return base::Ok();
  }

  auto body = c.get(ctx, Base + "/metadata/" + item.ID, kMetadataLimit);
  if (!body) return body.error();
  // The files are read one at a time into what a plan can use: metadata may list tens of
  // thousands, and the page count may come after them.
  std::set<std::string> formats;
  std::vector<std::string> pics;
  int64_t picCount = 0;
  std::vector<File> archives;
  bool scans = false;
  base::RawJsonList files{
      "files", [&](const base::RawJson& f) {
        const base::RawJson* fmt = f.Get("format");
        if (formats.size() < kMaxFormats) {
          formats.insert(fmt && fmt->kind == base::JsonKind::String ? fmt->text : "");
        }
        const base::RawJson* nv = f.Get("name");
        std::string name = nv && nv->kind == base::JsonKind::String ? nv->text : "";
        std::string l = lower(name);
        if (isPic(name)) {
          // Past the most pages a book may have only the count matters.
          if (picCount++ <= kDefaultMax) pics.push_back(std::move(name));
        } else if (base::HasSuffix(l, "_jp2.zip") || base::HasSuffix(l, "_tif.zip") ||
                   base::HasSuffix(l, ".pdf")) {
          scans = true;
        } else if ((base::HasSuffix(l, ".cbz") || base::HasSuffix(l, ".zip")) && offered(name)) {
          archives.push_back(File{name, Base + "/download/" + item.ID + "/" + escape(name),
                                  detail::Atoi(textOf(f.Get("size")))});
        }
      }};
  auto doc = base::ReadRawJson(
      *body, {"metadata.imagecount", "files.*.name", "files.*.format", "files.*.size"}, {files});
  if (!doc) return base::Wrap(doc.error(), "item details");
  if (doc->kind != base::JsonKind::Object) {
    return base::Errorf("item details: json: not an object");
  }
  item.Count = detail::Atoi(textOf(doc->Find("metadata.imagecount")));
  if (item.Count > kDefaultMax) return base::Errorf(tooLong(item.Count));
  if (item.Count > 0) {
    scanned(item.Count);
    return base::Ok();
  }

  auto natural = [](std::string_view a, std::string_view b) { return library::Natural(a, b); };

  if (picCount < kMinLoose) {
    if (!archives.empty()) {
      std::stable_sort(archives.begin(), archives.end(),
                       [&](const File& a, const File& b) { return natural(a.Name, b.Name); });
      for (const File& f : archives) {
        if (f.Size > kFileLimit) {
          return base::Errorf(f.Name + " is too large to download (" +
                              std::to_string(f.Size >> 20) + " MB)");
        }
      }
      item.Files = std::move(archives);
      return base::Ok();
    }
    if (scans) {
      item.Probe = prefix;
      return base::Ok();
    }
    std::string has;
    for (const std::string& f : formats) {
      if (f.empty() || f == "Metadata" || f.find("Thumb") != std::string::npos) continue;
      if (!has.empty()) has += ", ";
      has += f;
    }
    return base::Errorf("no format this app reads (it has: " + has + ")");
  }
  if (picCount > kDefaultMax) return base::Errorf(tooLong(picCount));
  std::stable_sort(pics.begin(), pics.end(), natural);
  item.Pages.clear();
  for (const std::string& p : pics) {
    item.Pages.push_back({Base + "/download/" + item.ID + "/" + escape(p)});
  }
  return base::Ok();
}

}  // namespace catalog
