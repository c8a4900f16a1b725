// The downloader: an item becomes a book in the library folder through a hidden staging folder
// that is renamed into place only once everything in it is whole.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "catalog/catalog.h"
#include "catalog/internal.h"
#include "img/codec.h"
#include "library/library.h"

namespace catalog {
namespace {

constexpr int kWorkers = 4;
constexpr int64_t kMiB = 1 << 20;
constexpr std::string_view kExtensions[] = {".jpg", ".png", ".webp"};

std::string join(const std::string& dir, std::string_view name) {
  return dir + "/" + std::string(name);
}

std::string pageName(int64_t i, std::string_view ext) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld", static_cast<long long>(i + 1));
  return buf + std::string(ext);
}

std::string_view extension(std::string_view data) {
  if (data.substr(0, 4) == "\x89PNG") return ".png";
  if (data.substr(0, 4) == "RIFF") return ".webp";
  return ".jpg";
}

std::string pageLabel(int64_t i) { return "page " + std::to_string(i + 1); }

// Job is what the fetch tasks of one download share.
struct Job {
  const Client& c;
  const Item& item;
  std::string tmp;
  const Progress& progress;
  int64_t limit = kDefaultMax;
  // The candidate position that worked last: once a page needed its second choice, the
  // following pages try that one first.
  std::atomic<size_t> preferred{0};
  // What may still be written before the disk falls under kFreeReserve; the free space is
  // asked once and every byte written is counted against it, since a service's sizes may be
  // missing or wrong.
  std::atomic<int64_t> room{INT64_MAX};
  std::vector<std::string> archives{};  // the files plan's archives as stored

  // take books n bytes of room; false, with nothing booked, when they are not there.
  bool take(int64_t n) {
    int64_t left = room.load();
    while (left >= n) {
      if (room.compare_exchange_weak(left, left - n)) return true;
    }
    return false;
  }

