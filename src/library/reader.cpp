// Opening a book and decoding its pages. The archive's directory is read once by Open; a page is
// read (under the book's lock, which libzip needs) and then decoded without the lock, so the
// reader's current page and its background pre-render only queue for the bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/utf8.h"
#include "img/codec.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {
namespace {

// Enough for the header of nearly every picture; for the rare JPEG whose size comes after larger
// metadata, the first kPageMetaBytes are read.
constexpr int64_t kHeadBytes = 64 << 10;
constexpr int64_t kFirstBuffer = 16 << 20;

base::Error closedError() { return base::Error{"book is closed"}; }

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = char(s[0] + 32);
  return s;
}

std::string zipText(zip_error_t* e) { return lowerFirst(zip_error_strerror(e)); }

// readMember reads archive member k. With cut set it stops after limit bytes; otherwise a member
// that inflates past limit fails, whatever size its entry claims.
base::Result<std::string> readMember(detail::Handle& h, size_t k, int64_t limit, bool cut) {
  std::lock_guard lock(h.mu);
  if (h.closed || !h.zip) return base::Fail(closedError());
  zip_uint64_t idx = h.members[k];
  zip_stat_t st;
  zip_stat_init(&st);
  int64_t size = -1;
  if (zip_stat_index(h.zip, idx, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
    size = st.size > zip_uint64_t(INT64_MAX) ? INT64_MAX : int64_t(st.size);
  }
  if (!cut && size > limit) return base::Fail(detail::tooLarge(limit));
  zip_file_t* f = zip_fopen_index(h.zip, idx, 0);
  if (!f) return base::Fail(zipText(zip_get_error(h.zip)));
  int64_t want = cut ? limit : limit + 1;
  std::string out;
  // The entry's size may lie; trust it only for a modest first buffer.
  out.resize(size_t(std::min({want, size >= 0 ? size + 1 : kHeadBytes, kFirstBuffer})));
  size_t n = 0;
  for (;;) {
    if (n == out.size()) {
      if (int64_t(n) >= want) break;
      out.resize(size_t(std::min<int64_t>(want, int64_t(n) * 2 + 65536)));
    }
    zip_int64_t r = zip_fread(f, out.data() + n, out.size() - n);
    if (r < 0) {
      base::Error e{zipText(zip_file_get_error(f))};
      zip_fclose(f);
      return base::Fail(e);
    }
    if (r == 0) break;
    n += size_t(r);
  }
  zip_fclose(f);
  out.resize(n);
  if (!cut && int64_t(n) > limit) return base::Fail(detail::tooLarge(limit));
  return out;
}

base::Result<std::string> readFile(detail::Handle& h, size_t k, int64_t limit, bool cut) {
  {
    // Nothing is released for a folder book, but a closed book reads the same whatever it is.
    std::lock_guard lock(h.mu);
    if (h.closed) return base::Fail(closedError());
  }
  return detail::readAt(AT_FDCWD, h.paths[k], limit, cut);
}

// pageBytes reads page i after its header has passed the pixel rule, and gives that header.
base::Result<std::string> pageBytes(const Reader& r, int64_t i, img::Header& hdrOut) {
  if (i < 0 || i >= r.Pages()) return base::Fail("no page " + std::to_string(i + 1));
  auto& h = *r.h;
  auto read = [&](int64_t limit, bool cut) {
    return h.members.empty() ? readFile(h, size_t(i), limit, cut)
                             : readMember(h, size_t(i), limit, cut);
  };
  int64_t headLimit = std::min(kHeadBytes, r.Limit);
  auto head = read(headLimit, true);
  if (!head) return head;
  bool whole = int64_t(head->size()) < headLimit;
  auto hdr = img::Sniff(*head);
  if (!hdr && !whole) {
    // The size may lie beyond the first bytes, though not beyond the room for metadata.
    headLimit = std::min(kPageMetaBytes, r.Limit);
    head = read(headLimit, true);
    if (!head) return head;
    whole = int64_t(head->size()) < headLimit;
    hdr = img::Sniff(*head);
  }
  if (!hdr) return base::Fail(hdr.error());
  if (int64_t(hdr->w) * int64_t(hdr->h) > kMaxPixels) {
    return base::Fail("page is too large (" + std::to_string(hdr->w) + "x" +
                      std::to_string(hdr->h) + ")");
  }
  hdrOut = *hdr;
  if (whole) return head;
  const int64_t raw = img::RawBytes(*hdr);
  return read(std::min(r.Limit, raw + raw / 64 + kPageMetaBytes), false);
}

}  // namespace

