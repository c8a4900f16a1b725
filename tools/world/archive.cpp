// The archive-like service under /archive: an advanced search, item metadata, downloads of
// rendered pages and of files, and thumbnails. The items cover every way the app downloads a
// comic and a few ways that fail on purpose; their pictures and archives are drawn on first use.
// An item named "../…" is listed too, and never served: identifiers are only ever looked up.
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.h"
#include "world/internal.h"

namespace world {

namespace {

// Answers requests from one table of items: BuildArchive fills it, and AddArchive registers
// handlers that look an item up by identifier and choose the reply from its Has value and its
// files. Search replies are pieced together from JSON fragments held in the items. Metadata
// replies also need file sizes, so they may draw pictures and pack archives before anything is
// downloaded. Packed archives are kept in a map shared under a lock. The table itself is read
// without a lock, so it has to be filled before requests arrive and stay unchanged afterwards.
constexpr int kThumbW = 360, kThumbH = 540;
constexpr int kLargeW = 1620, kLargeH = 2430;  // the "_w1620" rendering of a scanned page
constexpr int kSmallW = 810, kSmallH = 1215;   // the plain rendering and loose pictures
constexpr int kZipPageW = 600, kZipPageH = 900;
// Counted from zero, like the n in page addresses, so this is the sixth page; an item held as
// Broken needs at least six pages to show it.
constexpr int kBrokenPage = 5;
constexpr int64_t kMB = 1000 * 1000;
// At 1000 MB the sizes and offsets in the big archive still fit the 32-bit fields that bigZip
// writes; a limit above 4 GiB would need another record format.
constexpr int64_t kMaxBigMB = 1000;
const std::string kBigID = "pv-big-archive";

// Turns text into a quoted and escaped JSON string, ready to be pasted into a search reply.
std::string q(std::string_view s) { return nlohmann::json(s).dump(); }

// Makes an item whose search fields are finished JSON fragments: the year is a quoted string, the
// count a bare number, and an empty fragment means that search leaves the field out. File sizes
// are invented from the page count, so 12 pages give a PDF of 1800000 + 90000 * 12 = 2880000
// bytes.
ArchiveItem scans(std::string id, int shelf, std::string title, std::string creator, int year,
                  int pages) {
  ArchiveItem it;
  it.ID = std::move(id);
  it.Shelf = shelf;
  it.Pages = pages;
  it.TitleJSON = q(title);
  it.CreatorJSON = creator.empty() ? "" : q(creator);
  it.YearJSON = q(std::to_string(year));
  it.CountJSON = std::to_string(pages);
  it.Files = {{it.ID + ".pdf", "Text PDF", 1800000 + 90000 * pages},
              {it.ID + "_jp2.zip", "Single Page Processed JP2 ZIP", 9000000 + 700000 * pages}};
  return it;
}

// Starts from scans and then replaces what differs. The count is cleared, so a search result for
// such an item has no imagecount. A file size of -1 asks sizeOf to measure the real content.
ArchiveItem withFiles(std::string id, int shelf, Holding has, std::string title,
                      std::string creator, int year, int pages, std::vector<ArchiveFile> files) {
  ArchiveItem it = scans(std::move(id), shelf, std::move(title), std::move(creator), year, pages);
  it.Has = has;
  it.CountJSON = "";
  it.Files = std::move(files);
  return it;
}

// The service's own files, which the app must pass over.
void addOwnFiles(ArchiveItem& it) {
  it.Files.push_back({it.ID + "_meta.xml", "Metadata", 1400});
  it.Files.push_back({it.ID + "_files.xml", "Metadata", 2100});
  // Ends in .jpg but has a format other than JPEG, so the download route answers it with a line of
  // text and not with a picture.
  it.Files.push_back({"__ia_thumb.jpg", "Item Tile", 21000});
  it.Files.push_back({it.ID + "_archive.torrent", "Archive BitTorrent", 6100});
}

std::vector<ArchiveItem> items() {
  std::vector<ArchiveItem> out;
  // Early newspaper strips: scans of every kind, and the items that misbehave.
  out.push_back(scans("pv-morning-gazette-strips-1906", 0, "The Morning Gazette Strips, 1906",
                      "Hollis Breck", 1906, 12));
  {
    // The same fields in other JSON shapes: lists for title and creator, a bare number for the
    // year and a quoted string for the count. A reader that expects one fixed type per field fails
    // here.
    ArchiveItem it = scans("pv-morning-gazette-strips-1925", 0, "", "", 1925, 10);
    it.TitleJSON = R"(["The Morning Gazette Strips", "the 1925 run"])";
    it.CreatorJSON = R"(["Hollis Breck", "Ada Penrose"])";
    it.YearJSON = "1925";  // a number, as some items give it
    it.CountJSON = q("10");
    out.push_back(std::move(it));
  }
  {
    ArchiveItem it = scans("pv-harbor-funnies-1911", 0, "Harbor Funnies", "Tobias Lane", 1911, 8);
    // The page route refuses the large rendering of these pages with a 404 and serves the plain
    // one.
    it.Has = Holding::SmallScans;
    it.CountJSON = "";  // counted only in the metadata
    out.push_back(std::move(it));
  }
  {
    // Neither the search nor the metadata gives a page count for this item, though its pages are
    // served; the end shows as a 404 at n10.
    std::string id = "pv-sunday-supplement-1909";
    ArchiveItem it =
        withFiles(id, 0, Holding::Probe, "Sunday Supplement Comics, 1909", "Various", 1909, 10,
                  {{id + ".pdf", "Text PDF", 2600000},
                   {"cover.jpg", "JPEG", -1},
                   {"back cover.jpg", "JPEG", -1}});
    addOwnFiles(it);
    out.push_back(std::move(it));
  }
  {
    // Names without leading zeros: sorted as plain text, "page 10.jpg" would come before "page
    // 2.jpg".
    std::vector<ArchiveFile> files;
    for (int k = 1; k <= 10; k++)
      files.push_back({"page " + std::to_string(k) + ".jpg", "JPEG", -1});
    files.push_back({"cover_thumb.jpg", "JPEG Thumb", 9000});
    ArchiveItem it =
        withFiles("pv-loose-pages-1913", 0, Holding::Loose, "Loose Pages of the Harbor Funnies",
                  "Tobias Lane", 1913, 10, std::move(files));
    addOwnFiles(it);
    out.push_back(std::move(it));
  }
  {
    // Eight pages, n0 to n7, so kBrokenPage falls inside the item with good pages on both sides.
    ArchiveItem it = scans("pv-broken-scan-1912", 0, "A Scan With a Torn Page", "Unknown", 1912, 8);
    it.Has = Holding::Broken;
    out.push_back(std::move(it));
  }
  { out.push_back(scans("../pv-escape", 0, "An Item Whose Name Climbs Out", "Nobody", 1910, 4)); }
  const char* towns[] = {"Evening Star",   "Lakeside Courier", "Prairie Herald",
                         "Valley Tribune", "Coastal Ledger",   "Northern Beacon"};
  // Years and lengths grow with k: the first is from 1914 with 6 pages, the last from 1919 with
  // 16.
  for (int k = 0; k < 6; k++) {
    std::string town = towns[k];
    out.push_back(scans("pv-" + Slug(town) + "-strips-19" + std::to_string(14 + k), 0,
                        town + " Strips", "Staff artists", 1914 + k, 6 + 2 * k));
  }

  // Golden-age comic books: archives, a book the app cannot read, and an archive cut short.
  {
    // The volumes are listed out of order, and each file of size -1 is packed from four pages of
    // its own when its size or content is first asked for.
    ArchiveItem it = withFiles("pv-captain-lantern-collection", 1, Holding::Cbz,
                               "Captain Lantern, volumes 1 to 10", "Mara Quill", 1941, 4,
                               {{"vol 10.cbz", "Comic Book ZIP", -1},
                                {"vol 2.cbz", "Comic Book ZIP", -1},
                                {"vol 1.cbz", "Comic Book ZIP", -1},
                                {"Vol 1.zip", "ZIP", -1},  // stored under the same name
                                {"__MACOSX/._vol 1.cbz", "ZIP", 120}});
    addOwnFiles(it);
    out.push_back(std::move(it));
  }
  for (auto [id, title, year] :
       {std::tuple{"pv-skyward-girl-03", "Skyward Girl #3", 1943},
        std::tuple{"pv-iron-owl-12", "The Iron Owl #12", 1945},
        std::tuple{"pv-jungle-post-07", "Jungle Post Adventures #7", 1948}}) {
    ArchiveItem it = withFiles(id, 1, Holding::Cbz, title, "Ray Dunmore", year, 5,
                               {{std::string(title) + ".cbz", "Comic Book ZIP", -1}});
    addOwnFiles(it);
    out.push_back(std::move(it));
  }
  {
    // Listed with a fixed size, but a download gets the line of text, since Epub is not a holding
    // that the download route packs.
    ArchiveItem it =
        withFiles("pv-golden-novel-epub", 1, Holding::Epub, "The Lantern Novel (text only)",
                  "Mara Quill", 1947, 0, {{"lantern-novel.epub", "EPUB", 310000}});
    addOwnFiles(it);
    out.push_back(std::move(it));
  }
  for (int k = 0; k < 5; k++) {
    out.push_back(scans("pv-golden-digest-" + std::to_string(k + 1), 1,
                        "Golden Digest #" + std::to_string(k + 1), "Ray Dunmore", 1950 + k, 8 + k));
  }
  {
    // The metadata gives the size of the whole archive, as sendCut does, so the shortfall shows
    // only during the transfer.
    ArchiveItem it = withFiles("pv-cut-archive", 1, Holding::Cut, "A Download That Stops Halfway",
                               "Unknown", 1949, 4, {{"cut.cbz", "Comic Book ZIP", -1}});
    out.push_back(std::move(it));
  }

  // A manga in volumes, read right to left.
  for (int v = 1; v <= 4; v++) {
    // The single leading zero gives two digits for volumes 1 to 9; a tenth would come out as
    // "010".
    std::string n = "0" + std::to_string(v);
    ArchiveItem it =
        withFiles("pv-night-ward-vol-" + n, 2, Holding::Cbz,
                  "Regards from the Night Ward, volume " + std::to_string(v), "Kei Sato", 2002 + v,
                  5, {{"night-ward-" + n + ".cbz", "Comic Book ZIP", -1}});
    addOwnFiles(it);
    out.push_back(std::move(it));
  }

  // Found by no shelf: an archive of any size, made up while it is sent.
  out.push_back(withFiles(kBigID, 3, Holding::Big, "A Very Large Archive", "", 2024, 1,
                          {{"50mb.cbz", "Comic Book ZIP", 50 * kMB}}));
  return out;
}

// Compares whole identifiers and returns a pointer into the table, or null when nothing matches;
// the pointer lasts as long as Items is not changed.
const ArchiveItem* find(const State& st, std::string_view id) {
  for (const auto& it : st.archive.Items)
    if (it.ID == id) return &it;
  return nullptr;
}

// Matches the full name, case included, so "vol 1.cbz" and "Vol 1.zip" are different files; null
// when the item has no such file.
const ArchiveFile* fileOf(const ArchiveItem& it, std::string_view name) {
  for (const auto& f : it.Files)
    if (f.Name == name) return &f;
  return nullptr;
}

// shelfOf tells which shelf a query asks for; -1: every item.
int shelfOf(const std::string& query) {
  // The tests run in order and the first hit wins. Shelf 3 is never returned, so its item turns up
  // just in searches that match none of these words.
  std::string l = base::ToLower(query);
  if (l.find("fawcett") != std::string::npos) return 1;
  if (l.find("black jack") != std::string::npos) return 2;
  if (l.find("identifier:(") != std::string::npos || l.find("comic strips") != std::string::npos)
    return 0;
  return -1;
}

bool isPicture(std::string_view name) {
  return base::HasSuffix(name, ".jpg") || base::HasSuffix(name, ".png");
}

// zipOf packs the pictures of one archive, stored, with fixed times so that it is the same on
// every run.
base::Result<std::string> zipOf(State& st, const std::string& stem, int pages) {
  // The pointers keep the picture bytes alive until zip_close, because libzip reads from these
  // buffers then and does not copy them earlier.
  std::vector<std::shared_ptr<const std::string>> pics;
  for (int k = 0; k < pages; k++) {
    auto p = Picture(st, "page-" + stem + "-" + std::to_string(k + 1), kZipPageW, kZipPageH, false);
    if (!p) return p.error();
    pics.push_back(*p);
  }
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) return base::Fail("cannot make an archive");
  zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!z) {
    zip_source_free(src);
    return base::Fail("cannot make an archive");
  }
  // zip_close gives up the archive's hold on the source; this extra reference keeps the finished
  // bytes readable below.
  zip_source_keep(src);
  bool ok = true;
  for (size_t k = 0; k < pics.size() && ok; k++) {
    char name[32];
    // Three digits keep name order equal to page order, with 002.jpg before 010.jpg.
    std::snprintf(name, sizeof name, "%03zu.jpg", k + 1);
    zip_source_t* s = zip_source_buffer(z, pics[k]->data(), pics[k]->size(), 0);
    zip_int64_t at = s ? zip_file_add(z, name, s, ZIP_FL_ENC_UTF_8) : -1;
    // libzip takes over the source only when the add succeeds, so after a failure it still has to
    // be freed here.
    if (at < 0) {
      zip_source_free(s);
      ok = false;
      break;
    }
    ok = zip_set_file_compression(z, zip_uint64_t(at), ZIP_CM_STORE, 0) == 0 &&
         zip_file_set_mtime(z, zip_uint64_t(at), 946684800, 0) == 0;
  }
  if (!ok || zip_close(z) != 0) {
    if (ok) zip_discard(z);
    zip_source_free(src);
    return base::Fail("cannot make an archive");
  }
  std::string out;
  zip_stat_t sb;
  // A failed open, an unknown size or a short read leaves out empty, and the check below turns
  // that into an error.
  if (zip_source_open(src) == 0) {
    if (zip_source_stat(src, &sb) == 0 && (sb.valid & ZIP_STAT_SIZE)) {
      out.resize(size_t(sb.size));
      if (zip_source_read(src, out.data(), sb.size) != zip_int64_t(sb.size)) out.clear();
    }
    zip_source_close(src);
  }
  zip_source_free(src);
  if (out.empty()) return base::Fail("cannot make an archive");
  return out;
}

