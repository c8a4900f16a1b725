// Package app is the application object: its configuration and saved brief, which screen is
// showing, how gestures are routed, and the picture cache the screens draw from.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "base/waitgroup.h"
#include "catalog/catalog.h"
#include "feeds/sources.h"
#include "img/picture.h"
#include "library/library.h"
#include "net/net.h"
#include "rank/story.h"
#include "releases/client.h"
#include "releases/release.h"
#include "ui/doc.h"
#include "ui/home.h"
#include "ui/renderer.h"

namespace app {

// The User-Agent text sent by every request of the program.
inline constexpr const char* kUserAgent =
    "Mozilla/5.0 (X11; Linux aarch64) Quillmoth/1.0 (reMarkable manga news reader)";

// Display is where frames go.
struct Display {
  virtual ~Display() = default;
  // DeepRefresh asks for a full refresh of the panel that also clears ghosting.
  virtual void DeepRefresh() = 0;
  // Present shows a complete frame of the current frame size; other sizes are ignored. The frame
  // stays the caller's: Present copies what it needs.
  virtual void Present(const img::RGBA& frame) = 0;
};

// docSrc holds what a document was built from, so it can be paginated again.
struct docSrc {
  std::string title, source, meta;
  std::vector<article::Block> blocks;
  std::string note;
};

struct Config {
  std::string DataDir;
  std::vector<feeds::Source> Sources;
  std::vector<std::string> Watch;
  releases::Client Rel;           // empty HTTP: Client; empty UserAgent: kUserAgent
  std::string LibDir;             // empty: "library" inside DataDir
  net::Client Client;             // news, articles and pictures; no time-out: 25 s
  std::optional<base::Zone> Loc;  // empty: the device's local zone
  int64_t Stories = 0;            // 0: 25
  std::function<void()> OnExit;
  base::Duration MaxAge{0};  // 0: 5 days
  base::Duration Stale{0};   // 0: 1 hour
  int64_t Orient = 0;
  // Rotate switches the display to an orientation and gives the new frame size; empty, the
  // screen cannot turn.
  std::function<std::pair<int64_t, int64_t>(int64_t)> Rotate;
  // The free-comics catalog: its shelves (empty: the built-in ones) and the addresses of the
  // services the built-in shelves read (empty: the public ones).
  std::vector<std::shared_ptr<const catalog::Shelf>> Shelves;
  std::string XKCDBase, ArchiveBase;
};

// bookState is the reading position of one book, kept in library.json.
struct bookState {
  int64_t Page = 0;
  // 0: the whole page or the first half of a split wide page; 1: its second half; -1, for a
  // moment: whichever half is last on this page.
  int64_t Half = 0;
  bool LTR = false;
  bool Split = true;   // upright: wide pages are split into halves
  int64_t Pages = 0;   // 0 until the book was opened or measured
  bool Trim = false;   // white or black margins are cut off on every side, upright too
  bool Shift = false;  // landscape: the second page stands alone too, so spreads begin one later
  bool operator==(const bookState&) const = default;
};

// frame is one rendered reader frame, exactly the frame size.
struct frame {
  img::RGBA img;
  bool wide = false;  // one half of a split wide page
  int64_t half = 0;
  int64_t n = 1;     // pages shown: 2 for a spread
  int64_t page = 0;  // the first page it shows
};

// frameReq names one reader frame: a position of the open book and the settings it is drawn
// with.
struct frameReq {
  library::Reader rd;
  std::string id;
  int64_t page = 0, half = 0;
  bool split = true, ltr = false;
  int64_t w = 0, h = 0;
  bool two = true;
  bool trim = false, shift = false;
};

// lastRefresh is what the last refresh of this run got from each source and from the release
// service; nothing before the first.
struct lastRefresh {
  base::Time at;  // zero: no refresh has ended yet
  std::vector<feeds::Report> sources;
  std::optional<base::Error> relErr;
  size_t rels = 0;
  // answered: some server answered, so the failures are the sites', not the network's.
  bool answered() const;
};

// refreshStatus is the status line after a refresh: "N of M sites unreachable", "Release list
// unreachable" or both, and the texts that blame the network only when no server answered.
std::string refreshStatus(const lastRefresh& r, bool news, bool haveStories);

// pictureJob is what is left to do for a story once its text is out: its pictures.
struct pictureJob {
  std::string link;                   // the story's first reference
  std::vector<std::string> pictures;  // of the text, in order
  std::string image;                  // the feed's picture: the thumbnail when the text has none
  bool fetched = false;               // the text came from the page
};

// Pictures stored at once for one story's text, and for all stories at once.
inline constexpr std::ptrdiff_t kStoryPictures = 3, kPictureFetches = 6;
// Of those, pictures decoded and shrunk at once: a decode holds tens of MB of pixels where a
// download waits on the network, so fewer need to run side by side.
inline constexpr std::ptrdiff_t kPictureDecodes = 2;

// The document key of the SITES page; no story link or series key looks like it.
inline constexpr const char* kSitesKey = "sites:";

// shownSize is the least size a w × h page of q's book is decoded at so that what its frame
// shows of it, in a box boxW wide (the frame's, or half of it for a spread), is never enlarged.
std::pair<int, int> shownSize(const frameReq& q, int64_t boxW, int w, int h);

// App holds everything the reader shows and remembers. Every field is guarded by mu, except
// imgs, which imu guards; the lock order is mu before imu.
struct App {
  Config cfg;
  ui::Renderer r;
  Display* d = nullptr;
  base::WaitGroup wg;
  std::mutex mu;