int64_t Reader::Pages() const {
  if (!h) return 0;
  return int64_t(h->members.empty() ? h->paths.size() : h->members.size());
}

base::Result<img::RGBA> Reader::Page(int64_t i) const { return PageAtLeast(i, 0, 0); }

base::Result<img::RGBA> Reader::PageAtLeast(int64_t i, int minW, int minH) const {
  return PageFor(i, [&](int, int) { return std::pair{minW, minH}; });
}

base::Result<img::RGBA> Reader::PageFor(int64_t i, const Need& need) const {
  if (!h) return base::Fail(closedError());
  img::Header hdr;
  auto data = pageBytes(*this, i, hdr);
  if (!data) return base::Fail(data.error());
  auto [minW, minH] = need ? need(hdr.w, hdr.h) : std::pair{0, 0};
  return img::DecodeAtLeast(*data, minW, minH);
}

void Reader::Close() {
  if (!h) return;
  std::lock_guard lock(h->mu);
  h->closed = true;
  if (h->zip) zip_discard(h->zip);
  h->zip = nullptr;
}

namespace {

base::Result<Reader> openZip(const Book& book) {
  int fd = ::open(book.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return base::Fail(detail::sysError("open", book.Path));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Fail("open " + book.Path + ": not a regular file");
  }
  int code = 0;
  zip_t* z = zip_fdopen(fd, 0, &code);
  if (!z) {
    ::close(fd);
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    base::Error err{zipText(&e)};
    zip_error_fini(&e);
    return base::Fail(err);
  }
  auto h = std::make_shared<detail::Handle>();
  h->zip = z;
  // Names only choose members and their order; they never become paths.
  std::vector<std::pair<std::string, zip_uint64_t>> pages;
  zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; i++) {
    const char* name = zip_get_name(z, zip_uint64_t(i), 0);
    if (!name) continue;
    std::string_view s = name;
    if (s.empty() || s.back() == '/' || !isImage(s) || s.find("__MACOSX") != s.npos) continue;
    pages.emplace_back(base::ToLower(s), zip_uint64_t(i));
  }
  if (pages.empty()) return base::Fail("no page images inside");  // the handle discards z
  std::sort(pages.begin(), pages.end(),
            [](const auto& a, const auto& b) { return detail::naturalLower(a.first, b.first); });
  h->members.reserve(pages.size());
  for (const auto& p : pages) h->members.push_back(p.second);
  return Reader{kMaxPageBytes, std::move(h)};
}

base::Result<Reader> openFolder(const Book& book) {
  int fd = ::open(book.Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return base::Fail(detail::sysError("open", book.Path));
  auto entries = detail::listDir(fd);
  ::close(fd);
  if (!entries) return base::Fail(entries.error());
  std::vector<std::pair<std::string, std::string>> pages;
  for (const auto& e : *entries) {
    if (e.dir || !isImage(e.name)) continue;
    std::string path = detail::joinPath(book.Path, e.name);
    pages.emplace_back(base::ToLower(path), path);
  }
  if (pages.empty()) return base::Fail("no page images inside");
  std::sort(pages.begin(), pages.end(),
            [](const auto& a, const auto& b) { return detail::naturalLower(a.first, b.first); });
  auto h = std::make_shared<detail::Handle>();
  h->paths.reserve(pages.size());
  for (auto& p : pages) h->paths.push_back(std::move(p.second));
  return Reader{kMaxPageBytes, std::move(h)};
}

}  // namespace

base::Result<Reader> Open(const Book& book) { return book.Zip ? openZip(book) : openFolder(book); }

}  // namespace library
