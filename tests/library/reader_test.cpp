#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "library/library.h"

namespace {

namespace fs = std::filesystem;
using libtest::page;
using libtest::writeFile;
using libtest::writeZip;

library::Book zipBook(const std::string& path) { return {"id", path, true, "t", {}}; }
library::Book folderBook(const std::string& path) { return {"id", path, false, "t", {}}; }

// widths decodes every page and lists their widths, which the fixtures use to number pages.
std::vector<int> widths(const library::Reader& r) {
  std::vector<int> out;
  for (int64_t i = 0; i < r.Pages(); i++) {
    auto p = r.Page(i);
    // The message is only built when the check fails, so error() is not asked of a page that
    // decoded.
    EXPECT_TRUE(p) << i << ": " << p.error().msg;
    // A failed page is entered as -1, which keeps the later widths at their own index in the
    // comparison.
    out.push_back(p ? p->W() : -1);
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes v with its lowest byte first, as zip headers store numbers: 1000 is 0x3E8 and becomes E8
// 03 00 00. The four bytes from off must already exist, because the string is not grown.
void put32(std::string& b, size_t off, uint32_t v) {
  for (int k = 0; k < 4; k++) b[off + size_t(k)] = char((v >> (8 * k)) & 0xFF);
}

// setSize makes the only member of a zip claim size bytes when inflated, in both of its headers.
void setSize(const std::string& path, uint32_t size) {
  std::string b = slurp(path);
  // The only member's local header starts at byte 0 of the file, and the uncompressed size is 22
  // bytes into it.
  put32(b, 22, size);
  // The central directory comes after the member's data, so its place varies and is found by its
  // signature. There the same size is 24 bytes in.
  size_t cd = b.find("PK\x01\x02");
  ASSERT_NE(cd, std::string::npos);
  put32(b, cd + 24, size);
  writeFile(path, b);
}

TEST(Open, ArchivePagesInNaturalOrder) {
  libtest::TempDir tmp;
  writeZip(tmp / "b.cbz", {
                              {"ComicInfo.xml", "<x/>"},
                              {"b/", ""},
                              {"b/1.jpg", page(40, 8)},
                              {"a/10.jpg", page(30, 8)},
                              {"a/2.JPG", page(20, 8), true},
                              {"a/1.png", page(10, 8)},  // a JPEG under a PNG name
                              {"a/._1.jpg", "companion"},
                              {"__MACOSX/a/1.jpg", "companion"},
                          });
  auto r = library::Open(zipBook(tmp / "b.cbz"));
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->Pages(), 4);
  // Folder a comes before b, and 2 before 10, whatever the case of the ending. The XML file and
  // both companion entries are not counted.
  EXPECT_EQ(widths(*r), (std::vector<int>{10, 20, 30, 40}));
  r->Close();
}

TEST(Open, MemberNamesNeverBecomePaths) {
  libtest::TempDir tmp;
  writeZip(tmp / "in/evil.cbz", {{"../../up.jpg", page(11, 8)}, {"/abs.jpg", page(12, 8)}});
  auto r = library::Open(zipBook(tmp / "in/evil.cbz"));
  ASSERT_TRUE(r) << r.error().msg;
  // The names are compared as bytes here: '.' (0x2E) comes before '/' (0x2F), so the page of width
  // 11 is first.
  EXPECT_EQ(widths(*r), (std::vector<int>{11, 12}));
  r->Close();
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.path)) files += e.is_regular_file();
  // The one file is the archive itself, so reading its pages has extracted nothing into this
  // folder.
  EXPECT_EQ(files, 1);
}

TEST(Open, FolderPagesInNaturalOrder) {
  libtest::TempDir tmp;
  std::string dir = tmp / "Book";
  writeFile(dir + "/10.jpg", page(30, 8));
  writeFile(dir + "/2.jpg", page(20, 8));
  writeFile(dir + "/1.webp", page(10, 8));
  writeFile(dir + "/book.json", "{}");
  writeFile(dir + "/._3.jpg", "companion");
  writeFile(dir + "/sub/0.jpg", page(5, 8));  // sub-folders hold no pages
  fs::create_symlink(dir + "/2.jpg", dir + "/15.jpg");
  auto r = library::Open(folderBook(dir));
  ASSERT_TRUE(r) << r.error().msg;
  // Had the link 15.jpg been taken as a page, the list would end in a second 20.
  EXPECT_EQ(widths(*r), (std::vector<int>{10, 20, 30}));
  r->Close();  // does nothing harmful for a folder
}