  std::vector<rank::Story> stories;
  base::Time updated;
  std::string status;
  bool loading = false;
  lastRefresh last;
  uint64_t refreshes = 0;  // counts refreshes started: an older one no longer writes the status
  int64_t listPage = 0;
  int64_t tab = 0;   // 0 NEWS, 1 RELEASES, 2 LIBRARY
  std::string mode;  // "" home or document, "reader", "catalog"
  // The library, the comic reader and the catalog.
  struct lib {
    std::vector<library::Book> books;        // in Natural order of ID
    std::map<std::string, bookState> state;  // by book ID, sorted as saved
    int64_t page = 0;                        // page of the LIBRARY tab
    // Covers by book ID.
    std::unordered_map<std::string, ui::Picture> cover;
    bool edit = false;                  // selection mode
    std::set<std::string> sel;          // selected book IDs
    bool confirm = false;               // DELETE waits for its second tap
    std::optional<library::Reader> rd;  // the open comic
    library::Book book;
    bool menu = false;
    bool wide = false;  // the frame last drawn shows one half of a split page
    int64_t shown = 1;  // pages the frame last drawn shows
    std::string err;    // why the book could not be opened
    ui::MenuLayout menuLay;
    bool loaded = false;  // library.json has been read this run
    std::string last;     // ID of the book read last, for CONTINUE; empty for none
    // Why a book cannot be opened, by ID: its cover or its opening failed this run. Kept in
    // memory only, so a book copied again is tried afresh at the next start.
    std::map<std::string, std::string> damaged;

    // fmu guards frames and the pre-render below; it is taken after mu, never before, and never
    // held while a page is decoded or framed.
    std::mutex fmu;
    std::unordered_map<std::string, std::shared_ptr<const frame>> frames;
    std::optional<frameReq> want;  // the next frame to pre-render; a newer want replaces it
    std::string rendering;         // key of the frame the pre-render is making now
    bool prerendering = false;     // the pre-render task runs
    uint64_t gen = 0;              // counts closed books and turns: a late pre-render keeps nothing
    int64_t at = 0;                // position in view (2 × page + half), where the cache centres
    std::condition_variable fcv;   // rendering has changed

