// "ComicInfo.xml": the metadata comic servers and tools write into archives (and some people
// beside a folder's pages). It is read with every network and entity option of the parser off,
// so a document can name a DTD or an external entity but never have either loaded.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "base/text.h"
#include "base/utf8.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {
namespace {

// What one field may hold before it is cut; titles are cut to characters again afterwards.
constexpr size_t kMaxFieldBytes = 4 * base::kTitleChars;

const char* str(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// field is the member of info an element of this name fills, or null.
std::string* field(ComicInfo& info, std::string_view name) {
  struct Name {
    const char* name;
    std::string ComicInfo::*member;
  };
  static const Name kNames[] = {
      {"title", &ComicInfo::Title},   {"series", &ComicInfo::Series},
      {"number", &ComicInfo::Number}, {"volume", &ComicInfo::Volume},
      {"writer", &ComicInfo::Writer}, {"penciller", &ComicInfo::Penciller},
      {"manga", &ComicInfo::Manga},
  };
  std::string lower = base::ToLower(name);
  for (const auto& n : kNames) {
    if (lower == n.name) return &(info.*n.member);
  }
  return nullptr;
}

std::string trimmed(std::string_view s, size_t chars) {
  return base::CutChars(base::TrimSpace(s), chars);
}

// readZipMember reads member idx of z, refusing one that is stored or inflates over limit.
std::optional<std::string> readZipMember(zip_t* z, zip_uint64_t idx, int64_t limit) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z, idx, 0, &st) != 0) return std::nullopt;
  if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(limit)) return std::nullopt;
  zip_file_t* f = zip_fopen_index(z, idx, 0);
  if (!f) return std::nullopt;
  // The entry's size may lie; it only sizes the first buffer, which then doubles up to the limit.
  std::string out;
  out.resize(
      size_t(std::clamp<int64_t>((st.valid & ZIP_STAT_SIZE) ? int64_t(st.size) : 0, 4096, limit)));
  size_t n = 0;
  bool over = false;
  for (;;) {
    if (n == out.size()) {
      if (int64_t(n) >= limit) {
        char extra;
        over = zip_fread(f, &extra, 1) != 0;
        break;
      }
      out.resize(std::min<size_t>(n * 2, size_t(limit)));
    }
    zip_int64_t r = zip_fread(f, out.data() + n, out.size() - n);
    if (r < 0) {
      over = true;
      break;
    }
    if (r == 0) break;
    n += size_t(r);
  }
  zip_fclose(f);
  if (over) return std::nullopt;
  out.resize(n);
  return out;
}

// isDigits is true for a run of 1 to 6 ASCII digits, optionally with a decimal part ("1.5").
bool isNumber(std::string_view s) {
  size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == s.npos ? std::string_view() : s.substr(dot + 1);
  auto digits = [](std::string_view d) {
    return !d.empty() && d.size() <= 6 &&
           d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(whole) && (dot == s.npos || digits(frac));
}

// The zip format's records, as far as finding and reading one member needs them.
constexpr uint32_t kEndSig = 0x06054b50, kDirSig = 0x02014b50, kLocalSig = 0x04034b50,
                   kEnd64LocSig = 0x07064b50;
constexpr int64_t kEndSize = 22, kDirSize = 46, kLocalSize = 30;
// The archive's directory is read whole only up to this; past it (a hundred thousand members
// and more) libzip reads it instead.
constexpr int64_t kMaxDirBytes = int64_t(16) << 20;

uint32_t le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const unsigned char* p) { return le16(p) | le16(p + 2) << 16; }

bool readFull(int fd, std::string& out, int64_t off, int64_t n) {
  out.resize(size_t(n));
  int64_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, size_t(n - got), off + got);
    if (r <= 0) return false;
    got += r;
  }
  return true;
}

// inflateRaw inflates a raw deflate stream of at most limit bytes. The buffer doubles up to the
// limit and never past it: a byte more is looked for in a byte of its own.
std::optional<std::string> inflateRaw(const std::string& in, int64_t limit) {
  z_stream zs;
  std::memset(&zs, 0, sizeof zs);
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(size_t(std::min<int64_t>(limit, 64 << 10)), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = uInt(in.size());
  int rc = Z_OK;
  size_t n = 0;
  bool over = false;
  while (rc == Z_OK) {
    if (n == out.size()) {
      if (int64_t(n) >= limit) {
        Bytef extra;
        zs.next_out = &extra;
        zs.avail_out = 1;
        rc = inflate(&zs, Z_NO_FLUSH);
        over = zs.avail_out == 0;
        break;
      }
      out.resize(std::min<size_t>(n * 2, size_t(limit)));
    }
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + n);
    zs.avail_out = uInt(out.size() - n);
    rc = inflate(&zs, Z_NO_FLUSH);
    n = out.size() - zs.avail_out;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END || over) return std::nullopt;
  out.resize(n);
  return out;
}