// Each case fails in Open itself, before a page is asked for. The picture in text.cbz does not
// count because it lies under __MACOSX, and folder.cbz is a folder in spite of its name.
TEST(Open, Errors) {
  libtest::TempDir tmp;
  writeZip(tmp / "text.cbz", {{"readme.txt", "hi"}, {"__MACOSX/1.jpg", page(8, 8)}});
  writeFile(tmp / "plain.cbz", "this is not an archive");
  writeFile(tmp / "nopics/readme.txt", "hi");
  fs::create_directories(tmp / "folder.cbz");
  struct Case {
    library::Book book;
    std::string want;  // a prefix of the error
  } cases[] = {
      {zipBook(tmp / "text.cbz"), "no page images inside"},
      {folderBook(tmp / "nopics"), "no page images inside"},
      {zipBook(tmp / "plain.cbz"), "not a zip archive"},
      {zipBook(tmp / "missing.cbz"), "open " + tmp / "missing.cbz: no such file"},
      {folderBook(tmp / "missing"), "open " + tmp / "missing: no such file"},
      {zipBook(tmp / "folder.cbz"), "open " + tmp / "folder.cbz: not a regular file"},
  };
  for (const auto& c : cases) {
    auto r = library::Open(c.book);
    ASSERT_FALSE(r) << c.book.Path;
    EXPECT_EQ(r.error().msg.substr(0, c.want.size()), c.want) << r.error().msg;
  }
}

// Opening a pipe for reading normally blocks until somebody writes to it, and nobody does here. A
// reader that opened it like a plain file would hang the test instead of failing it.
TEST(Open, FifoIsNotABookAndDoesNotHang) {
  libtest::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe.cbz").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((tmp / "pipe.jpg").c_str(), 0644), 0);
  writeFile(tmp / "1.jpg", page(8, 8));
  auto z = library::Open(zipBook(tmp / "pipe.cbz"));
  ASSERT_FALSE(z);
  EXPECT_NE(z.error().msg.find("not a regular file"), std::string::npos);
  auto r = library::Open(folderBook(tmp.path));
  ASSERT_TRUE(r);
  // A folder's pages are listed by name, so pipe.jpg counts and sorts after 1.jpg. It is refused
  // only when page 1 is read.
  ASSERT_EQ(r->Pages(), 2);
  auto p = r->Page(1);
  ASSERT_FALSE(p);
  EXPECT_NE(p.error().msg.find("not a regular file"), std::string::npos);
}

// One archive and one folder holding the same awkward pages, so each case runs on both.
struct PageTest : testing::Test {
  libtest::TempDir tmp;
  std::vector<std::pair<std::string, std::string>> pages = {
      {"01.jpg", page(12, 10)},
      {"02.png", libtest::pngHeader(8000, 8000)},
      {"03.png", libtest::pngHeader(6000, 10000)},  // exactly 60 million pixels: allowed
      {"04.jpg", page(12, 10).substr(0, 200)},      // cut short
      {"05.jpg", "JFIF? no"},
  };
  // Holds the archive's reader first, then the folder's. Both are opened in SetUp and closed in
  // TearDown, and a test may close them earlier because a second Close is harmless.
  std::vector<library::Reader> readers;

  void SetUp() override {
    std::vector<libtest::Member> members;
    for (const auto& [name, data] : pages) {
      members.push_back({name, data});
      writeFile(tmp / ("folder/" + name), data);
    }
    writeZip(tmp / "book.cbz", members);
    for (const auto& b : {zipBook(tmp / "book.cbz"), folderBook(tmp / "folder")}) {
      auto r = library::Open(b);
      ASSERT_TRUE(r) << r.error().msg;
      readers.push_back(*r);
    }
  }
  void TearDown() override {
    for (auto& r : readers) r.Close();
  }
};

TEST_F(PageTest, Errors) {
  // Indexes start at 0 but messages count from 1, so index -1 reads "no page 0" and index 5, one
  // past the last, reads "no page 6". Page 1 claims 8000 × 8000, which is 64 million pixels and
  // over the 60 million allowed.
  struct Case {
    int64_t i;
    std::string want;  // "" for success; else a prefix of the error
  } cases[] = {
      {0, ""},
      {-1, "no page 0"},
      {5, "no page 6"},
      {1, "page is too large (8000x8000)"},
      {3, "not a readable picture"},
      {4, "not a readable picture"},
  };
  for (auto& r : readers) {
    ASSERT_EQ(r.Pages(), 5);
    for (const auto& c : cases) {
      auto p = r.Page(c.i);
      if (c.want.empty()) {
        EXPECT_TRUE(p) << c.i << ": " << p.error().msg;
        continue;
      }
      ASSERT_FALSE(p) << c.i;
      EXPECT_EQ(p.error().msg.substr(0, c.want.size()), c.want) << p.error().msg;
    }
    // The 60-million-pixel page passes the size rule and reaches the decoder, which finds no
    // pixel data behind the header.
    auto p = r.Page(2);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().msg.find("too large"), std::string::npos) << p.error().msg;
  }
}