// archiveOf finds or makes an item's archive.
base::Result<std::shared_ptr<const std::string>> archiveOf(State& st, const ArchiveItem& it,
                                                           const ArchiveFile& f) {
  std::string key = it.ID + "/" + f.Name;
  {
    // The lock covers the lookup and not the packing, so a slow first build does not hold up
    // requests for other archives.
    std::lock_guard lk(st.archive.mu);
    if (auto found = st.archive.zips.find(key); found != st.archive.zips.end())
      return found->second;
  }
  std::string stem = Slug(it.ID + " " + f.Name);
  auto made = zipOf(st, stem, it.Pages);
  if (!made) return made.error();
  auto data = std::make_shared<const std::string>(std::move(*made));
  std::lock_guard lk(st.archive.mu);
  // Two requests may pack the same archive at once. emplace keeps the entry that came first, and
  // both callers get that one. Failures are not stored, so the next request tries again.
  return st.archive.zips.emplace(key, data).first->second;
}

// sizeOf is a file's size as the metadata gives it.
int64_t sizeOf(State& st, const ArchiveItem& it, const ArchiveFile& f) {
  // Fixed sizes are returned as they stand. Others are measured on the content that the download
  // route sends, under the same picture name or archive key; content that cannot be made counts as
  // 0.
  if (f.Size >= 0) return f.Size;
  if (isPicture(f.Name)) {
    auto p = Picture(st, "page-" + Slug(it.ID + " " + f.Name), kSmallW, kSmallH, false);
    return p ? int64_t((*p)->size()) : 0;
  }
  auto z = archiveOf(st, it, f);
  return z ? int64_t((*z)->size()) : 0;
}