// isInfoName is true for "ComicInfo.xml", in any case, at the top (top set) or in a folder.
bool isInfoName(std::string_view name, bool& top) {
  constexpr std::string_view kName = "comicinfo.xml";
  if (name.size() < kName.size()) return false;
  std::string_view tail = name.substr(name.size() - kName.size());
  if (!std::equal(tail.begin(), tail.end(), kName.begin(),
                  [](char a, char b) { return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b; })) {
    return false;
  }
  top = name.size() == kName.size();
  return top || name[name.size() - kName.size() - 1] == '/';
}

enum class Found { None, Text, Unsure };

// findInfo reads "ComicInfo.xml" of the archive open at fd (size bytes) straight from the zip
// records: a scan only needs one member, and libzip would first build an entry for every page.
// Unsure: an archive this does not read (zip64, data before the archive); libzip then does.
Found findInfo(int fd, int64_t size, std::string& text) {
  if (size < kEndSize) return Found::Unsure;
  std::string tail;
  int64_t tailLen = 0, end = -1;
  // The end record is nearly always in the last few bytes; only an archive comment pushes it
  // further, up to 64 KiB.
  for (int64_t want : {int64_t(4096), 0xffff + kEndSize}) {
    tailLen = std::min<int64_t>(size, want);
    if (!readFull(fd, tail, size - tailLen, tailLen)) return Found::Unsure;
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    for (int64_t i = tailLen - kEndSize; i >= 0; i--) {
      if (le32(t + i) == kEndSig && i + kEndSize + le16(t + i + 20) == tailLen) {
        end = i;
        break;
      }
    }
    if (end >= 0 || tailLen == size) break;
  }
  if (end < 0) return Found::Unsure;
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  if (end >= 20 && le32(t + end - 20) == kEnd64LocSig) return Found::Unsure;
  const int64_t dirSize = le32(t + end + 12), dirOff = le32(t + end + 16);
  const int64_t endAt = size - tailLen + end;
  if (le16(t + end + 10) == 0xffff || dirOff + dirSize != endAt || dirSize > kMaxDirBytes) {
    return Found::Unsure;
  }
  std::string dirBuf;
  const unsigned char* d;
  if (dirOff >= size - tailLen) {
    d = t + (dirOff - (size - tailLen));
  } else {
    if (!readFull(fd, dirBuf, dirOff, dirSize)) return Found::Unsure;
    d = reinterpret_cast<const unsigned char*>(dirBuf.data());
  }
  int64_t best = -1;
  for (int64_t at = 0; at + kDirSize <= dirSize;) {
    const unsigned char* e = d + at;
    if (le32(e) != kDirSig) return Found::Unsure;
    const int64_t nameLen = le16(e + 28),
                  next = at + kDirSize + nameLen + le16(e + 30) + le16(e + 32);
    if (next > dirSize) return Found::Unsure;
    bool top = false;
    if (isInfoName({reinterpret_cast<const char*>(e + kDirSize), size_t(nameLen)}, top)) {
      if (best < 0 || top) best = at;
      if (top) break;
    }
    at = next;
  }
  if (best < 0) return Found::None;
  const unsigned char* e = d + best;
  const uint32_t flags = le16(e + 8), method = le16(e + 10);
  const int64_t packed = le32(e + 20), unpacked = le32(e + 24), local = le32(e + 42);
  if (packed == 0xffffffff || unpacked == 0xffffffff || local == 0xffffffff) return Found::Unsure;
  // Encrypted or packed in a way we do not inflate: as if there were none.
  if ((flags & 1) || (method != 0 && method != 8) || unpacked > kMaxComicInfoBytes ||
      packed > 2 * kMaxComicInfoBytes) {
    return Found::None;
  }
  std::string head;
  if (local + kLocalSize > dirOff || !readFull(fd, head, local, kLocalSize)) return Found::None;
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  if (le32(h) != kLocalSig) return Found::None;
  const int64_t data = local + kLocalSize + le16(h + 26) + le16(h + 28);
  std::string raw;
  if (data + packed > dirOff || !readFull(fd, raw, data, packed)) return Found::None;
  if (method == 0) {
    if (packed != unpacked) return Found::None;
    text = std::move(raw);
    return Found::Text;
  }
  auto out = inflateRaw(raw, kMaxComicInfoBytes);
  if (!out) return Found::None;
  text = std::move(*out);
  return Found::Text;
}

}  // namespace

