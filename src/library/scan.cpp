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
          books.push_back({id, full, true, e.name.substr(0, e.name.size() - n), {}});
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
    Book b{id, path, false, name, detail::readInfoAt(fd)};
    if (!b.Info.Title.empty()) b.Title = b.Info.Title;
    books.push_back(std::move(b));
  }
};

}  // namespace

std::vector<Book> Scan(const std::string& root) {
  Walk w;
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {};
  auto entries = detail::listDir(fd);
  if (entries) w.visit(fd, "", root, *entries, 0);
  ::close(fd);
  // Sort on keys lower-cased once rather than at every comparison.
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(w.books.size());
  for (size_t i = 0; i < w.books.size(); i++) keys.emplace_back(base::ToLower(w.books[i].ID), i);
  std::sort(keys.begin(), keys.end(),
            [](const auto& a, const auto& b) { return detail::naturalLower(a.first, b.first); });
  std::vector<Book> out;
  out.reserve(keys.size());
  for (const auto& k : keys) out.push_back(std::move(w.books[k.second]));
  return out;
}

}  // namespace library