// ---- The big archive: a zip of one page and a filler of zeros, both stored, sent as head,
// zeros and tail so that no size of it is ever held in memory ----

struct Le {
  // Collects bytes with the lowest first, as zip records need them: u32(0x04034b50) appends 50 4B
  // 03 04.
  std::string s;
  void u16(uint32_t v) {
    for (int k = 0; k < 2; k++) s += char((v >> (8 * k)) & 0xFF);
  }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; k++) s += char((v >> (8 * k)) & 0xFF);
  }
};

// The parts follow each other in this order: head holds everything up to the filler's data, zeros
// is just a count, and tail holds the central directory and the end record.
struct BigZip {
  std::string head, tail;
  uint64_t zeros = 0;
  uint64_t Size() const { return head.size() + zeros + tail.size(); }
};

uint32_t zeroCRC(uint64_t n) {
  // The CRC of n zero bytes by doubling, so that the size costs nothing to announce.
  static const std::string block(1 << 16, '\0');
  uLong unit = crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(block.size()));
  uLong crc = crc32(0, nullptr, 0);
  uLong part = unit;
  z_off_t partLen = z_off_t(block.size());
  uint64_t whole = n / block.size();
  // In each round part is the CRC of partLen zeros, and both double. The set bits of whole choose
  // which parts to join: for n = 200000, whole is 3, so 65536 and 131072 zeros are joined, and the
  // remaining 3392 are added after the loop.
  for (; whole; whole >>= 1) {
    if (whole & 1) crc = crc32_combine(crc, part, partLen);
    part = crc32_combine(part, part, partLen);
    partLen *= 2;
  }
  uint64_t rest = n % block.size();
  return uint32_t(crc32_combine(
      crc, crc32(0, reinterpret_cast<const Bytef*>(block.data()), uInt(rest)), z_off_t(rest)));
}