TEST_F(PageTest, ReadAfterCloseFails) {
  for (auto& r : readers) {
    // The copy is made before the Close, so its failure below shows that the open state is shared
    // and not held by each Reader. The folder's reader must refuse too, although its files are
    // still on disk.
    library::Reader copy = r;
    r.Close();
    r.Close();
    for (const auto& rd : {r, copy}) {
      auto p = rd.Page(0);
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error().msg, "book is closed");
    }
  }
  // A Reader that was never opened has no pages and fails on a read instead of crashing.
  EXPECT_FALSE(library::Reader{}.Page(0));
  EXPECT_EQ(library::Reader{}.Pages(), 0);
}

TEST_F(PageTest, ReducedSize) {
  libtest::writeZip(tmp / "big.cbz", {{"1.jpg", page(1800, 2700)}});
  auto r = library::Open(zipBook(tmp / "big.cbz"));
  ASSERT_TRUE(r);
  // The result may be larger than asked but not smaller. An eighth of 1800 is 225, less than the
  // 290 wanted, while a quarter gives 450 × 675, which covers both sides.
  auto small = r->PageAtLeast(0, 290, 390);
  ASSERT_TRUE(small) << small.error().msg;
  EXPECT_LT(small->W(), 1800);
  EXPECT_GE(small->W(), 290);
  EXPECT_GE(small->H(), 390);
  // The reduced read must not affect later ones: the same page still comes back at full size.
  auto whole = r->Page(0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->W(), 1800);
  EXPECT_EQ(whole->H(), 2700);
  r->Close();
}

TEST(Page, ByteLimit) {
  libtest::TempDir tmp;
  // A real page followed by padding: the header is fine, the whole is too big.
  std::string padded = page(16, 16) + std::string(300000, '\0');
  writeZip(tmp / "big.cbz", {{"1.jpg", padded}});
  writeZip(tmp / "liar.cbz", {{"1.jpg", padded}});
  // The claimed 1000 bytes would pass the limit of 100000 set below, so the refusal has to come
  // from counting the bytes that really inflate.
  setSize(tmp / "liar.cbz", 1000);  // inflates far past what its entry claims
  writeFile(tmp / "folder/1.jpg", padded);
  for (const auto& b :
       {zipBook(tmp / "big.cbz"), zipBook(tmp / "liar.cbz"), folderBook(tmp / "folder")}) {
    auto r = library::Open(b);
    ASSERT_TRUE(r) << r.error().msg;
    EXPECT_TRUE(r->Page(0)) << b.Path;  // within the default limit
    // Limit is read at each Page call, so lowering it on an open book affects the very next read.
    r->Limit = 100000;
    auto p = r->Page(0);
    ASSERT_FALSE(p) << b.Path;
    EXPECT_EQ(p.error().msg, "page is too large (over 100000 bytes)");
    r->Close();
  }
}

TEST(Page, DefaultByteLimit) {
  libtest::TempDir tmp;
  // Claims (archive member) or has (sparse file) a size just past the limit; neither is read
  // beyond its header. A 16-bit RGBA page of 60 million pixels needs far more than the limit.
  uint32_t over = uint32_t(library::kMaxPageBytes + 1);
  const std::string head = libtest::pngHeader(6000, 10000, 16, 6);
  writeZip(tmp / "claims.cbz", {{"1.png", head + std::string(100000, '\0')}});
  setSize(tmp / "claims.cbz", over);
  std::string path = tmp / "folder/1.png";
  writeFile(path, head);
  ASSERT_EQ(::truncate(path.c_str(), off_t(over)), 0);
  for (const auto& b : {zipBook(tmp / "claims.cbz"), folderBook(tmp / "folder")}) {
    auto r = library::Open(b);
    ASSERT_TRUE(r) << r.error().msg;
    auto p = r->Page(0);
    ASSERT_FALSE(p) << b.Path;
    EXPECT_EQ(p.error().msg,
              "page is too large (over " + std::to_string(library::kMaxPageBytes) + " bytes)");
  }
}

