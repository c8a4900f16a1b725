#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"
#include "heap/peak.h"
#include "library/library.h"

namespace {

namespace fs = std::filesystem;
using libtest::writeFile;

std::string xml(const std::string& fields) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<ComicInfo xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">" +
         fields + "</ComicInfo>\n";
}

struct Case {
  const char* name;
  std::string file;  // the archive's name, less ".cbz"
  std::string info;  // the ComicInfo.xml text; "" for none
  std::string title, credit, series, volume;
  bool ltr;
};

// Every case is one archive in a library of its own, read by Scan as the shelf reads it.
TEST(ComicInfo, ArchivesTitlesCreditsDirections) {
  const std::vector<Case> cases = {
      {"none", "Vol 1", "", "Vol 1", "", "", "", false},
      {"left to right", "Vol 1", xml("<Manga>No</Manga>"), "Vol 1", "", "", "", true},
      {"right to left", "Vol 1", xml("<Manga>YesAndRightToLeft</Manga>"), "Vol 1", "", "", "",
       false},
      {"manga, direction unsaid", "x", xml("<Manga>Yes</Manga>"), "x", "", "", "", false},
      {"unknown direction", "x", xml("<Manga>Sideways</Manga>"), "x", "", "", "", false},
      {"title wins", "Vol 1", xml("<Title>The Storm</Title><Series>Sky</Series><Number>1</Number>"),
       "The Storm", "", "Sky", "1", false},
      {"blank title", "v02",
       xml("<Title>  </Title><Series>Sky Couriers</Series><Volume>2</Volume>"), "Sky Couriers 2",
       "", "Sky Couriers", "2", false},
      {"number before volume", "Volume 3",
       xml("<Series>Sky</Series><Volume>1</Volume><Number>3</Number>"), "Sky 3", "", "Sky", "1 3",
       false},
      {"series, bare name without numbers", "01", xml("<Series>Sky</Series>"), "Sky 1", "", "Sky",
       "1", false},
      {"copy of a download", "Vol 1 (2)", xml("<Series>Sky</Series><Number>1</Number>"), "Sky 1",
       "", "Sky", "1", false},
      {"named file keeps its name", "Sky Couriers Special",
       xml("<Series>Sky</Series><Number>9</Number>"), "Sky Couriers Special", "", "Sky", "9",
       false},
      {"writer and artist", "x", xml("<Writer>Ann</Writer><Penciller>Bo</Penciller>"), "x",
       "story Ann  \u00b7  art Bo", "", "", false},
      {"one person", "x", xml("<Writer>Ann</Writer><Penciller>Ann</Penciller>"), "x", "Ann", "", "",
       false},
      {"artist alone", "x", xml("<Penciller>Bo</Penciller>"), "x", "Bo", "", "", false},
      {"names in any case", "x", xml("<title>T</title><MANGA>no</MANGA>"), "T", "", "", "", true},
      {"the later of two", "x", xml("<Title>A</Title><Title>B</Title>"), "B", "", "", "", false},
      {"nested markup ignored", "x", xml("<Title>A<b>bold</b>C</Title>"), "AC", "", "", "", false},
      {"page list ends the read", "x",
       xml("<Title>T</Title><Pages><Page Image=\"0\"/></Pages><Manga>No</Manga>"), "T", "", "", "",
       false},
      {"malformed", "Vol 1", "<ComicInfo><Title>T</Titel><Manga>No</Manga></ComicInfo>", "Vol 1",
       "", "", "", false},
      {"truncated", "x", "<ComicInfo><Title>T</Title><Manga>No</Ma", "x", "", "", "", false},
      {"not xml", "x", "\x89PNG\r\n\x1a\n", "x", "", "", "", false},
      {"huge", "x",
       xml("<Title>T</Title><Manga>No</Manga><Summary>" +
           std::string(size_t(library::kMaxComicInfoBytes), 'a') + "</Summary>"),
       "x", "", "", "", false},
      {"internal entity not expanded", "x",
       "<!DOCTYPE ComicInfo [<!ENTITY e \"EXPANDED\">]><ComicInfo><Title>a&e;b</Title>"
       "</ComicInfo>",
       "ab", "", "", "", false},
  };
  for (bool store : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (store ? " (stored)" : " (deflated)"));
      libtest::TempDir tmp;
      std::vector<libtest::Member> members = {{"001.jpg", "x"}};
      if (!c.info.empty()) members.push_back({"ComicInfo.xml", c.info, store});
      libtest::writeZip(tmp / ("lib/" + c.file + ".cbz"), members);
      auto books = library::Scan(tmp / "lib");
      ASSERT_EQ(books.size(), 1u);
      const library::Book& b = books[0];
      EXPECT_EQ(b.Title, c.title);
      EXPECT_EQ(b.Info.Credit, c.credit);
      EXPECT_EQ(b.Series, c.series);
      EXPECT_EQ(b.Volume, c.volume);
      EXPECT_EQ(b.Info.LTR, c.ltr);
    }
  }
}