    // The catalog (catalog.cpp).
    int64_t shelf = 0;                  // index into shelves()
    int64_t catPage = 0, catPages = 0;  // catPages is 0 until a listing has arrived
    std::vector<catalog::Item> items;   // the current page
    std::string catMsg;                 // shown instead of rows: loading, or why it failed
    ui::CatalogLayout catLay;
    // Item ID → its download status or failure.
    std::map<std::string, std::string> dl;
    std::set<std::string> busy;  // item IDs being downloaded
    bool active = false;         // a download is running
    // Thumbnails by address.
    std::unordered_map<std::string, ui::Picture> thumbs;
    // Counts listings asked for: a listing finished for an older number is dropped.
    uint64_t catGen = 0;
    std::optional<base::Context> catCtx;  // the context of the last tap on the catalog
  } l;
  int64_t relPage = 0;
  std::vector<releases::Release> releases;
  std::map<std::string, base::Time> seen;  // byte order, as saved
  ui::ListLayout lay;
  bool inArt = false;
  std::string cur;
  std::optional<ui::Doc> doc;
  int64_t docPage = 0;
  int64_t turns = 0;
  std::set<std::string> inflight;  // story links whose full text is being fetched
  std::map<std::string, releases::Series> series;
  std::set<std::string> failed;  // story links whose last full-text fetch failed
  int64_t orient = 0;
  std::optional<docSrc> docArgs;
  // The series page: what it was built from, and what its FOLLOW control could not do.
  struct seriesPage {
    releases::Release rel;
    std::string note;
    std::string msg;
  } sp;
  // The SITES page: the sites as listed, the site each block switches (-1: none), and why the
  // last switch did not happen, shown under site msgAt (-1: at the top).
  struct sitesPage {
    std::vector<feeds::Site> list;
    std::vector<int64_t> siteOf;
    std::string msg;
    int64_t msgAt = -1;
  } sites;
  bool two = true;      // the comic reader shows two-page spreads in landscape
  bool follow = false;  // the launcher sends rotation notices: the screen follows the device

  std::counting_semaphore<kPictureFetches> pictureSlots{kPictureFetches};
  std::counting_semaphore<kPictureDecodes> decodeSlots{kPictureDecodes};

  std::mutex imu;
  ui::PictureCache imgs{int64_t(16) << 20};  // whole pictures; oldest out past 16 MiB

  // Public operations; each takes mu itself.
  void Start(const base::Context& ctx);
  void Wait() { wg.Wait(); }
  void Tap(const base::Context& ctx, int64_t x, int64_t y);
  void Swipe(int64_t dx);
  void MultiTap();
  // Turned is a rotation notice from the launcher.
  void Turned(int64_t r);
  // Refresh starts a background refresh of news and releases unless one is running.
  void Refresh(const base::Context& ctx);

  // Internal operations, called with mu held.
  void draw();
  void save();
  base::Time now() const;
  std::string cachePath() const;
  int64_t& curPage();
  bool onList() const { return !inArt && mode.empty(); }
  // stale is true when the brief has no stories or is older than cfg.Stale, so start-up should
  // refresh it.
  bool stale() const;
  void page(int64_t delta);
  void turned();
  void leaveDoc();

  // Orientation (orient.cpp).
  // rotate is the ROTATE control: the next orientation, saved for the next start.
  void rotate();
  void turnTo(int64_t o);

  // Refresh (refresh.cpp).
  void refreshTask(const base::Context& ctx);
  void stamp(std::vector<feeds::Item>& items);
  // progress shows the running refresh's work on the status line, unless a newer one started.
  void progress(uint64_t gen, const std::string& text);
  void covers(const base::Context& ctx);