// Lays out an archive of exactly total bytes. If total is no larger than the page and the records
// together, the filler is empty and the result may be larger than asked.
BigZip bigZip(const std::string& page, uint64_t total) {
  const std::string pageName = "001.jpg", fillName = "filler.bin";
  auto local = [](Le& o, const std::string& name, uint32_t crc, uint32_t size) {
    o.u32(0x04034b50), o.u16(20), o.u16(0), o.u16(0), o.u16(0), o.u16(0x21);
    o.u32(crc), o.u32(size), o.u32(size), o.u16(uint32_t(name.size())), o.u16(0);
    o.s += name;
  };
  auto central = [](Le& o, const std::string& name, uint32_t crc, uint32_t size, uint32_t at) {
    o.u32(0x02014b50), o.u16(20), o.u16(20), o.u16(0), o.u16(0), o.u16(0), o.u16(0x21);
    o.u32(crc), o.u32(size), o.u32(size), o.u16(uint32_t(name.size())), o.u16(0), o.u16(0);
    o.u16(0), o.u16(0), o.u32(0), o.u32(at);
    o.s += name;
  };
  BigZip z;
  uint32_t pageCRC =
      uint32_t(crc32(0, reinterpret_cast<const Bytef*>(page.data()), uInt(page.size())));
  Le h;
  local(h, pageName, pageCRC, uint32_t(page.size()));
  h.s += page;
  // Taken before the filler's own header is written, since the central directory must point at the
  // start of that header.
  uint32_t fillAt = uint32_t(h.s.size());
  // The filler's header states its size and CRC, so the length of every record must be known
  // before the rest is written: 30 bytes plus the name for a local header, 46 plus the name for a
  // central entry and 22 for the end record. A page of 60000 bytes gives 60208, which leaves
  // 49939792 zeros in a 50 MB archive.
  uint64_t fixed =
      h.s.size() + 30 + fillName.size() + 46 * 2 + pageName.size() + fillName.size() + 22;
  z.zeros = total > fixed ? total - fixed : 0;
  uint32_t zc = zeroCRC(z.zeros);
  local(h, fillName, zc, uint32_t(z.zeros));
  z.head = h.s;
  Le t;
  central(t, pageName, pageCRC, uint32_t(page.size()), 0);
  central(t, fillName, zc, uint32_t(z.zeros), fillAt);
  // Measured before the end record is appended to the same buffer, because the directory's size
  // must not include it.
  uint32_t cdSize = uint32_t(t.s.size());
  t.u32(0x06054b50), t.u16(0), t.u16(0), t.u16(2), t.u16(2), t.u32(cdSize);
  t.u32(uint32_t(z.head.size() + z.zeros)), t.u16(0);
  z.tail = t.s;
  return z;
}