// A page is read no further than its pixels need stored without compression, and room for
// metadata: a .cbz of 254 KB whose one small page inflates to 255 MiB used to hold all of it.
TEST(Page, ByteLimitFollowsThePixels) {
  libtest::TempDir tmp;
  const int64_t room = library::kPageMetaBytes;
  struct Case {
    const char* name;
    std::string data;
    bool ok;
  } cases[] = {
      {"a small page with as much metadata as it may have",
       page(100, 100) + std::string(room - 100000, '\0'), true},
      {"a small page swollen past what it needs", page(100, 100) + std::string(room + 100000, '\0'),
       false},
      // 4 MB of pixels: room for that much more.
      {"a large page swollen as far as its pixels allow",
       page(1000, 1000) + std::string(room + 3'900'000, '\0'), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = std::to_string(++n);
    writeZip(tmp / (name + ".cbz"), {{"1.jpg", c.data}});
    writeFile(tmp / (name + "/1.jpg"), c.data);
    for (const auto& b : {zipBook(tmp / (name + ".cbz")), folderBook(tmp / name)}) {
      auto r = library::Open(b);
      ASSERT_TRUE(r) << r.error().msg;
      auto p = r->Page(0);
      EXPECT_EQ(bool(p), c.ok) << c.name << " in " << b.Path;
      if (!p) {
        EXPECT_EQ(p.error().msg.rfind("page is too large (over ", 0), 0u) << p.error().msg;
      }
      r->Close();
    }
  }
}

TEST(Page, DamagedMember) {
  libtest::TempDir tmp;
  std::string data = page(64, 64);
  writeZip(tmp / "bad.cbz", {{"1.jpg", data, true}, {"2.jpg", page(100, 100, 10)}});
  // Spoil the middle of the second member's compressed bytes.
  std::string b = slurp(tmp / "bad.cbz");
  // The first local header is at byte 0, so searching from byte 4 finds the second member's.
  size_t second = b.find("PK\x03\x04", 4);
  ASSERT_NE(second, std::string::npos);
  // Reads n bytes as a number stored lowest byte first, starting from the highest: 34 12 gives
  // 0x1234.
  auto le = [&](size_t off, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; k--) v = v << 8 | uint8_t(b[off + size_t(k)]);
    return v;
  };
  // A local header has 30 fixed bytes, then the name and an extra field whose lengths are at 26
  // and 28. The data follows them, and its compressed size is at 18.
  size_t start = second + 30 + le(second + 26, 2) + le(second + 28, 2), size = le(second + 18, 4);
  ASSERT_GT(size, 40u);
  // Flips the middle half only: with 400 bytes, those from 100 to 299. XOR with a non-zero value
  // changes each of them, and the headers stay whole so that the book still opens.
  for (size_t k = start + size / 4; k < start + size * 3 / 4; k++) b[k] = char(b[k] ^ 0x5A);
  writeFile(tmp / "bad.cbz", b);
  auto r = library::Open(zipBook(tmp / "bad.cbz"));
  ASSERT_TRUE(r) << r.error().msg;
  // Damage to one member must not spoil its neighbour.
  EXPECT_TRUE(r->Page(0));
  auto p = r->Page(1);
  ASSERT_FALSE(p);
  EXPECT_FALSE(p.error().msg.empty());
  r->Close();
}

// The reader's current page and its pre-render read one book at once, and the book may be
// closed under them; run under the address and thread sanitizers.
TEST(Page, ConcurrentReadsAndClose) {
  libtest::TempDir tmp;
  std::vector<libtest::Member> members;
  for (int i = 0; i < 8; i++) {
    members.push_back({std::to_string(i) + ".jpg", page(40 + i, 60, uint8_t(i * 30))});
    writeFile(tmp / ("folder/" + std::to_string(i) + ".jpg"), members.back().data);
  }
  writeZip(tmp / "book.cbz", members);
  for (const auto& b : {zipBook(tmp / "book.cbz"), folderBook(tmp / "folder")}) {
    for (int round = 0; round < 3; round++) {
      auto opened = library::Open(b);
      ASSERT_TRUE(opened);
      library::Reader main = *opened;
      std::atomic<int> ok{0}, closed{0}, other{0};
      // Each thread gets its own copy of the Reader, but all copies share the book that main
      // closes.
      auto work = [&](library::Reader r, int seed) {
        for (int k = 0; k < 40; k++) {
          // Steps of 3 over 8 pages visit each page once in 8 reads: seed 1 goes 1, 4, 7, 2, 5, 0,
          // 3, 6. Pages() is the divisor, so it must not drop to 0 when the book is closed.
          int64_t i = (seed + k * 3) % r.Pages();
          // The pages are smaller than 100 × 100, so both calls must give the full width of 40 +
          // i. A wrong width would mean that one thread got another's page.
          auto p = k % 2 ? r.Page(i) : r.PageAtLeast(i, 100, 100);
          if (p && p->W() == 40 + i) {
            ok++;
          } else if (!p && p.error().msg == "book is closed") {
            closed++;
          } else {
            other++;
          }
        }
      };
      std::thread pre(work, main, 1), pre2(work, main, 2);
      work(main, 0);
      // Round 0 lets all reads finish. Later rounds close only after this thread's own 40 reads,
      // which is why ok is above 0 even if the others get nothing.
      if (round > 0) main.Close();  // while the others may still read
      pre.join();
      pre2.join();
      main.Close();
      EXPECT_EQ(other.load(), 0);
      EXPECT_GT(ok.load(), 0);
      // Three workers make 40 reads each, and every read must end as a page or as "book is
      // closed".
      EXPECT_EQ(ok + closed, 120);
    }
  }
}

}  // namespace