  // Articles (article.cpp).
  void open(const base::Context& ctx, int64_t i);
  // fetchBody fetches a story's text and then its pictures.
  void fetchBody(const base::Context& ctx, const std::string& link);
  // fetchText fetches and publishes a story's text, its pictures not yet stored; nothing when
  // the story is gone, has a text or is being fetched already. Takes mu itself.
  std::optional<pictureJob> fetchText(const base::Context& ctx, const std::string& link);
  // fetchPictures stores a text's pictures a few at a time, showing each as it arrives and
  // dropping the ones that fail, then picks the thumbnail. Takes mu itself.
  void fetchPictures(const base::Context& ctx, const pictureJob& job);
  // rebuild lays the open story out again when it is link, keeping the page.
  void rebuild(const std::string& link);
  ui::Doc build(const rank::Story& s);
  ui::Doc newDoc(const std::string& title, const std::string& source, const std::string& meta,
                 const std::vector<article::Block>& blocks, const std::string& note);
  int64_t find(const std::string& link) const;

  // The SITES page (sites.cpp).
  void openSites();
  void sitesDoc();
  // switchSite switches site i of the page's list on or off in sources.txt and reloads the
  // sources; the page tells why when it cannot.
  void switchSite(size_t i);
  // siteAt is the site whose switch the SITES page shows at (x, y); -1 for none.
  int64_t siteAt(int64_t x, int64_t y) const;
  // redrawDoc builds the shown document again with build, keeping its page.
  void redrawDoc(const std::function<void()>& build);

  // Series pages (series.cpp).
  void openSeries(const base::Context& ctx, const releases::Release& rel);
  void seriesDoc(const releases::Series* s, const std::string& note, const releases::Release& rel);
  // followTap is the series page's FOLLOW control: the series' title added to series.txt, or
  // every line that makes it watched removed, and the releases marked again at once.
  void followTap();
  // remark marks the releases against the watch list (its first releases::MaxWatch titles) and
  // puts them in the refresh's order again.
  void remark();

  // The library shelf (library.cpp).
  std::string libDir() const;
  std::string statePath() const;
  std::string coverPath(const std::string& id) const;
  // scan reloads the book list and the covers in memory and starts making missing covers.
  void scan();
  void saveLib();
  // makeCovers is the background task that makes covers of w × h at most for books; it takes mu
  // only to publish.
  void makeCovers(std::vector<library::Book> books, int64_t w, int64_t h);
  std::vector<ui::BookCell> cells() const;
  // resumeLabel is what CONTINUE offers: the last book read and its page ("Sky Couriers 2 ·
  // p. 14"); empty when there is none or it is no longer on the shelf.
  std::string resumeLabel() const;
  // resume opens the last book read where it was left.
  void resume();
  bookState& st(const library::Book& b);
  void endSelect();
  void tapDelete();
  void remove(const library::Book& b);

  // The comic reader (reader.cpp).
  void openBook(int64_t i);
  void closeBook();
  // frameFor gives the frame for req from the cache, from the pre-render when that is making it,
  // or renders it; the frame is shared with the cache, not copied.
  base::Result<std::shared_ptr<const frame>> frameFor(const frameReq& req);
  void drawReader();
  void turn(int64_t dir);
  void jump(int64_t page);
  void leaveReader();
  void tapReader(int64_t x, int64_t y);
  void prerender(frameReq req);
  void prerenderTask();

  // The catalog (catalog.cpp).
  const std::vector<std::shared_ptr<const catalog::Shelf>>& shelves() const { return cfg.Shelves; }
  void drawCatalog();
  // catRows are the rows of the current page as drawCatalog shows them.
  std::vector<ui::CatRow> catRows() const;
  // loadCatalog lists the current shelf page again in the background, for the page size of the
  // current layout; any listing still running is dropped when it ends. Without a context it
  // uses that of the last tap on the catalog (after a rotation, say).
  void loadCatalog(const base::Context& ctx);
  void loadCatalog();
  // resetCatalog forgets the listing (its pages were cut for another page size) and drops any
  // listing still running; the next visit lists again.
  void resetCatalog();
  // thumb fetches and shrinks one thumbnail, or gives null; takes no lock.
  ui::Picture thumb(const base::Context& ctx, const std::string& url) const;
  void download(const base::Context& ctx, const catalog::Item& item);
  void tapCatalog(const base::Context& ctx, int64_t x, int64_t y);
  catalog::Client catClient() const;
  void listTask(const base::Context& ctx, std::shared_ptr<const catalog::Shelf> shelf,
                int64_t shelfIdx, int64_t page, int64_t size, uint64_t gen, catalog::Client c);
  bool inLibrary(const catalog::Item& item) const;