void sendBig(State& st, httplib::Response& res, int64_t mb) {
  auto page = Picture(st, "page-big-archive", kZipPageW, kZipPageH, false);
  if (!page) {
    res.status = 500;
    return;
  }
  // Shared pointers, because the server calls the provider after this function has returned.
  auto z = std::make_shared<BigZip>(bigZip(**page, uint64_t(mb * kMB)));
  auto zeros = std::make_shared<std::string>(256 << 10, '\0');
  res.set_content_provider(
      z->Size(), "application/zip", [z, zeros](size_t off, size_t len, httplib::DataSink& sink) {
        // Each call writes from one part and at most 256 KiB, the length of the zero buffer; the
        // server calls again with a higher offset until the announced size is reached.
        len = std::min(len, zeros->size());
        if (off < z->head.size())
          return sink.write(z->head.data() + off, std::min(len, z->head.size() - off));
        off -= z->head.size();
        if (off < z->zeros)
          return sink.write(zeros->data(), std::min<uint64_t>(len, z->zeros - off));
        off -= z->zeros;
        return sink.write(z->tail.data() + off, std::min(len, z->tail.size() - off));
      });
}

// sendCut promises the whole archive and stops halfway.
void sendCut(httplib::Response& res, std::shared_ptr<const std::string> data) {
  res.set_content_provider(data->size(), "application/zip",
                           [data](size_t off, size_t, httplib::DataSink& sink) {
                             size_t half = data->size() / 2;
                             // For 1000 bytes the first call sends 500 and the next, at offset
                             // 500, returns false, which makes the server drop the connection with
                             // half of the announced length missing.
                             if (off >= half) return false;
                             return sink.write(data->data() + off, half - off);
                           });
}

void notFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("Item cannot be found.", "text/plain");
}

void fail(httplib::Response& res, const base::Error& e) {
  res.status = 500;
  res.set_content(e.msg, "text/plain");
}

// Accepts digits alone and at most nine of them, so stoll can neither throw nor overflow. Other
// input gives the fallback, while numbers out of range are clamped: rows=500 becomes 100 and
// rows=0 becomes 1.
int64_t number(const std::string& s, int64_t fallback, int64_t lo, int64_t hi) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return fallback;
  return std::clamp<int64_t>(std::stoll(s), lo, hi);
}

std::string search(const State& st, const httplib::Request& req) {
  int shelf = shelfOf(req.get_param_value("q"));
  int64_t rows = number(req.get_param_value("rows"), 50, 1, 100);
  int64_t page = number(req.get_param_value("page"), 1, 1, 100000);
  std::vector<const ArchiveItem*> found;
  for (const auto& it : st.archive.Items)
    if (shelf < 0 || it.Shelf == shelf) found.push_back(&it);
  std::string docs;
  // With 50 rows, page 2 covers indexes 50 to 99. A page past the end gives an empty list, while
  // numFound still tells the full count.
  for (int64_t k = (page - 1) * rows; k < std::min<int64_t>(page * rows, int64_t(found.size()));
       k++) {
    const ArchiveItem& it = *found[size_t(k)];
    std::string d = "{\"identifier\":" + q(it.ID);
    // The values are JSON already and are pasted in unquoted; encoding them again would turn lists
    // and numbers into strings.
    for (auto [key, json] :
         {std::pair{"title", &it.TitleJSON}, std::pair{"creator", &it.CreatorJSON},
          std::pair{"year", &it.YearJSON}, std::pair{"imagecount", &it.CountJSON}})
      if (!json->empty()) d += std::string(",\"") + key + "\":" + *json;
    d += "}";
    docs += (docs.empty() ? "" : ",") + d;
  }
  nlohmann::ordered_json header = {
      {"status", 0},
      {"QTime", 7},
      {"params", {{"query", req.get_param_value("q")}, {"rows", rows}}}};
  return "{\"responseHeader\":" + header.dump() +
         ",\"response\":{\"numFound\":" + std::to_string(found.size()) +
         ",\"start\":" + std::to_string((page - 1) * rows) + ",\"docs\":[" + docs + "]}}";
}

std::string metadata(State& st, const ArchiveItem& it) {
  nlohmann::ordered_json meta = {{"identifier", it.ID}, {"mediatype", "texts"}};
  auto title = nlohmann::json::parse(it.TitleJSON.empty() ? "null" : it.TitleJSON, nullptr, false);
  if (!title.is_null()) meta["title"] = title;
  // Probe is left out on purpose of this list: its pages exist, but their number is not announced.
  if (it.Has == Holding::Scans || it.Has == Holding::SmallScans || it.Has == Holding::Broken)
    meta["imagecount"] = std::to_string(it.Pages);
  nlohmann::ordered_json files = nlohmann::ordered_json::array();
  // Measuring may be slow the first time: the item with ten volumes listed as four archives has 16
  // pages drawn and packed here.
  for (const auto& f : it.Files)
    files.push_back({{"name", f.Name},
                     {"source", "original"},
                     {"format", f.Format},
                     {"size", std::to_string(sizeOf(st, it, f))}});
  nlohmann::ordered_json doc = {{"created", 1700000000}, {"metadata", meta}, {"files", files}};
  return doc.dump();
}

}  // namespace

// Replaces the whole table without a lock, which would leave pointers from find dangling if a
// request were running.
void BuildArchive(State& st) { st.archive.Items = items(); }

