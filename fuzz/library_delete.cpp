// Deleting books from a library folder that someone keeps changing: the input builds a tree of
// folders, pages, archives and links (some pointing out of the library), the library is scanned,
// the tree changes again, and every book found, plus paths of the input's own, is deleted. The
// folder beside the library must come through whole, and so must the library folder itself.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "library/library.h"

namespace fs = std::filesystem;

namespace {

// Input reads the fuzzer's bytes as small choices; past the end every choice is 0.
struct Input {
  std::string_view in;
  size_t at = 0;
  bool more() const { return at < in.size(); }
  unsigned pick(unsigned n) { return at < in.size() ? uint8_t(in[at++]) % n : 0; }
};

const char* const kNames[] = {"A", "B", "s.cbz", "0001.jpg", "book.json", "x.txt", "..", "."};

// path is a path of up to four names; "." and ".." only when steps is set.
std::string path(Input& in, bool steps) {
  std::string p;
  for (unsigned depth = 1 + in.pick(4), k = 0; k < depth; k++) {
    if (k) p += "/";
    p += kNames[in.pick(std::size(kNames) - (steps ? 0 : 2))];
  }
  return p;
}

// plain tells that no part of rel below lib is a link, so that building the tree there stays in
// the library: only the deletes are under test.
bool plain(const std::string& lib, const std::string& rel) {
  std::error_code ec;
  fs::path at = lib;
  for (const auto& part : fs::path(rel)) {
    at /= part;
    if (fs::is_symlink(fs::symlink_status(at, ec))) return false;
  }
  return true;
}

// Listing is every path below dir with its kind and size, links not followed.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto st = it->symlink_status(ec);
    std::string e = it->path().string() + " " + std::to_string(int(st.type()));
    if (fs::is_regular_file(st)) e += " " + std::to_string(fs::file_size(it->path(), ec));
    out.push_back(e);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// change makes one step of the tree: a folder, a file or a link at a path of the input's.
void change(Input& in, const std::string& lib, const std::string& out) {
  std::error_code ec;
  std::string rel = path(in, false);
  unsigned what = in.pick(5);
  if (!plain(lib, fs::path(rel).parent_path().string())) return;
  std::string at = lib + "/" + rel;
  // A file written over a link would land where it points.
  if (what == 1 && !plain(lib, rel)) return;
  const std::string targets[] = {out, out + "/d", out + "/a.cbz", "..", "../out", "../out/d", lib};
  switch (what) {
    case 0:
      fs::create_directories(at, ec);
      break;
    case 1:
      fs::create_directories(fs::path(at).parent_path(), ec);
      (void)base::WriteFile(at, "page");
      break;
    case 2:
    case 3:
      fs::create_directories(fs::path(at).parent_path(), ec);
      fs::create_symlink(targets[in.pick(std::size(targets))], at, ec);
      break;
    default:
      // Swap what is there for a link, as another program could between scan and delete.
      fs::remove_all(at, ec);
      fs::create_symlink(targets[in.pick(std::size(targets))], at, ec);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 512) return 0;
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  static const std::string top = "/tmp/pv-fuzz-delete-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove_all(top, ec);
  std::string lib = top + "/lib", out = top + "/out";
  fs::create_directories(lib, ec);
  fs::create_directories(out + "/d", ec);
  (void)base::WriteFile(out + "/a.cbz", "archive");
  (void)base::WriteFile(out + "/d/0001.jpg", "page");
  (void)base::WriteFile(out + "/d/book.json", "{}");
  (void)base::WriteFile(out + "/0002.jpg", "page");
  std::vector<std::string> kept = listing(out);

  for (unsigned n = in.pick(24), k = 0; k < n; k++) change(in, lib, out);
  std::vector<library::Book> books = library::Scan(lib);
  for (unsigned n = in.pick(6), k = 0; k < n; k++) change(in, lib, out);
  for (const auto& b : books) (void)library::Remove(lib, b.ID, b.Zip);
  while (in.more()) {
    bool zip = in.pick(2);
    (void)library::Remove(lib, path(in, true), zip);
  }

  if (listing(out) != kept) __builtin_trap();  // something outside the library went
  if (!fs::is_directory(fs::symlink_status(lib, ec))) __builtin_trap();
  fs::remove_all(top, ec);
  return 0;
}