  // The picture cache (pictures.cpp).
  std::string imgPath(const std::string& url) const;
  // store makes sure the picture at url is in the cache; true when its file exists afterwards.
  // Takes no lock: it runs in background tasks.
  bool store(const base::Context& ctx, const std::string& url);
  // picture loads a cached picture; with minW × minH it may decode it reduced toward that size.
  ui::Picture picture(const std::string& url, int64_t minW = 0, int64_t minH = 0);
  // prune deletes cache files that nothing refers to; called with mu held.
  void prune();
  // URLs being stored (count above 0) or stored since the last prune (0), whose files prune
  // spares until they are published; smu is taken after mu, never before.
  std::mutex smu;
  std::unordered_map<std::string, int> storing;
};

// New applies the defaults of the configuration and makes the renderer with the picture cache
// as its loader. The display must outlive the App.
std::unique_ptr<App> New(Display* d, Config cfg);

// encodeBrief and decodeBrief are the brief.json form.
struct Saved {
  base::Time Updated;
  std::vector<rank::Story> Stories;
  std::vector<releases::Release> Releases;
  std::map<std::string, base::Time> Seen;
  bool hasSeen = false;  // the file held a non-null "Seen"
};
std::string encodeBrief(const Saved& s);
std::optional<Saved> decodeBrief(std::string_view text);

// encodeLib and decodeLib are the library.json form of the reading positions, and of the last
// book read (under kLastKey, beside the books). Names that are not valid UTF-8 are written with
// U+FFFD in place of their bad bytes; decodeLib reads leniently and gives an empty table for
// anything that is not a JSON object.
std::string encodeLib(const std::map<std::string, bookState>& state, std::string_view last = {});
std::map<std::string, bookState> decodeLib(std::string_view text, std::string* last = nullptr);
// kLastKey holds the last book read in library.json. No book ID begins with ".": the shelf
// skips such names, so it can never be one.
inline constexpr const char* kLastKey = ".last";
// toRGBA shares a decoded picture with the screens; our decoders already give RGBA pictures.
ui::Picture toRGBA(img::RGBA p);

// builtinShelves are the catalog's shelves when the configuration gives none; empty bases mean
// the public services.
std::vector<std::shared_ptr<const catalog::Shelf>> builtinShelves(const std::string& xkcdBase,
                                                                  const std::string& archiveBase);

// Canvas is the frame size for a device and orientation (0 and 3 tall, 1 and 2 wide).
std::pair<int64_t, int64_t> Canvas(bool move, int64_t orient);
// Layout sets the screen geometry for a frame size.
void Layout(int64_t w, int64_t h);
// OrientName names an orientation after clamping it into 0..3.
std::string OrientName(int64_t o);
// ParseOrient reads "landscape", "flipped", "upside-down" or their numbers; anything else is 0.
int64_t ParseOrient(std::string_view text);
// orientPath is orientation.txt in the data folder.
std::string orientPath(const std::string& dataDir);
// LoadOrient reads orientation.txt in the data folder; missing or unreadable gives 0.
int64_t LoadOrient(const std::string& dataDir);
// LoadSettings fills the sources and the watch list from cfg.DataDir's sources.txt and series.txt,
// and the service addresses from PANELVANE_RELEASES_URL, PANELVANE_XKCD_URL and
// PANELVANE_ARCHIVE_URL when they are set (a developer's stand-ins for the public services).
void LoadSettings(Config& cfg);

}  // namespace app