// The server tries routes in the order they are added, and the last pattern also matches page and
// big archive addresses. It must stay last, or those requests would be treated as plain file
// names.
void AddArchive(State& st) {
  st.srv.Get("/archive/advancedsearch.php",
             [&st](const httplib::Request& req, httplib::Response& res) {
               Send(res, search(st, req), "application/json");
             });
  // Identifiers are matched against the items, never used as names of anything.
  st.srv.Get(R"(/archive/metadata/([^/]{1,100}))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const ArchiveItem* it = find(st, req.matches[1].str());
               // The real service answers an unknown item with an empty document.
               Send(res, it ? metadata(st, *it) : "{}", "application/json");
             });
  st.srv.Get(R"(/archive/services/img/([^/]{1,100}))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const ArchiveItem* it = find(st, req.matches[1].str());
               if (!it) return notFound(res);
               auto data = Picture(st, "cover-" + Slug(it->ID), kThumbW, kThumbH, false);
               if (!data) return fail(res, data.error());
               res.set_header("Cache-Control", "max-age=86400");
               Send(res, *data, "image/jpeg");
             });
  st.srv.Get(R"(/archive/download/([^/]{1,100})/page/n(\d{1,4})(_w1620)?\.jpg)",
             [&st](const httplib::Request& req, httplib::Response& res) {
               const ArchiveItem* it = find(st, req.matches[1].str());
               int i = std::stoi(req.matches[2]);
               bool large = req.matches[3].matched;
               // Pages count from zero, so 12 pages answer n0 to n11. The four-digit limit in the
               // pattern keeps stoi in range, and the null test must come before the item is used.
               if (!it || i >= it->Pages ||
                   !(it->Has == Holding::Scans || it->Has == Holding::SmallScans ||
                     it->Has == Holding::Probe || it->Has == Holding::Broken) ||
                   (large && it->Has == Holding::SmallScans))
                 return notFound(res);
               if (it->Has == Holding::Broken && i == kBrokenPage) {
                 Send(res,
                      SimplePage("Page unavailable", "<p>This page could not be rendered.</p>"),
                      "text/html; charset=utf-8");
                 return;
               }
               std::string name = "page-" + Slug(it->ID) + "-" + std::to_string(i);
               auto data = large ? Picture(st, name, kLargeW, kLargeH, false)
                                 : Picture(st, name, kSmallW, kSmallH, false);
               if (!data) return fail(res, data.error());
               Send(res, *data, "image/jpeg");
             });
  st.srv.Get(R"(/archive/download/([^/]{1,100})/(\d{1,4})mb\.cbz)",
             [&st](const httplib::Request& req, httplib::Response& res) {
               int64_t mb = std::stoll(req.matches[2]);
               // Any size from 1 to 1000 MB is served, though the item lists just one file; 0 and
               // larger numbers get a 404.
               if (req.matches[1].str() != kBigID || mb < 1 || mb > kMaxBigMB) return notFound(res);
               sendBig(st, res, mb);
             });
  // The name part may contain slashes, which the listed "__MACOSX/._vol 1.cbz" needs.
  st.srv.Get(R"(/archive/download/([^/]{1,100})/(.{1,200}))", [&st](const httplib::Request& req,
                                                                    httplib::Response& res) {
    const ArchiveItem* it = find(st, req.matches[1].str());
    const ArchiveFile* f = it ? fileOf(*it, req.matches[2].str()) : nullptr;
    if (!f) return notFound(res);
    // The format is tested as well as the ending, so thumbnails and tiles fall through to the line
    // of text.
    if (isPicture(f->Name) && f->Format == "JPEG") {
      auto data = Picture(st, "page-" + Slug(it->ID + " " + f->Name), kSmallW, kSmallH, false);
      if (!data) return fail(res, data.error());
      Send(res, *data, "image/jpeg");
      return;
    }
    if ((it->Has == Holding::Cbz || it->Has == Holding::Cut) &&
        (base::HasSuffix(f->Name, ".cbz") || base::HasSuffix(f->Name, ".zip"))) {
      auto data = archiveOf(st, *it, *f);
      if (!data) return fail(res, data.error());
      if (it->Has == Holding::Cut) return sendCut(res, *data);
      Send(res, *data, "application/zip");
      return;
    }
    // Files the app never reads stand in as a line of text.
    Send(res, "placeholder for " + f->Name + "\n", "application/octet-stream");
  });
}

}  // namespace world