// A document may name outside files as a DTD or an entity; none is ever read.
TEST(ComicInfo, OutsideFilesNeverLoaded) {
  libtest::TempDir tmp;
  writeFile(tmp / "secret.txt", "SECRET");
  writeFile(tmp / "evil.dtd", "<!ENTITY leak SYSTEM \"file://" + (tmp / "secret.txt") + "\">");
  const std::string file = "file://" + (tmp / "secret.txt");
  const std::vector<std::pair<const char*, std::string>> docs = {
      {"external entity", "<!DOCTYPE ComicInfo [<!ENTITY x SYSTEM \"" + file +
                              "\">]><ComicInfo><Title>a&x;</Title></ComicInfo>"},
      {"external DTD", "<!DOCTYPE ComicInfo SYSTEM \"file://" + (tmp / "evil.dtd") +
                           "\"><ComicInfo><Title>a&leak;</Title></ComicInfo>"},
      {"parameter entity", "<!DOCTYPE ComicInfo [<!ENTITY % p SYSTEM \"file://" +
                               (tmp / "evil.dtd") +
                               "\"> %p;]><ComicInfo><Title>a&leak;</Title></ComicInfo>"},
      {"attribute default", "<!DOCTYPE ComicInfo SYSTEM \"file://" + (tmp / "evil.dtd") +
                                "\"><ComicInfo><Title>a</Title></ComicInfo>"},
      {"network DTD",
       "<!DOCTYPE ComicInfo SYSTEM \"http://127.0.0.1:9/x.dtd\">"
       "<ComicInfo><Title>a</Title></ComicInfo>"},
  };
  for (const auto& [name, doc] : docs) {
    SCOPED_TRACE(name);
    library::ComicInfo info = library::ParseComicInfo(doc);
    EXPECT_EQ(info.Title.find("SECRET"), std::string::npos) << info.Title;
    // The document stays readable where it is well-formed without what it names.
    EXPECT_TRUE(info.Title.empty() || info.Title == "a") << info.Title;
  }
}

TEST(ComicInfo, FolderBooksAndTheirBookJson) {
  libtest::TempDir tmp;
  const std::string lib = tmp / "lib";
  const std::string info = xml("<Title>From XML</Title><Writer>W</Writer><Manga>No</Manga>");
  writeFile(lib + "/Plain/1.jpg", "x");
  writeFile(lib + "/Plain/comicinfo.XML", info);
  writeFile(lib + "/Both/1.jpg", "x");
  writeFile(lib + "/Both/ComicInfo.xml", info);
  writeFile(lib + "/Both/book.json", R"({"Title":"From JSON"})");
  // A broken book.json is no book.json: the ComicInfo.xml counts.
  writeFile(lib + "/Broken json/1.jpg", "x");
  writeFile(lib + "/Broken json/ComicInfo.xml", info);
  writeFile(lib + "/Broken json/book.json", "{");
  auto books = library::Scan(lib);
  ASSERT_EQ(books.size(), 3u);
  EXPECT_EQ(books[0].ID, "Both");
  EXPECT_EQ(books[0].Title, "From JSON");
  EXPECT_EQ(books[0].Info, (library::Info{"From JSON", "", "", false}));
  EXPECT_EQ(books[1].ID, "Broken json");
  EXPECT_EQ(books[1].Title, "From XML");
  EXPECT_EQ(books[2].ID, "Plain");
  EXPECT_EQ(books[2].Info, (library::Info{"From XML", "W", "", true}));
}