  // Captioned pages are made one at a time: each holds a decoded strip and a whole page.
  std::mutex composing{};
};

base::Error noSpace() { return base::Errorf(std::string(kNoSpace)); }
bool isNoSpace(const base::Error& e) { return e.msg == kNoSpace; }

// pictureCheck accepts a fetched body only when it is a whole picture of a size worth keeping.
std::optional<base::Error> pictureCheck(const std::string& body) {
  // get read one byte past the limit: a body that reached it was cut.
  if (int64_t(body.size()) > kPageLimit) return base::Errorf("picture is too large");
  auto h = img::Sniff(body);
  if (!h) return base::Errorf("not a readable picture");
  if (int64_t(h->w) * h->h > kMaxPixels) {
    return base::Errorf("picture is too large (" + std::to_string(h->w) + "x" +
                        std::to_string(h->h) + ")");
  }
  return std::nullopt;
}

base::Status fetchPage(const base::Context& ctx, Job& j, int64_t i) {
  std::vector<std::string> probed;
  const std::vector<std::string>* cands = &probed;
  if (!j.item.Probe.empty()) {
    std::string n = std::to_string(i);
    probed = {j.item.Probe + n + "_w1620.jpg", j.item.Probe + n + ".jpg"};
  } else {
    cands = &j.item.Pages[size_t(i)];
  }
  size_t count = cands->size();
  size_t pref = j.preferred.load();
  base::Error last = base::Errorf("no address");
  std::optional<std::string> data;
  for (size_t k = 0; k < count && !data; k++) {
    size_t pos = (k + pref) % count;
    auto body = j.c.get(ctx, (*cands)[pos], size_t(kPageLimit) + 1);
    if (!body) {
      if (auto e = ctx.Err()) return *e;
      last = body.error();
      continue;
    }
    if (auto bad = pictureCheck(*body)) {
      last = *bad;
      continue;
    }
    j.preferred.store(pos);
    data = std::move(*body);
  }
  if (!data) return base::Wrap(last, pageLabel(i));

  if (size_t(i) < j.item.Heads.size() && j.c.Compose) {
    std::lock_guard lock(j.composing);
    // Decoded no larger than it is drawn; pictureCheck has read the header.
    auto h = img::Sniff(*data);
    auto [w, ht] = j.c.ComposeSize && h ? j.c.ComposeSize(h->w, h->h) : std::pair{0, 0};
    auto pic = img::DecodeAtLeast(*data, w, ht);
    if (!pic) return base::Wrap(pic.error(), pageLabel(i));
    std::string_view note;
    if (size_t(i) < j.item.Notes.size()) note = j.item.Notes[size_t(i)];
    img::RGBA out = j.c.Compose(*pic, j.item.Heads[size_t(i)], note);
    *pic = img::RGBA();
    auto png = img::EncodePNG(out);
    if (!png) return png.error();
    data = std::move(*png);
  }
  if (!j.take(int64_t(data->size()))) return noSpace();
  return base::WriteFile(join(j.tmp, pageName(i, extension(*data))), *data);
}

base::Status byPages(const base::Context& ctx, Job& j) {
  int64_t n = std::min<int64_t>(j.limit, int64_t(j.item.Pages.size()));
  base::Context child = base::WithCancel(ctx);
  std::mutex mu;  // before the app's mutex: progress is called with it held
  int64_t done = 0;
  std::optional<base::Error> failure;
  detail::Parallel(
      n, kWorkers,
      [&](int64_t i) {
        auto st = fetchPage(child, j, i);
        std::lock_guard lock(mu);
        if (st) {
          done++;
          j.progress(done, n, "pages");
        } else if (!failure) {
          failure = st.error();
          child.Cancel();
        }
      },
      [&] { return child.Done(); });
  if (failure) return *failure;
  if (auto e = ctx.Err()) return *e;
  return base::Ok();
}

base::Status byProbe(const base::Context& ctx, Job& j) {
  int64_t done = 0;
  for (int64_t start = 0; start < j.limit; start += kWorkers) {
    int64_t m = std::min<int64_t>(kWorkers, j.limit - start);
    std::vector<std::optional<base::Status>> got(static_cast<size_t>(m));
    detail::Parallel(m, kWorkers,
                     [&](int64_t k) { got[size_t(k)] = fetchPage(ctx, j, start + k); });
    if (auto e = ctx.Err()) return *e;
    bool end = false;
    for (int64_t k = 0; k < m && !end; k++) {
      const base::Status& st = *got[size_t(k)];
      if (st) {
        done++;
        continue;
      }
      // Fewer than two pages is no book, just an item without rendered pages. A full disk is
      // no end of the book.
      if (done < 2 || isNoSpace(st.error())) return st;
      for (int64_t p = start + k; p < start + m; p++) {
        for (std::string_view ext : kExtensions) ::unlink(join(j.tmp, pageName(p, ext)).c_str());
      }
      end = true;
    }
    j.progress(done, 0, "pages");
    if (end) break;
  }
  return base::Ok();
}

// fileSize is the bytes of the file at path; 0 when it cannot be read.
int64_t fileSize(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? 0 : int64_t(n);
}

// archiveName is the file an archive is stored as: its base name with ".cbz", made distinct
// from the names already used (compared without case, for file systems that ignore it).
std::string archiveName(std::string_view name, std::set<std::string>& used) {
  std::string_view base = name.substr(name.rfind('/') + 1);
  // A NUL would cut the name short of its ".cbz" and hide the book.
  std::string stem = detail::cleanName(base.substr(0, base.rfind('.')));
  // A hidden or nameless archive would be invisible in the library.
  if (stem.empty() || stem[0] == '.') stem = "archive";
  std::string out = stem + ".cbz";
  for (int n = 2; used.count(base::ToLower(out)); n++) {
    out = stem + " (" + std::to_string(n) + ").cbz";
  }
  used.insert(base::ToLower(out));
  return out;
}

base::Status byFiles(const base::Context& ctx, Job& j) {
  size_t n = size_t(std::min<int64_t>(j.limit, int64_t(j.item.Files.size())));
  int64_t total = 0;
  for (size_t k = 0; k < n; k++) {
    int64_t s = std::max<int64_t>(j.item.Files[k].Size, 0);
    total = s > INT64_MAX - total ? INT64_MAX : total + s;
  }
  // Declared sizes let a download that cannot fit fail before its first request; the bytes
  // written are counted as they come all the same.
  int64_t room = j.room.load();
  if (total > room) {
    return base::Errorf(std::string(kNoSpace) + " (" + std::to_string(total / kMiB) +
                        " MB needed, " + std::to_string(std::max<int64_t>(room, 0) / kMiB) +
                        " MB free)");
  }

  std::set<std::string> used;
  int64_t done = 0;
  for (size_t k = 0; k < n; k++) {
    const File& f = j.item.Files[k];
    std::string name = archiveName(f.Name, used);
    std::string path = join(j.tmp, name);
    auto st = j.c.stream(
        ctx, f.URL, path, [&](int64_t m) { j.progress(m + done / kMiB, total / kMiB, "MB"); },
        j.room.load());
    if (!st) {
      if (auto e = ctx.Err()) return *e;
      if (isNoSpace(st.error())) return st.error();
      return base::Wrap(st.error(), f.Name);
    }
    if (!j.take(fileSize(path))) return noSpace();
    library::Book book;
    book.ID = name;
    book.Path = path;
    book.Zip = true;
    auto r = library::Open(book);
    if (!r) return base::Wrap(r.error(), f.Name);
    r->Close();
    j.archives.push_back(name);
    int64_t s = std::max<int64_t>(f.Size, 0);
    done = s > INT64_MAX - done ? INT64_MAX : done + s;
  }
  return base::Ok();
}

// listed tells whether the library's own scan shows what a download put in folder name:
// the folder as a book, or each of the archives inside it.
bool listed(const std::string& libDir, const std::string& name, bool pages,
            const std::vector<std::string>& archives) {
  std::set<std::string> ids;
  for (const auto& b : library::Scan(libDir)) ids.insert(b.ID);
  if (pages) return ids.count(name) > 0;
  for (const auto& a : archives) {
    if (!ids.count(name + "/" + a)) return false;
  }
  return !archives.empty();
}

// directChild tells a name that joined to a folder stays directly inside it.
bool directChild(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace

base::Result<std::string> Client::Download(const base::Context& ctx, const Shelf& shelf,
                                           const std::string& libDir, const Progress& progress,
                                           const Item& item) const {
  Item it = item;
  std::string name = Dir(it);
  if (!directChild(name)) return base::Errorf("bad folder name " + base::Quote(name));
  std::string dest = join(libDir, name);
  // Checked before resolving, so a book already here costs no request.
  if (detail::existsHere(dest)) return name;

  if (!it.HasPlan()) {
    if (auto st = shelf.Resolve(ctx, *this, it); !st) return st.error();
    if (!it.HasPlan()) return base::Errorf("no pages");
  }

  std::string tmp = join(libDir, std::string(kStagingPrefix) + name);
  detail::removeAll(tmp);
  if (auto st = base::MkdirAll(tmp); !st) return st.error();

  Progress report = progress;
  if (!report) report = [](int64_t, int64_t, std::string_view) {};
  bool pages = !it.Probe.empty() || !it.Pages.empty();
  Job j{*this, it, tmp, report};
  if (it.Max >= 1) j.limit = it.Max;
  // A failed look leaves the disk itself to say no.
  if (auto free = FreeSpace ? FreeSpace(tmp) : detail::freeSpace(tmp)) {
    j.room = *free - kFreeReserve;
  }
  base::Status st = j.room.load() <= 0  ? base::Fail(noSpace())
                    : !it.Probe.empty() ? byProbe(ctx, j)
                    : pages             ? byPages(ctx, j)
                                        : byFiles(ctx, j);

  if (!st) {
    detail::removeAll(tmp);
    return st.error();
  }
  if (pages) {
    // The pages are the book; without its metadata it is still readable.
    (void)library::WriteInfo(tmp, library::Info{it.Title, it.Credit, it.Source, it.LTR});
  }
  if (::rename(tmp.c_str(), dest.c_str()) != 0) {
    base::Error e = base::Errorf("rename " + tmp + ": " + std::strerror(errno));
    detail::removeAll(tmp);
    return e;
  }
  // The app reads "in your library" from the folder alone; a folder the scan would not show
  // would be a book that can be neither read nor deleted.
  if (!listed(libDir, name, pages, j.archives)) {
    detail::removeAll(dest);
    return base::Errorf("the book does not show in the library");
  }
  return name;
}

}  // namespace catalog
