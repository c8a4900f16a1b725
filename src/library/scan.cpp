// Finding the books below the library folder. Folders are opened relative to their parent and
// never through a link, so a link loop cannot trap the walk and a link out of the library cannot
// show (and later have deleted) anything outside it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/utf8.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {
namespace {

// archiveExt is the length of a ".cbz" or ".zip" ending of name, in any case; 0 for none.
size_t archiveExt(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string ext = base::ToLower(name.substr(dot));
  return ext == ".cbz" || ext == ".zip" ? ext.size() : 0;
}

struct Walk {
  std::vector<Book> books;

  // visit looks at the entries of the folder open at fd; rel is its ID ("" for the root).
  void visit(int fd, const std::string& rel, const std::string& path,
             const std::vector<detail::Entry>& entries, int depth) {
    for (const auto& e : entries) {
      if (e.name.empty() || e.name[0] == '.') continue;
      std::string id = rel.empty() ? e.name : rel + "/" + e.name;
      std::string full = detail::joinPath(path, e.name);
      if (!e.dir) {
        if (size_t n = archiveExt(e.name)) {
          Book b{id, full, true, e.name.substr(0, e.name.size() - n), {}};
          if (auto info = detail::archiveComicInfo(fd, e.name)) Apply(*info, b);
          books.push_back(std::move(b));
        }
        continue;
      }
      if (depth >= kMaxDepth) continue;
      int sub = ::openat(fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) continue;
      auto inner = detail::listDir(sub);
      if (inner) folder(sub, id, full, e.name, *inner, depth + 1);
      ::close(sub);
    }
  }

  // folder is a book when a page picture lies directly inside; otherwise it is searched.
  void folder(int fd, const std::string& id, const std::string& path, const std::string& name,
              const std::vector<detail::Entry>& entries, int depth) {
    bool pages = std::any_of(entries.begin(), entries.end(),
                             [](const detail::Entry& e) { return !e.dir && isImage(e.name); });
    if (!pages) {
      visit(fd, id, path, entries, depth);
      return;
    }
    Book b{id, path, false, name, {}};
    // A folder's own "book.json" wins over a "ComicInfo.xml" beside it.
    if (auto info = detail::readInfoFile(fd)) {
      b.Info = std::move(*info);
      if (!b.Info.Title.empty()) b.Title = b.Info.Title;
    } else {
      auto xml = std::find_if(entries.begin(), entries.end(), [](const detail::Entry& e) {
        return !e.dir && base::ToLower(e.name) == "comicinfo.xml";
      });
      if (xml != entries.end()) {
        if (auto ci = detail::folderComicInfo(fd, xml->name)) Apply(*ci, b);
      }
    }
    books.push_back(std::move(b));
  }
};

// place fills in a book's series from its folder and its volume from its name when its own
// metadata gave neither, and gives its sort key: books of one series, in one folder, come
// together in volume order where the series' name would sort; the others by their ID.
std::string place(Book& b, std::string_view fileTitle) {
  std::string_view id = b.ID;
  size_t slash = id.rfind('/');
  std::string_view dir = slash == id.npos ? std::string_view() : id.substr(0, slash);
  std::string_view base = slash == id.npos ? id : id.substr(slash + 1);
  if (b.Series.empty() && !dir.empty()) b.Series = std::string(dir.substr(dir.rfind('/') + 1));
  if (b.Series.empty()) return base::ToLower(id);
  if (b.Volume.empty()) b.Volume = BareVolume(fileTitle);
  // 0x1f sorts before every printable byte: "Sky" and its volumes come before "Sky Couriers".
  std::string key(dir);
  if (!key.empty()) key += '/';
  key += b.Series + '\x1f' + b.Volume + '\x1f' + std::string(base);
  return base::ToLower(key);
}

}  // namespace

std::vector<Book> Scan(const std::string& root) {
  Walk w;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  auto entries = detail::listDir(fd);
  if (entries) w.visit(fd, "", root, *entries, 0);
  ::close(fd);
  // Sort on keys made and lower-cased once rather than at every comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(w.books.size());
  for (size_t i = 0; i < w.books.size(); i++) {
    Book& b = w.books[i];
    size_t slash = b.ID.rfind('/');
    std::string file = b.ID.substr(slash == std::string::npos ? 0 : slash + 1);
    if (size_t n = archiveExt(file); b.Zip && n) file.resize(file.size() - n);
    keys.emplace_back(place(b, file), i);
  }
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return detail::naturalLower(a.first, b.first); });
  std::vector<Book> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(std::move(w.books[k.second]));
  return out;
}

}  // namespace library
