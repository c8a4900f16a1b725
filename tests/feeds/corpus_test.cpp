// Real-world feeds from other parsers' test suites: nothing may crash or hang, and every feed a
// strict parser accepts must yield items.
#include <gtest/gtest.h>
#include <libxml/xmlreader.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "feeds/parse.h"
#include "feeds/raw.h"

namespace feeds {
namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(PV_SOURCE_DIR "/../shared/realdata/feeds");

// Binary mode keeps line endings and encodings byte for byte, as the parser must meet them. A file
// that can't be opened reads as an empty string, not an error.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool isFeedFile(const fs::path& p) {
  std::string name = p.filename().string();
  if (name == "README.md" || name.find(".expected.") != std::string::npos) return false;
  return true;
}

// Files the README marks well-formed: the rows whose "well-formed" column reads "yes".
std::set<std::string> wellFormed() {
  std::set<std::string> out;
  std::istringstream in(readAll(kCorpus / "README.md"));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cols;
    std::stringstream ls(line);
    std::string col;
    while (std::getline(ls, col, '|')) cols.push_back(col);
    // cols[0] is empty (text before the first "|"); file, bytes, format, encoding, well-formed.
    if (cols.size() < 6) continue;
    // Takes what lies between the cell's first two backticks, leaving out the spaces around them.
    // The result must equal the corpus-relative path that the test looks up in this set.
    std::string file = cols[1].substr(cols[1].find('`') + 1);
    file = file.substr(0, file.find('`'));
    if (cols[5].find("yes") != std::string::npos) out.insert(file);
  }
  return out;
}

// An href attribute wins over the element's text, so Atom and RSS links are both covered. Names
// are compared without their namespace prefix, so a prefixed link element counts too.
bool hasHTTPLink(xmlNodePtr entry) {
  for (xmlNodePtr c = entry->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || xmlStrcmp(c->name, BAD_CAST "link") != 0) continue;
    xmlChar* href = xmlGetProp(c, BAD_CAST "href");
    xmlChar* text = xmlNodeGetContent(c);
    std::string v = href   ? reinterpret_cast<char*>(href)
                    : text ? reinterpret_cast<char*>(text)
                           : "";
    xmlFree(href);
    xmlFree(text);
    if (v.find("http") != std::string::npos) return true;
  }
  return false;
}

bool hasTitle(xmlNodePtr entry) {
  for (xmlNodePtr c = entry->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "title") == 0) return true;
  }
  return false;
}

// expectsItems asks a strict reading of the body whether any entry has a title and a web link.
bool expectsItems(const std::string& body) {
  xmlDocPtr d = xmlReadMemory(body.data(), static_cast<int>(body.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Without the recover option libxml2 returns null for ill-formed input, so such a body never
  // obliges the parser to find items.
  if (d == nullptr) return false;
  bool found = false;
  // The stack holds the heads of sibling lists, not single nodes: popping one walks the whole list
  // and pushes each element's first child. This avoids recursion on deeply nested feeds.
  std::vector<xmlNodePtr> todo{xmlDocGetRootElement(d)};
  while (!todo.empty() && !found) {
    xmlNodePtr n = todo.back();
    todo.pop_back();
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      bool entry =
          xmlStrcmp(n->name, BAD_CAST "item") == 0 || xmlStrcmp(n->name, BAD_CAST "entry") == 0;
      if (entry && hasTitle(n) && hasHTTPLink(n)) found = true;
      if (n->children) todo.push_back(n->children);
    }
  }
  xmlFreeDoc(d);
  return found;
}

TEST(Corpus, EveryFeedParses) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no real-world feeds at " << kCorpus;
  std::set<std::string> good = wellFormed();
  // With an empty set the check on well-formed files below would pass without testing anything.
  ASSERT_FALSE(good.empty());
  int files = 0, items = 0;
  std::map<std::string, int> failures;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus)) {
    if (!e.is_regular_file() || !isFeedFile(e.path())) continue;
    std::string rel = fs::relative(e.path(), kCorpus).string();
    std::string body = readAll(e.path());
    files++;
    auto got = Parse(body, "corpus");
    // The reader must always be handed well-formed XML, whatever the body.
    Lenient doc = lenientXML(toUTF8(body));
    // The text is already UTF-8 here, so the encoding is passed in and a declaration left in the
    // document is ignored; obeying an old one could misread the bytes.
    xmlDocPtr strict = xmlReadMemory(
        doc.xml.data(), static_cast<int>(doc.xml.size()), nullptr, "UTF-8",
        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    EXPECT_NE(strict, nullptr) << rel << ": lenient pass left ill-formed XML";
    xmlFreeDoc(strict);
    if (got) {
      items += static_cast<int>(got->size());
      for (const Item& it : *got) {
        EXPECT_FALSE(it.Title.empty()) << rel;
        EXPECT_TRUE(it.Link.starts_with("http")) << rel;
      }
      continue;
    }
    std::string reason = got.error().msg;
    // Cuts off the detail after the prefix so that syntax errors share one tally; the line printed
    // below keeps the full message.
    if (reason.starts_with("xml syntax error")) reason = "xml syntax error";
    failures[reason]++;
    std::cout << "  " << rel << ": " << got.error().msg << "\n";
    // A parse failure alone doesn't fail the test. It does so only when the README marks the file
    // well-formed and a strict reading finds an entry with both a title and a web link.
    if (good.count(rel)) {
      EXPECT_FALSE(expectsItems(body)) << rel << " is well-formed but gave: " << got.error().msg;
    }
  }
  std::cout << "corpus: " << files << " files, " << items << " items";
  for (const auto& [reason, n] : failures) std::cout << ", " << n << " x " << reason;
  std::cout << "\n";
}

}  // namespace
}  // namespace feeds
