// Package catalog offers comics that are free to download, grouped in shelves: the model every
// shelf shares (Shelf, Item, File), the Client that carries the HTTP client and its two request
// routines, the library folder name of an item, and the downloader that turns an item into a
// book in the library folder. The shelves themselves are in xkcd.h and archive.h.
//
// Shelves answer from services outside the program: every listing, strip record, metadata
// document and picture is read through a byte limit, a picture's pixel count is checked on its
// header before it is decoded, and no name from a service ever chooses a path outside the
// download's own folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "img/picture.h"
#include "net/net.h"

namespace catalog {

// The most bytes of one page picture.
inline constexpr int64_t kPageLimit = 30 << 20;
// The most bytes of one streamed archive.
inline constexpr int64_t kFileLimit = int64_t(700) << 20;
// Pages fetched when an item sets no Max of its own.
inline constexpr int64_t kDefaultMax = 400;
// Pictures claiming more pixels than this are neither stored nor decoded: a few bytes of header
// must not commit the tablet to hundreds of megabytes of pixels.
inline constexpr int64_t kMaxPixels = 40'000'000;
// Downloads stop when less than this would stay free on the disk: the tablet's own system, the
// covers and the reading positions need room too.
inline constexpr int64_t kFreeReserve = int64_t(32) << 20;
// The error of a download that would leave less than kFreeReserve free.
inline constexpr std::string_view kNoSpace = "not enough free space";
// Hidden folders of running downloads in the library folder begin with this.
inline constexpr std::string_view kStagingPrefix = ".part-";

// File is one archive of an item's download plan.
struct File {
  std::string Name;  // the file's name within the item
  std::string URL;
  int64_t Size = 0;  // bytes; 0 when not given
  bool operator==(const File&) const = default;
};

// Item is one entry of a shelf. As listed it carries no plan; after Resolve exactly one of
// Pages, Files and Probe is set.
struct Item {
  std::string ID;  // unique within the shelf; the key of its download status
  std::string Title;
  std::string Sub;    // second line: author, year
  std::string Thumb;  // thumbnail address; empty for none
  std::string Credit;
  std::string Source;  // address of the item's page
  bool LTR = false;
  int64_t Count = 0;  // pages when known

  std::vector<std::vector<std::string>> Pages;  // per page, candidate addresses by preference
  std::vector<File> Files;
  std::string Probe;  // address prefix of numbered page pictures
  int64_t Max = 0;    // most pages to fetch; 0 or less: kDefaultMax

  std::vector<std::string> Heads;  // per page, a caption heading
  std::vector<std::string> Notes;  // per page, the caption's note
  int64_t First = 0, Last = 0;     // xkcd: the volume's strips

  bool HasPlan() const { return !Pages.empty() || !Files.empty() || !Probe.empty(); }
};

// PageSize is how many items one List call returns. The app sets it from the screen's layout
// before any list is loaded; List reads it from background tasks.
inline std::atomic<int64_t> PageSize{8};

struct Client;

// Listing is one page of a shelf and the shelf's page count.
struct Listing {
  std::vector<Item> Items;
  int64_t Pages = 0;
};

// Shelf is one tab of the catalog.
struct Shelf {
  virtual ~Shelf() = default;
  // List returns one page of items (page counts from 0), at most PageSize of them.
  virtual base::Result<Listing> List(const base::Context& ctx, const Client& c,
                                     int64_t page) const = 0;
  // Name is the tab label.
  virtual std::string Name() const = 0;
  // Resolve fills in the item's download plan.
  virtual base::Status Resolve(const base::Context& ctx, const Client& c, Item& item) const = 0;
};

// ComposeFunc prints a caption (heading and note) onto a page picture.
using ComposeFunc =
    std::function<img::RGBA(const img::RGBA& pic, std::string_view heading, std::string_view note)>;
// StreamProgress is told the whole MiB read so far.
using StreamProgress = std::function<void(int64_t mib)>;
// Progress is told pages done of total (0: unknown) with unit "pages", or MiB with unit "MB".
using Progress = std::function<void(int64_t done, int64_t total, std::string_view unit)>;
// FreeSpaceFunc tells how many bytes may still be written on the file system holding dir.
using FreeSpaceFunc = std::function<base::Result<int64_t>(const std::string& dir)>;

struct Client {
  net::Client HTTP;
  std::string UserAgent;  // empty: net::UserAgent
  // When empty, pages are stored as fetched. Called for one page at a time.
  ComposeFunc Compose;
  // The largest size Compose draws a w × h picture at, which the picture is decoded no smaller
  // than; empty: decoded at full size (within img::kMaxDecodedPixels).
  std::function<std::pair<int, int>(int w, int h)> ComposeSize;
  // Empty: the file system's own count (statvfs). Asked once per download; what the download
  // writes is counted against it from then on.
  FreeSpaceFunc FreeSpace;

  // get downloads at most limit bytes into memory; a longer body is cut without error.
  base::Result<std::string> get(const base::Context& ctx, std::string_view url, size_t limit) const;
  // stream writes a body of at most kFileLimit bytes into the file at path, without the
  // client's overall time limit, never holding more than a chunk of it in memory. A body
  // longer than room bytes fails with "not enough free space" once room bytes are written.
  base::Status stream(const base::Context& ctx, std::string_view url, const std::string& path,
                      const StreamProgress& progress, int64_t room = INT64_MAX) const;
  // Download makes the item a book in libDir, resolving it through shelf when it has no plan,
  // and returns its folder name. An existing folder of that name is returned untouched.
  base::Result<std::string> Download(const base::Context& ctx, const Shelf& shelf,
                                     const std::string& libDir, const Progress& progress,
                                     const Item& item) const;
};

// Dir is the item's folder name in the library: its title cleaned for a file name, else its
// cleaned ID, else a fixed name. Never empty, never "." or "..", never with "/" or a leading ".".
std::string Dir(const Item& item);

// CleanStaging removes what downloads cut short by the end of the process left in libDir.
void CleanStaging(const std::string& libDir);

}  // namespace catalog