// Archives whose ComicInfo.xml lies in a folder, or that the fast reading leaves to libzip.
TEST(ComicInfo, ArchiveLayouts) {
  libtest::TempDir tmp;
  const std::string lib = tmp / "lib";
  libtest::writeZip(lib + "/inner.cbz",
                    {{"Book/001.jpg", "x"}, {"Book/ComicInfo.xml", xml("<Title>Inner</Title>")}});
  libtest::writeZip(lib + "/top wins.cbz", {{"Book/ComicInfo.xml", xml("<Title>Inner</Title>")},
                                            {"ComicInfo.xml", xml("<Title>Top</Title>")}});
  libtest::writeZip(lib + "/lookalike.cbz", {{"NotComicInfo.xml", xml("<Title>No</Title>")}});
  // Bytes before the archive (a self-extractor's stub) move every offset.
  libtest::writeZip(tmp / "plain.zip", {{"ComicInfo.xml", xml("<Title>Shifted</Title>")}});
  writeFile(lib + "/shifted.cbz", std::string(100, 'S') + *base::ReadFile(tmp / "plain.zip"));
  // An archive comment of 20 KB puts the end record far from the end; two hundred members make
  // a directory larger than the first bytes read.
  libtest::writeZip(lib + "/comment.cbz", {{"ComicInfo.xml", xml("<Title>Commented</Title>")}});
  {
    int err = 0;
    zip_t* z = zip_open((lib + "/comment.cbz").c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    const std::string comment(20000, 'c');
    ASSERT_EQ(zip_set_archive_comment(z, comment.data(), zip_uint16_t(comment.size())), 0);
    ASSERT_EQ(zip_close(z), 0);
  }
  std::vector<libtest::Member> many;
  for (int i = 0; i < 200; i++) many.push_back({"pages/" + std::to_string(1000 + i) + ".jpg", "x"});
  many.push_back({"ComicInfo.xml", xml("<Title>Many</Title>")});
  libtest::writeZip(lib + "/many.cbz", many);
  // Not an archive at all, and an empty file.
  writeFile(lib + "/junk.cbz", std::string(5000, 'P') + "PK\x05\x06");
  writeFile(lib + "/empty.cbz", "");
  auto books = library::Scan(lib);
  std::map<std::string, std::string> titles;
  for (const auto& b : books) titles[b.ID] = b.Title;
  EXPECT_EQ(titles["inner.cbz"], "Inner");
  EXPECT_EQ(titles["top wins.cbz"], "Top");
  EXPECT_EQ(titles["lookalike.cbz"], "lookalike");
  EXPECT_EQ(titles["comment.cbz"], "Commented");
  EXPECT_EQ(titles["many.cbz"], "Many");
  EXPECT_EQ(titles["junk.cbz"], "junk");
  EXPECT_EQ(titles["empty.cbz"], "empty");
  // libzip may or may not read the shifted archive; either way it is listed under a title.
  EXPECT_TRUE(titles["shifted.cbz"] == "Shifted" || titles["shifted.cbz"] == "shifted");
}

// A member that inflates far past its limit, whatever its entry claims, is read no further than
// the limit; an honest entry is refused before any of it is read; one of exactly the limit is
// read.
TEST(ComicInfo, HugeMemberCostsOnlyItsLimit) {
  libtest::TempDir tmp;
  const std::string lib = tmp / "lib";
  const std::string huge =
      xml("<Title>Huge</Title><Summary>" + std::string(8 << 20, 'a') + "</Summary>");
  libtest::writeZip(lib + "/honest.cbz", {{"001.jpg", "x"}, {"ComicInfo.xml", huge}});
  libtest::writeZip(tmp / "lying.zip", {{"001.jpg", "x"}, {"ComicInfo.xml", huge}});
  // The directory entry of the lying copy says its member holds 100 bytes.
  std::string zip = *base::ReadFile(tmp / "lying.zip");
  size_t at = zip.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(zip.compare(at + 46, 13, "ComicInfo.xml"), 0);
  zip.replace(at + 24, 4, std::string("\x64\0\0\0", 4));
  writeFile(lib + "/lying.cbz", zip);
  // Exactly at the limit is read, stored or deflated.
  const std::string head = xml("<Title>Edge</Title><Summary></Summary>");
  std::string edge =
      xml("<Title>Edge</Title><Summary>" +
          std::string(size_t(library::kMaxComicInfoBytes) - head.size(), 'e') + "</Summary>");
  ASSERT_EQ(int64_t(edge.size()), library::kMaxComicInfoBytes);
  libtest::writeZip(lib + "/edge.cbz", {{"001.jpg", "x"}, {"ComicInfo.xml", edge}});
  libtest::writeZip(lib + "/edge stored.cbz", {{"001.jpg", "x"}, {"ComicInfo.xml", edge, true}});
  heaptest::Peak peak;
  auto books = library::Scan(lib);
  ASSERT_EQ(books.size(), 4u);
  EXPECT_EQ(books[0].Title, "Edge");
  EXPECT_EQ(books[1].Title, "Edge");
  EXPECT_EQ(books[2].Title, "honest");
  EXPECT_EQ(books[3].Title, "lying");
  // The buffer at its last doubling and the one before.
  EXPECT_LT(peak.Bytes(), 2 * library::kMaxComicInfoBytes);
}

TEST(ComicInfo, BareVolumeNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Vol 1", "1"},      {"vol 10", "10"},   {"Volume 3", "3"}, {"v02", "2"},
      {"01", "1"},         {"Vol. 4", "4"},    {"VOL_5", "5"},    {"#7", "7"},
      {"Vol 1 (2)", "1"},  {"vol 2.5", "2.5"}, {"0", "0"},        {" Vol 6 ", "6"},
      {"Vol 1 Extra", ""}, {"Volcano 1", ""},  {"Sky 1", ""},     {"Vol", ""},
      {"1234567", ""},     {"Vol 1 (x)", ""},  {"", ""},          {"v", ""},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(library::BareVolume(name), want) << name;
}

TEST(ComicInfo, SeriesGroupAndSortByVolume) {
  libtest::TempDir tmp;
  const std::string lib = tmp / "lib";
  auto book = [&](const std::string& id, const std::string& info) {
    std::vector<libtest::Member> m = {{"1.jpg", "x"}};
    if (!info.empty()) m.push_back({"ComicInfo.xml", info});
    libtest::writeZip(lib + "/" + id, m);
  };
  // Loose files named anyhow, held together by their ComicInfo series.
  book("zz-b.cbz", xml("<Series>Sky Couriers</Series><Volume>10</Volume>"));
  book("aa-c.cbz", xml("<Series>Sky Couriers</Series><Volume>2</Volume>"));
  book("Sky.cbz", "");
  book("Sky Couriers Extra.cbz", "");
  book("Moon.cbz", "");
  // A series folder: its bare volume names give the order.
  book("Tanuki/vol 10.cbz", "");
  book("Tanuki/Vol 9.cbz", "");
  book("Tanuki/Vol 9 (2).cbz", "");
  auto books = library::Scan(lib);
  std::vector<std::string> ids, series;
  for (const auto& b : books) {
    ids.push_back(b.ID);
    series.push_back(b.Series);
  }
  // The series sorts where its name would, before a longer name it begins ("... Extra").
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "Moon.cbz", "aa-c.cbz", "zz-b.cbz", "Sky Couriers Extra.cbz", "Sky.cbz",
                     "Tanuki/Vol 9 (2).cbz", "Tanuki/Vol 9.cbz", "Tanuki/vol 10.cbz"}));
  EXPECT_EQ(series, (std::vector<std::string>{"", "Sky Couriers", "Sky Couriers", "", "", "Tanuki",
                                              "Tanuki", "Tanuki"}));
}

}  // namespace