ComicInfo ParseComicInfo(std::string_view text) {
  if (text.empty() || int64_t(text.size()) > kMaxComicInfoBytes) return {};
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  // No XML_PARSE_NOENT, DTDLOAD or DTDATTR: nothing outside the text is read, and an entity
  // stays a reference that is then skipped.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                      XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
  xmlTextReaderPtr r = xmlReaderForMemory(text.data(), int(text.size()), nullptr, nullptr, options);
  if (!r) return {};
  ComicInfo info;
  std::string* target = nullptr;
  bool root = false;
  int rc = 0;
  while ((rc = xmlTextReaderRead(r)) == 1) {
    const int type = xmlTextReaderNodeType(r);
    const int depth = xmlTextReaderDepth(r);
    if (type == XML_READER_TYPE_ELEMENT && depth == 0) {
      root = true;
    } else if (type == XML_READER_TYPE_ELEMENT && depth == 1) {
      const char* name = str(xmlTextReaderConstLocalName(r));
      // The page list comes last and is most of the file; nothing of it is wanted.
      if (std::strcmp(name, "Pages") == 0) {
        rc = 0;
        break;
      }
      target = field(info, name);
      // Of a field given twice, the later one counts.
      if (target) target->clear();
      if (xmlTextReaderIsEmptyElement(r) == 1) target = nullptr;
    } else if (type == XML_READER_TYPE_END_ELEMENT && depth == 1) {
      target = nullptr;
    } else if (target && depth == 2 &&
               (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
                type == XML_READER_TYPE_WHITESPACE ||
                type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE)) {
      if (target->size() < kMaxFieldBytes) {
        *target += str(xmlTextReaderConstValue(r));
        if (target->size() > kMaxFieldBytes) target->resize(kMaxFieldBytes);
      }
    }
  }
  xmlFreeTextReader(r);
  if (rc != 0 || !root) return {};
  for (std::string* s : {&info.Title, &info.Series, &info.Writer, &info.Penciller}) {
    *s = trimmed(*s, base::kTitleChars);
  }
  for (std::string* s : {&info.Number, &info.Volume, &info.Manga}) *s = trimmed(*s, 40);
  return info;
}

std::string BareVolume(std::string_view name) {
  std::string s = base::ToLower(base::TrimSpace(name));
  // A second copy of a download: "Vol 1 (2)".
  if (size_t open = s.rfind(" ("); open != s.npos && s.back() == ')') {
    std::string_view n = std::string_view(s).substr(open + 2, s.size() - open - 3);
    if (!n.empty() && n.find_first_not_of("0123456789") == n.npos) s.resize(open);
  }
  std::string_view v = s;
  for (const char* prefix : {"volume", "vol.", "vol", "v.", "v", "#"}) {
    if (v.starts_with(prefix)) {
      v.remove_prefix(std::strlen(prefix));
      break;
    }
  }
  while (!v.empty() && (v[0] == ' ' || v[0] == '_' || v[0] == '-' || v[0] == '.')) {
    v.remove_prefix(1);
  }
  if (!isNumber(v)) return "";
  while (v.size() > 1 && v[0] == '0' && v[1] != '.') v.remove_prefix(1);
  return std::string(v);
}

void Apply(const ComicInfo& info, Book& book) {
  const std::string bare = BareVolume(book.Title);
  if (!info.Title.empty()) {
    book.Info.Title = info.Title;
    book.Title = info.Title;
  } else if (!info.Series.empty() && !bare.empty()) {
    const std::string& n = !info.Number.empty()   ? info.Number
                           : !info.Volume.empty() ? info.Volume
                                                  : bare;
    book.Title = base::CutChars(info.Series + " " + n, base::kTitleChars);
  }
  if (!info.Writer.empty() && !info.Penciller.empty() && info.Writer != info.Penciller) {
    book.Info.Credit = base::CutChars("story " + info.Writer + "  \u00b7  art " + info.Penciller,
                                      base::kTitleChars);
  } else if (!info.Writer.empty() || !info.Penciller.empty()) {
    book.Info.Credit = info.Writer.empty() ? info.Penciller : info.Writer;
  }
  const std::string manga = base::ToLower(info.Manga);
  if (manga == "no") book.Info.LTR = true;
  if (manga == "yesandrighttoleft") book.Info.LTR = false;
  if (!info.Series.empty()) book.Series = info.Series;
  std::string place = info.Volume;
  if (!info.Number.empty()) place += (place.empty() ? "" : " ") + info.Number;
  if (!place.empty()) book.Volume = place;
}

namespace detail {

std::optional<ComicInfo> zipComicInfo(zip_t* z) {
  zip_int64_t idx = zip_name_locate(z, "ComicInfo.xml", ZIP_FL_NOCASE);
  // Some tools put everything, the metadata too, in one folder inside the archive.
  if (idx < 0) idx = zip_name_locate(z, "ComicInfo.xml", ZIP_FL_NOCASE | ZIP_FL_NODIR);
  if (idx < 0) return std::nullopt;
  auto text = readZipMember(z, zip_uint64_t(idx), kMaxComicInfoBytes);
  if (!text) return std::nullopt;
  return ParseComicInfo(*text);
}

std::optional<ComicInfo> folderComicInfo(int dirfd, const std::string& name) {
  auto text = readAt(dirfd, name, kMaxComicInfoBytes, false);
  if (!text) return std::nullopt;
  return ParseComicInfo(*text);
}

std::optional<ComicInfo> archiveComicInfo(int dirfd, const std::string& name) {
  int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  Found found = findInfo(fd, int64_t(st.st_size), text);
  if (found != Found::Unsure) {
    ::close(fd);
    if (found == Found::None) return std::nullopt;
    return ParseComicInfo(text);
  }
  int code = 0;
  zip_t* z = zip_fdopen(fd, 0, &code);
  if (!z) {
    ::close(fd);
    return std::nullopt;
  }
  auto info = zipComicInfo(z);
  zip_discard(z);
  return info;
}

}  // namespace detail
}  // namespace library
