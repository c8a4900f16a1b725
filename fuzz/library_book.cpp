// A comic archive as someone else made it: scan it (which reads its "ComicInfo.xml" from the zip
// records), open it, list its pages and decode the first few; and the same bytes as its
// "book.json" and as a "ComicInfo.xml". Nothing in it may crash the reader or make it hold more
// than a page's limit.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "library/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  library::Info info = library::ParseInfo(in);
  if (library::ParseInfo(library::EncodeInfo(info)) != info) __builtin_trap();

  library::ComicInfo ci = library::ParseComicInfo(in);
  library::Book named{"Vol 1.cbz", "", true, "Vol 1", {}};
  library::Apply(ci, named);
  (void)library::BareVolume(in.substr(0, 64));

  static const std::string dir = "/tmp/pv-fuzz-lib-" + std::to_string(::getpid());
  static const std::string path = dir + "/book.cbz";
  static const bool made = base::MkdirAll(dir).has_value();
  if (!made || !base::WriteFile(path, in)) return 0;
  auto books = library::Scan(dir);
  if (books.size() != 1) __builtin_trap();
  library::Book b;
  b.ID = "book.cbz";
  b.Path = path;
  b.Zip = true;
  if (auto rd = library::Open(b)) {
    rd->Limit = int64_t(8) << 20;
    for (int64_t i = 0; i < std::min<int64_t>(rd->Pages(), 3); i++) (void)rd->Page(i);
    rd->Close();
    if (rd->Pages() > 0 && rd->Page(0)) __builtin_trap();  // read after close
  }
  ::unlink(path.c_str());
  return 0;
}
