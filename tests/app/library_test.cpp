/*
 * Runs the LIBRARY tab against real files in a fresh folder, from the saved reading state through
 * covers and shelf labels to deleting and resuming books. Tests put books on disk, build an App
 * over them, scan, wait for the background work and then look at the shelf, the display's redraw
 * count and the saved JSON. Building a second App over the same folder plays a restart, so
 * whatever survives has come from disk. App state is shared with background work: it is changed
 * under the App's mutex, or read after Wait has returned.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "base/files.h"
#include "books.h"
#include "fake.h"
#include "img/bigpng.h"
#include "ui/geometry.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using namespace booktest;

// The first five keys keep their order; those added later follow them.
TEST(LibraryJson, WrittenSortedWithAllKeys) {
  // The values are Page, Half, LTR, Split, Pages, Trim and Shift in that order; b.cbz leaves the
  // last two at false. The map sorts by bytes, so "Series" with its capital S comes before
  // "b.cbz".
  std::map<std::string, bookState> st = {
      {"b.cbz", {0, 0, false, true, 0}},
      {"Series/Vol 1.cbz", {3, 1, true, false, 24, true, true}},
  };
  EXPECT_EQ(encodeLib(st),
            R"({"Series/Vol 1.cbz":{"Page":3,"Half":1,"LTR":true,"Split":false,"Pages":24,)"
            R"("Trim":true,"Shift":true},)"
            R"("b.cbz":{"Page":0,"Half":0,"LTR":false,"Split":true,"Pages":0,)"
            R"("Trim":false,"Shift":false}})");
  EXPECT_EQ(decodeLib(encodeLib(st)), st);
}

// Reading salvages what it can: key names match in any case, unknown keys are skipped, a number
// too large for Page becomes 0, and an entry that is not an object is dropped while its neighbours
// stay. Text that is not a JSON object gives an empty map rather than an error.
TEST(LibraryJson, LenientRead) {
  struct Case {
    const char* text;
    std::map<std::string, bookState> want;
  } cases[] = {
      {R"({"x":{"page":2,"HALF":1,"ltr":true,"Split":true,"pages":9,"Extra":5}})",
       {{"x", {2, 1, true, true, 9}}}},
      // A value of the wrong type is left at zero; the rest of the entry stays.
      {R"({"x":{"Page":"3","Split":1,"Pages":9}})", {{"x", {0, 0, false, false, 9}}}},
      {R"({"x":5,"y":{"Page":1}})", {{"y", {1, 0, false, false, 0}}}},
      {R"({"x":{"Page":99999999999999999999}})", {{"x", {0, 0, false, false, 0}}}},
      // A file from before TRIM and SHIFT reads them as off.
      {R"({"x":{"Page":2,"Half":0,"LTR":true,"Split":true,"Pages":9}})",
       {{"x", {2, 0, true, true, 9, false, false}}}},
      {R"({"x":{"trim":true,"SHIFT":true,"Pages":9}})",
       {{"x", {0, 0, false, false, 9, true, true}}}},
      {R"({"x":{"Trim":1,"Shift":"yes"}})", {{"x", {0, 0, false, false, 0, false, false}}}},
      {"not json", {}},
      {"[1,2]", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeLib(c.text), c.want) << c.text;
}

struct Shelf : ::testing::Test {
  KeepDisplay d;
  std::unique_ptr<App> a;
  std::string dir, lib;

  void SetUp() override {
    ui::Setup(1620, 2160);
    dir = freshDir();
    lib = dir + "/library";
    fs::create_directories(lib);
  }
  // Covers are made in the background, so that work has to end before the App and the display it
  // draws on are destroyed.
  void TearDown() override {
    if (a) a->Wait();
  }
  // make builds the App over the library as it is now and scans it, as a restart would.
  void make() {
    // The old App is still alive while the new one is built, and both use the same folder and
    // display, so its work must be over first. No scan happens here; tests call scan once they
    // have set the tab.
    if (a) a->Wait();
    Config cfg;
    cfg.DataDir = dir;
    a = New(&d, offline(cfg));
  }
  // The lock covers the scan but is let go before Wait, so that background work needing it can
  // finish. On return the covers and page counts are in place.
  void scan() {
    {
      std::lock_guard lk(a->mu);
      a->scan();
    }
    a->Wait();
  }
  // The progress line of each cell in shelf order, which lets a test check the order of the books
  // along with their state.
  std::vector<std::string> progress() {
    std::lock_guard lk(a->mu);
    std::vector<std::string> out;
    for (const auto& c : a->cells()) out.push_back(c.Progress);
    return out;
  }
};

// Page counts from 0, so Page 4 reads "page 5". At Page 0, Half 0 the book is unread and shows its
// length, or "new" while Pages is still 0; Half 1 already counts as begun and reads "page 1 of
// 24". Page 23 of 24 is the last, hence "finished".
TEST_F(Shelf, ProgressTexts) {
  make();
  struct Case {
    std::optional<bookState> st;
    const char* want;
  } cases[] = {
      {std::nullopt, "new"},
      {bookState{0, 0, false, true, 0}, "new"},
      {bookState{0, 0, false, true, 24}, "24 pages"},
      {bookState{4, 0, false, true, 24}, "page 5 of 24"},
      {bookState{0, 1, false, true, 24}, "page 1 of 24"},
      {bookState{22, 1, false, true, 24}, "page 23 of 24"},
      {bookState{23, 0, false, true, 24}, "finished  \u00b7  24 pages"},
  };
  std::vector<std::string> want;
  for (size_t i = 0; i < std::size(cases); i++) {
    std::string id = "book" + std::to_string(i);
    // Books are put on the shelf without a scan, so no files are needed. The case without a state
    // gets no entry at all, which must read the same as an empty one.
    a->l.books.push_back({id, lib + "/" + id, true, id, {}});
    if (cases[i].st) a->l.state[id] = *cases[i].st;
    want.push_back(cases[i].want);
  }
  EXPECT_EQ(progress(), want);
}

TEST_F(Shelf, CoversAreMadeShownAsTheyComeAndKept) {
  writeZip(lib + "/Archive.cbz", pages(3));
  writeFolder(lib + "/Folder", pages(2));
  writeFile(lib + "/Broken.cbz", "not a zip");
  make();
  // Set before the scan, because covers cause redraws while the grid is the page shown.
  a->tab = 2;
  int before = d.presents;
  scan();
  ASSERT_EQ(a->l.books.size(), 3u);
  // One redraw per cover made while the grid shows, and one for the book that cannot be opened,
  // not one after the last.
  EXPECT_EQ(d.presents - before, 3);
  EXPECT_EQ(progress(), (std::vector<std::string>{"3 pages", "cannot be opened", "2 pages"}));
  for (const char* id : {"Archive.cbz", "Folder"}) {
    auto c = a->l.cover[id];
    ASSERT_TRUE(c) << id;
    EXPECT_LE(c->W(), ui::thumbW);
    EXPECT_LE(c->H(), ui::thumbH);
    // Fitting keeps the page's shape: at least one side fills the box and neither exceeds it.
    EXPECT_TRUE(c->W() == ui::thumbW || c->H() == ui::thumbH) << "not fitted to the cover box";
    auto file = base::ReadFile(a->coverPath(id));
    ASSERT_TRUE(file) << id;
    // The format is read from the file's bytes, so the .jpg name alone would not pass.
    auto hdr = img::Sniff(*file);
    ASSERT_TRUE(hdr);
    EXPECT_EQ(hdr->format, img::Format::JPEG);
  }
  EXPECT_FALSE(a->l.cover.contains("Broken.cbz"));
  // Nothing but whole covers is left in the folder.
  for (const auto& e : fs::directory_iterator(dir + "/covers")) {
    // A temporary file left behind by a write would show up here with another extension.
    EXPECT_EQ(e.path().extension(), ".jpg") << e.path();
  }
  auto saved = decodeLib(base::ReadFile(a->statePath()).value_or(""));
  EXPECT_EQ(saved["Archive.cbz"].Pages, 3);

  // After a restart the covers come from their files; only the damaged book is tried again, and
  // marked again.
  make();
  a->tab = 2;
  before = d.presents;
  scan();
  // The two covers loaded from disk cost no redraw of their own; the one counted belongs to
  // Broken.cbz.
  EXPECT_EQ(d.presents, before + 1);
  EXPECT_TRUE(a->l.cover.contains("Archive.cbz"));
  EXPECT_EQ(progress(), (std::vector<std::string>{"3 pages", "cannot be opened", "2 pages"}));
}

// A cover needs only a cover's worth of pixels: a large page of any format is decoded reduced,
// so making its cover never holds the whole page, and the pool keeps none of them (covers of
// nine books of such pages once took 1.6 GB). Run in a child so that the peak is this work's
// alone.
TEST_F(Shelf, CoversDecodeReduced) {
  // 60 million pixels each, 240 MB decoded in full, each a different size.
  for (int i = 0; i < 2; i++) {
    // The first page is 6000 × 10000 and the second 5960 × 9970, so a buffer pooled for one would
    // not fit the other exactly.
    writeFile(lib + "/Huge " + std::to_string(i) + "/001.png",
              imgtest::bigPNG(6000 - 40 * i, 10000 - 30 * i));
  }
  {
    // 3000 × 4000 is 48 MB decoded in full, under 1 MB at an eighth.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Drawn and encoded in a child of its own: the 48 MB of pixels then never belong to this
      // process, from whose memory the measuring child starts.
      img::RGBA p = img::RGBA::Uninit(3000, 4000);
      p.Fill(p.Rect(), {200, 200, 200, 255});
      p.Fill({300, 300, 2700, 3700}, {40, 40, 90, 255});
      auto jpeg = img::EncodeJPEG(p, 80);
      bool ok = jpeg && base::WriteFile(lib + "/Big/001.jpg", *jpeg);
      ::_exit(ok ? 0 : 1);
    }
    int ws = 0;
    ::waitpid(pid, &ws, 0);
    ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  }
  make();
  // fork carries over just the calling thread, so the scan, which starts background work, has to
  // run in the child. The App is built beforehand and its memory stays out of the measurement.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int64_t before = peakBytes();
    {
      std::lock_guard lk(a->mu);
      a->scan();
    }
    a->Wait();
    // The child cannot report through the test framework, so its exit code says what happened: 0
    // is good, 2 a missing cover, 3 too much memory, 4 too much kept in the pool. The pool is
    // checked first and hides the other two.
    bool made = true;
    for (const char* id : {"Big", "Huge 0", "Huge 1"}) {
      made = made && a->l.cover.contains(id) && base::Exists(a->coverPath(id));
    }
    // The limit is 24 << 20 = 25165824 bytes. Even the smallest page here needs 48 MB in full, so
    // a single full decode goes over it.
    int64_t grew = peakBytes() - before;
    if (img::PooledBytes() > img::kPoolBytes) ::_exit(4);
    ::_exit(!made ? 2 : grew < (int64_t(24) << 20) ? 0 : 3);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  // A child killed by a signal, for instance for lack of memory, has no exit code and fails here.
  ASSERT_TRUE(WIFEXITED(ws));
  EXPECT_NE(WEXITSTATUS(ws), 2) << "no cover was made";
  EXPECT_NE(WEXITSTATUS(ws), 4) << "the pool kept more than its bytes";
  EXPECT_EQ(WEXITSTATUS(ws), 0) << "making a cover held its page decoded in full";
}

TEST_F(Shelf, OddNameDoesNotStopTheSave) {
  std::string odd = "Caf\xe9 Noir.cbz";  // Latin-1, not UTF-8
  writeZip(lib + "/" + odd, pages(2));
  writeZip(lib + "/Good.cbz", pages(4));
  make();
  scan();
  ASSERT_EQ(a->l.books.size(), 2u);
  {
    std::lock_guard lk(a->mu);
    // Both books get a position, so both must appear in the file. A JSON string cannot hold the
    // lone byte as it is, and one name that fails to encode must not cost the other book its
    // place.
    for (auto& b : a->l.books) a->st(b).Page = 1;
    a->l.last = odd;
    a->saveLib();
  }
  auto text = base::ReadFile(a->statePath());
  ASSERT_TRUE(text) << "library.json was not written";
  auto saved = decodeLib(*text);
  EXPECT_EQ(saved["Good.cbz"].Page, 1);
  EXPECT_EQ(saved.size(), 2u);

  // After a restart the odd book finds its position again.
  make();
  scan();
  // The key read back has to equal the name on disk byte for byte, or the position would stay
  // behind under another spelling.
  EXPECT_EQ(a->l.state[odd].Page, 1);
  EXPECT_EQ(a->l.state["Good.cbz"].Page, 1);
  EXPECT_EQ(a->l.last, odd) << "the last book read is not found again";
  {
    std::lock_guard lk(a->mu);
    a->saveLib();
  }
  // Saving once more must not add a second entry for the odd book.
  EXPECT_EQ(decodeLib(base::ReadFile(a->statePath()).value_or("")).size(), 2u);
}

TEST_F(Shelf, BrokenLibraryJsonIsEmptyAndRewritten) {
  writeZip(lib + "/A.cbz", pages(2));
  // Cut off in the middle of a value, so nothing can be read from it. The scan then starts from an
  // empty state and writes a whole file in its place.
  writeFile(dir + "/library.json", "{\"A.cbz\": {\"Page\": ");
  make();
  scan();
  EXPECT_EQ(progress(), std::vector<std::string>{"2 pages"});
  EXPECT_EQ(decodeLib(base::ReadFile(a->statePath()).value_or("")).size(), 1u);
}

// Four books: one alone in nested folders, one at the top and two sharing a parent, so that
// removing empty parents can be told from removing too much. A file beside the library must
// survive.
struct Delete : Shelf {
  base::Context ctx = base::Background();
  void SetUp() override {
    // Must come first: it makes the folders that the books are written to.
    Shelf::SetUp();
    writeZip(lib + "/Alone/Deeper/Only.cbz", pages(2));
    writeZip(lib + "/Keep.cbz", pages(2));
    writeFolder(lib + "/Series/Vol 1", pages(2));
    writeFolder(lib + "/Series/Vol 2", pages(2));
    writeFile(dir + "/outside.txt", "mine");
    make();
    a->updated = base::Now();
    a->stories.push_back(story(1));
    a->Start(ctx);
    a->Wait();
    // To the LIBRARY tab, as the user would go.
    a->Tap(ctx, a->lay.Tabs[2].X0 + 1, a->lay.Tabs[2].Y0 + 1);
    a->Wait();
    ASSERT_EQ(a->tab, 2);
    ASSERT_EQ(a->l.books.size(), 4u);
  }
  void tap(const ui::Rect& r) { a->Tap(ctx, r.X0 + 1, r.Y0 + 1); }
  // Index gives the book for a drawn cell and Rows its place, so the tap follows the grid as last
  // drawn. A book on another page of the grid is not found, and FAIL then ends just this helper.
  void tapBook(const std::string& id) {
    int64_t i = indexOf(*a, id);
    for (size_t k = 0; k < a->lay.Index.size(); k++) {
      if (a->lay.Index[k] == i) return tap(a->lay.Rows[k]);
    }
    FAIL() << id << " is not on the grid";
  }
};

TEST_F(Delete, ConfirmThenRemoveWithEmptyParents) {
  {
    std::lock_guard lk(a->mu);
    // Gives the book a saved position, so that its absence from the file at the end means
    // something.
    a->st(a->l.books[size_t(indexOf(*a, "Alone/Deeper/Only.cbz"))]).Page = 1;
  }
  tap(a->lay.Edit);
  ASSERT_TRUE(a->l.edit);
  int presents = d.presents;
  // With an empty selection the button must not even redraw.
  tap(a->lay.Delete);  // nothing selected yet
  EXPECT_EQ(d.presents, presents);
  EXPECT_FALSE(a->l.confirm);

  tapBook("Alone/Deeper/Only.cbz");
  tapBook("Series/Vol 1");
  tap(a->lay.Delete);
  EXPECT_TRUE(a->l.confirm);
  EXPECT_TRUE(fs::exists(lib + "/Alone/Deeper/Only.cbz"));
  // Changing the selection asks again.
  tapBook("Keep.cbz");
  EXPECT_FALSE(a->l.confirm);
  // A second tap takes Keep.cbz out of the selection again. The confirmation does not come back by
  // itself, so DELETE has to be tapped once to ask and once more to act.
  tapBook("Keep.cbz");
  tap(a->lay.Delete);
  ASSERT_TRUE(a->l.confirm);
  int64_t turns = a->turns;
  tap(a->lay.Delete);
  a->Wait();

  EXPECT_FALSE(a->l.edit);
  EXPECT_FALSE(a->l.confirm);
  EXPECT_TRUE(a->l.sel.empty());
  // One step for the whole deletion, though two books went.
  EXPECT_EQ(a->turns, turns + 1);
  EXPECT_FALSE(fs::exists(lib + "/Alone")) << "empty parents stay";
  EXPECT_FALSE(fs::exists(lib + "/Series/Vol 1"));
  EXPECT_TRUE(fs::exists(lib + "/Series/Vol 2"));
  EXPECT_TRUE(fs::exists(lib + "/Keep.cbz"));
  EXPECT_TRUE(fs::exists(lib));
  EXPECT_TRUE(fs::exists(dir + "/outside.txt"));
  EXPECT_FALSE(fs::exists(a->coverPath("Alone/Deeper/Only.cbz")));
  EXPECT_TRUE(fs::exists(a->coverPath("Keep.cbz")));
  std::vector<std::string> ids;
  for (const auto& b : a->l.books) ids.push_back(b.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"Keep.cbz", "Series/Vol 2"}));
  auto saved = decodeLib(base::ReadFile(a->statePath()).value_or(""));
  EXPECT_FALSE(saved.contains("Alone/Deeper/Only.cbz"));
  EXPECT_TRUE(saved.contains("Keep.cbz"));
}

TEST_F(Delete, CancelledByEditOrTab) {
  tap(a->lay.Edit);
  tapBook("Keep.cbz");
  tap(a->lay.Delete);
  ASSERT_TRUE(a->l.confirm);
  tap(a->lay.Edit);  // CANCEL
  EXPECT_FALSE(a->l.edit);
  EXPECT_FALSE(a->l.confirm);
  EXPECT_TRUE(a->l.sel.empty());
  // Selection mode starts empty again.
  tap(a->lay.Edit);
  EXPECT_TRUE(a->l.edit);
  EXPECT_TRUE(a->l.sel.empty());
  tapBook("Keep.cbz");
  // Going to another tab and back drops the selection just as CANCEL does.
  tap(a->lay.Tabs[0]);
  tap(a->lay.Tabs[2]);
  EXPECT_FALSE(a->l.edit);
  EXPECT_TRUE(a->l.sel.empty());
  EXPECT_TRUE(fs::exists(lib + "/Keep.cbz"));
}

TEST_F(Delete, NothingOutsideTheLibrary) {
  // The outside file by its full path, the library itself in three spellings, two paths that climb
  // out through "..", and a relative one. "/Series/../../outside.txt" begins inside the library,
  // yet goes up from Series to the library and on to its parent, so comparing the start of the
  // path would let it through.
  struct Case {
    std::string path;
  } cases[] = {
      {dir + "/outside.txt"},
      {lib},
      {lib + "/"},
      {lib + "/."},
      {lib + "/../outside.txt"},
      {lib + "/Series/../../outside.txt"},
      {"outside.txt"},
  };
  for (const auto& c : cases) {
    std::lock_guard lk(a->mu);
    a->remove({"x", c.path, true, "x", {}});
  }
  EXPECT_TRUE(fs::exists(dir + "/outside.txt"));
  EXPECT_TRUE(fs::exists(lib + "/Keep.cbz"));
  EXPECT_TRUE(fs::exists(lib + "/Series/Vol 1"));
}

TEST_F(Delete, ALinkPutInPlaceAfterTheScanIsNotFollowed) {
  // Between the scan and the delete, folders on the books' paths become links to folders
  // outside the library holding files of the same names.
  writeZip(dir + "/elsewhere/Deeper/Only.cbz", pages(1));
  writeFolder(dir + "/elsewhere/Vol 1", pages(2));
  writeZip(dir + "/elsewhere/Keep.cbz", pages(1));
  // The real folders have to go first, since a link cannot be made over an existing name. The
  // three links stand in three places: a folder above the book, the folder that is the book, and
  // the archive file itself.
  fs::remove_all(lib + "/Alone");
  fs::create_directory_symlink(dir + "/elsewhere", lib + "/Alone");
  fs::remove_all(lib + "/Series/Vol 1");
  fs::create_directory_symlink(dir + "/elsewhere/Vol 1", lib + "/Series/Vol 1");
  fs::remove(lib + "/Keep.cbz");
  fs::create_symlink(dir + "/elsewhere/Keep.cbz", lib + "/Keep.cbz");
  {
    std::lock_guard lk(a->mu);
    for (const char* id : {"Alone/Deeper/Only.cbz", "Series/Vol 1", "Keep.cbz"}) {
      // The shelf is not scanned again, so these entries still describe the books as they were
      // before the links. The check therefore has to happen at the time of deletion.
      a->remove(a->l.books[size_t(indexOf(*a, id))]);
    }
  }
  EXPECT_TRUE(fs::exists(dir + "/elsewhere/Deeper/Only.cbz"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/elsewhere/Vol 1"), {}), 2);
  EXPECT_TRUE(fs::exists(dir + "/elsewhere/Keep.cbz"));
  EXPECT_TRUE(fs::exists(lib + "/Series/Vol 2"));
}

TEST_F(Delete, AFolderBookTakesOnlyWhatItShowed) {
  // A folder with a page beside a folder book and an archive book is one book: its page.
  writeFolder(lib + "/Mixed", pages(1));
  writeFile(lib + "/Mixed/book.json", R"({"Title":"Mixed"})");
  writeFile(lib + "/Mixed/notes.txt", "not a page");
  writeFolder(lib + "/Mixed/Inner", pages(2));
  writeZip(lib + "/Mixed/Side.cbz", pages(2));
  writeFolder(lib + "/Plain", pages(2));
  writeFile(lib + "/Plain/book.json", R"({"Title":"Plain"})");
  std::lock_guard lk(a->mu);
  a->scan();
  ASSERT_GE(indexOf(*a, "Mixed"), 0);
  ASSERT_LT(indexOf(*a, "Mixed/Inner"), 0);
  ASSERT_LT(indexOf(*a, "Mixed/Side.cbz"), 0);
  // The index is looked up for each book in turn, since a removal can shift the ones after it.
  for (const char* id : {"Mixed", "Plain"}) a->remove(a->l.books[size_t(indexOf(*a, id))]);

  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(lib + "/Mixed")) {
    left.push_back(e.path().filename().string());
  }
  // Directory order is unspecified, and sorting by bytes puts the capitals before notes.txt. The
  // page and book.json are gone: book.json counts as part of the book, other files do not.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Inner", "Side.cbz", "notes.txt"}));
  EXPECT_EQ(std::distance(fs::directory_iterator(lib + "/Mixed/Inner"), {}), 2);
  EXPECT_FALSE(fs::exists(lib + "/Plain")) << "a folder left empty stays";
  // The books it hid now show.
  a->scan();
  EXPECT_GE(indexOf(*a, "Mixed/Inner"), 0);
  EXPECT_GE(indexOf(*a, "Mixed/Side.cbz"), 0);
  EXPECT_LT(indexOf(*a, "Mixed"), 0);
}

TEST_F(Delete, TheOpenBookIsClosedFirst) {
  int64_t i = indexOf(*a, "Keep.cbz");
  {
    std::lock_guard lk(a->mu);
    a->openBook(i);
  }
  a->Wait();  // the next page is pre-rendered
  std::lock_guard lk(a->mu);
  ASSERT_TRUE(a->l.rd);
  // A copy outlives the App's own reader, so it can show that the archive was really closed and
  // not merely dropped.
  library::Reader open = *a->l.rd;
  a->remove(a->l.books[size_t(i)]);
  EXPECT_FALSE(a->l.rd);
  {
    // The pre-rendered frames have a lock of their own, taken here while a->mu is already held.
    std::lock_guard fk(a->l.fmu);
    EXPECT_TRUE(a->l.frames.empty());
  }
  EXPECT_FALSE(open.Page(0)) << "the archive was still open";
  EXPECT_FALSE(fs::exists(lib + "/Keep.cbz"));
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// The last book read is stored as ".last", beside the books in the same object. In the broken case
// that pair is complete and only the closing brace is missing, yet nothing is taken from the file.
TEST(LibraryJson, LastBookReadAfterTheBooks) {
  std::map<std::string, bookState> st = {{"b.cbz", {2, 0, false, true, 9}}};
  const std::string text = encodeLib(st, "b.cbz");
  EXPECT_EQ(text, R"({"b.cbz":{"Page":2,"Half":0,"LTR":false,"Split":true,"Pages":9,"Trim":false,)"
                  R"("Shift":false},".last":"b.cbz"})");
  struct Case {
    const char* name;
    std::string text;
    std::string last;
    size_t books;
  } cases[] = {
      {"round trip", text, "b.cbz", 1},
      {"older file without it", encodeLib(st), "", 1},
      {"nothing read yet", encodeLib({}), "", 0},
      // Not a book, whatever it holds; of the wrong type it is ignored.
      {"wrong type", R"({".last":{"Page":1},"b.cbz":{"Page":1}})", "", 1},
      {"first in the file", R"({".last":"x","b.cbz":{"Page":1}})", "x", 1},
      {"broken file", "{\".last\":\"b.cbz\"", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // decodeLib leaves last alone when the file holds no usable value. Cases that expect a name
    // start from "stale", to show that it is overwritten; the others start empty, to show that
    // nothing is written.
    std::string last = "stale";
    if (c.last.empty()) last.clear();
    auto got = decodeLib(c.text, &last);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(got.size(), c.books);
    EXPECT_FALSE(got.contains(kLastKey));
  }
  // Readers that do not ask for it read the books alone.
  EXPECT_EQ(decodeLib(text), st);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

// Adds the metadata file after the pages. The fields go in as raw XML, so the caller writes the
// tags and any escapes.
std::vector<Member> withComicInfo(std::vector<Member> m, const std::string& fields) {
  m.push_back({"ComicInfo.xml", "<?xml version=\"1.0\"?><ComicInfo>" + fields + "</ComicInfo>"});
  return m;
}

TEST_F(Shelf, ContinueAcrossARestart) {
  base::Context ctx = base::Background();
  writeZip(lib + "/A.cbz", pages(3));
  // The series and number should become the label "Sky Couriers 2", and Manga set to No should
  // give left-to-right reading, checked below as LTR.
  writeZip(lib + "/Sky/Vol 2.cbz", withComicInfo(pages(20),
                                                 "<Series>Sky Couriers</Series><Number>2</Number>"
                                                 "<Manga>No</Manga>"));
  const std::string id = "Sky/Vol 2.cbz";
  make();
  a->tab = 2;
  scan();
  auto header = [&] {
    std::lock_guard lk(a->mu);
    // The button's place is set by drawing, so the draw has to come before lay.Continue is read.
    a->draw();
    return std::pair{a->resumeLabel(), a->lay.Continue};
  };
  EXPECT_EQ(header(), (std::pair{std::string(), ui::Rect{}})) << "nothing read yet";
  {
    std::lock_guard lk(a->mu);
    a->openBook(indexOf(*a, id));
    // Pages count from 0 here, so 13 shows as "p. 14" in the label.
    a->jump(13);
    a->leaveReader();
  }

  // The new App knows nothing of the session above, so the label and page below must have been
  // saved by then.
  make();
  a->tab = 2;
  scan();
  auto [label, button] = header();
  EXPECT_EQ(label, "Sky Couriers 2  \u00b7  p. 14");
  ASSERT_FALSE(button.Empty());
  a->Tap(ctx, (button.X0 + button.X1) / 2, (button.Y0 + button.Y1) / 2);
  a->Wait();
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->mode, "reader");
    EXPECT_EQ(a->l.book.ID, id);
    const bookState& s = a->l.state[id];
    EXPECT_EQ(s.Page, 13);
    // Made from its ComicInfo.xml when the book was first opened.
    EXPECT_TRUE(s.LTR);
    a->leaveReader();
  }

  // The book gone from the shelf: nothing to offer, but it is remembered should it come back.
  fs::rename(lib + "/Sky", dir + "/away");
  scan();
  EXPECT_EQ(header(), (std::pair{std::string(), ui::Rect{}}));
  fs::rename(dir + "/away", lib + "/Sky");
  scan();
  EXPECT_FALSE(header().first.empty());
  // Deleted through the app: forgotten.
  {
    std::lock_guard lk(a->mu);
    a->remove(a->l.books[size_t(indexOf(*a, id))]);
    EXPECT_EQ(a->l.last, "");
  }
  // A file without the key leaves last as it was, so "x" coming back means that no name is saved.
  std::string last = "x";
  decodeLib(base::ReadFile(a->statePath()).value_or(""), &last);
  EXPECT_EQ(last, "x") << "the saved file still names the deleted book";
}

TEST_F(Shelf, ContinueFromAnOlderLibraryJson) {
  writeZip(lib + "/A.cbz", pages(3));
  writeFile(dir + "/library.json",
            R"({"A.cbz":{"Page":1,"Half":0,"LTR":false,"Split":true,"Pages":3}})");
  make();
  a->tab = 2;
  scan();
  std::lock_guard lk(a->mu);
  EXPECT_EQ(a->l.state["A.cbz"].Page, 1);
  // The position is kept, but the file does not say which book was read last, and none is guessed
  // from the positions.
  EXPECT_EQ(a->resumeLabel(), "");
  a->draw();
  EXPECT_TRUE(a->lay.Continue.Empty());
}

TEST_F(Shelf, DamagedBooksMarkedAndSayWhy) {
  writeZip(lib + "/Good.cbz", pages(2));
  writeFile(lib + "/Broken.cbz", "not a zip");
  // The folder itself opens, but its first page is damaged, so no cover can be made; the shelf
  // marks it like the broken archive.
  writeFolder(lib + "/Bad cover", pages(2, {}, {0}));
  make();
  a->tab = 2;
  scan();
  auto marks = [&] {
    std::lock_guard lk(a->mu);
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& c : a->cells()) out.emplace_back(c.Progress, c.Damaged);
    return out;
  };
  using Marks = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(marks(),
            (Marks{{"cannot be opened", true}, {"cannot be opened", true}, {"2 pages", false}}));
  {
    std::lock_guard lk(a->mu);
    a->openBook(indexOf(*a, "Broken.cbz"));
    EXPECT_EQ(a->mode, "reader");
    EXPECT_TRUE(a->l.err.starts_with("This book could not be opened: ")) << a->l.err;
    EXPECT_NE(a->l.err.find("damaged"), std::string::npos) << a->l.err;
    EXPECT_EQ(a->l.last, "") << "a book that did not open is not offered to continue";
    a->leaveReader();
  }
  // Copied again whole: it opens, and the mark goes.
  writeZip(lib + "/Broken.cbz", pages(4));
  {
    std::lock_guard lk(a->mu);
    // Opening the book is enough to clear its mark and learn its 4 pages; no scan runs in between.
    a->openBook(indexOf(*a, "Broken.cbz"));
    EXPECT_TRUE(a->l.err.empty());
    a->leaveReader();
  }
  EXPECT_EQ(marks(), (Marks{{"cannot be opened", true}, {"4 pages", false}, {"2 pages", false}}));
  {
    std::lock_guard lk(a->mu);
    EXPECT_EQ(a->resumeLabel(), "Broken  \u00b7  p. 1");
  }
  // Broken again: marked at the next scan, and no longer offered to continue.
  writeFile(lib + "/Broken.cbz", "cut short");
  scan();
  EXPECT_EQ(marks()[1], (std::pair<std::string, bool>{"cannot be opened", true}));
  std::lock_guard lk(a->mu);
  EXPECT_EQ(a->resumeLabel(), "");
  // The name stays remembered while the book is damaged; just the offer is withheld.
  EXPECT_EQ(a->l.last, "Broken.cbz");
}

// The series is shown unless the title already begins with it, compared without regard to case:
// "sky couriers 3" hides "Sky Couriers", while "Vol 1" needs it.
TEST_F(Shelf, SeriesLabels) {
  make();
  struct Case {
    std::string title, series, want;
  } cases[] = {
      {"Vol 1", "Sky Couriers", "Sky Couriers"},
      {"The Long Way Round", "Sky Couriers", "Sky Couriers"},
      // The title made from the series says it already.
      {"Sky Couriers 2", "Sky Couriers", ""},
      {"sky couriers 3", "Sky Couriers", ""},
      {"Moon", "", ""},
  };
  std::lock_guard lk(a->mu);
  for (const auto& c : cases) {
    library::Book b{c.title, lib + "/x", true, c.title, {}};
    b.Series = c.series;
    a->l.books.push_back(b);
  }
  auto cells = a->cells();
  ASSERT_EQ(cells.size(), std::size(cases));
  for (size_t i = 0; i < cells.size(); i++) {
    EXPECT_EQ(cells[i].Series, cases[i].want) << cases[i].title;
    EXPECT_EQ(cells[i].Title, cases[i].title);
  }
}

}  // namespace
}  // namespace app
