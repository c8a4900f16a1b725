// Package library is the store of the user's comics: what counts as a book below the library
// folder (.cbz and .zip archives, folders of page pictures), the "book.json" metadata beside a
// folder book's pages, the natural order of names, and an opened book whose pages decode one at a
// time.
//
// Everything here reads files that others wrote. Scan never follows a symbolic link and never
// descends more than kMaxDepth folders; a page is read through a byte limit and its pixel count is
// checked on the header before any pixel is decoded; archive member names only ever select
// members, never paths on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "img/picture.h"

namespace library {

// The largest page, in pixels, that is decoded.
constexpr int64_t kMaxPixels = 60'000'000;
// The most bytes read for one page. A page that passes the pixel rule needs at most 4 bytes a
// pixel even stored without any compression (an 8-bit RGBA PNG that deflate could not shrink:
// 240 MB plus row and block framing), so 256 MiB admits every page the pixel rule admits while
// bounding what a member that inflates without end can make us hold.
constexpr int64_t kMaxPageBytes = int64_t(256) << 20;
// Room for what a page holds besides its pixels (colour profiles, camera metadata, a thumbnail);
// its header must come within it. A page is read only up to its pixels stored without
// compression (img::RawBytes), a 64th more for the framing of rows and blocks, and this: the
// file of a small picture that inflates to hundreds of MiB is refused after a few.
constexpr int64_t kPageMetaBytes = int64_t(4) << 20;
// Folders deeper than this below the library folder are not searched.
constexpr int kMaxDepth = 16;
// A "book.json" larger than this is not read; the downloader writes a few hundred bytes.
constexpr int64_t kMaxInfoBytes = int64_t(1) << 20;
// A "ComicInfo.xml" larger than this, stored or inflated, is not read; real ones are a few KiB
// (a page list included).
constexpr int64_t kMaxComicInfoBytes = int64_t(1) << 20;

// Info is a folder book's "book.json".
struct Info {
  std::string Title;   // display title
  std::string Credit;  // author, licence and source line for the reader menu
  std::string Source;  // address of the page the book came from
  bool LTR = false;    // pages read left to right; false: right to left
  bool operator==(const Info&) const = default;
};

// ComicInfo is what a book's "ComicInfo.xml" (the metadata comic tools write into archives)
// says, each field as written, trimmed.
struct ComicInfo {
  std::string Title, Series, Number, Volume, Writer, Penciller, Manga;
  bool operator==(const ComicInfo&) const = default;
};

// Book is one book found by Scan.
struct Book {
  std::string ID;    // path below the library folder, "/" between parts; keys position and cover
  std::string Path;  // the archive file or the folder
  bool Zip = false;  // archive book; false: folder book
  std::string Title;
  // The folder's "book.json", or what the book's "ComicInfo.xml" says of title, credit and
  // direction; empty without either.
  library::Info Info;
  // The series: "ComicInfo.xml"'s, else the folder the book lies in; empty at the top.
  std::string Series = {};
  // Where the book stands in its series ("2", "3 12" for volume 3 number 12); empty when
  // unknown. Books of one series sort by it.
  std::string Volume = {};
};

namespace detail {
struct Handle;
}

// Reader is an opened book. Copies share the book: a background task keeps its own copy so that
// the book stays valid while it reads, and Close through any copy closes it for all of them.
// Page may run from several threads at once, also while another thread calls Close; reads after
// Close fail with "book is closed".
struct Reader {
  // The most bytes read for one page; a larger page file or member fails, and so does one
  // larger than its pixels need (kPageMetaBytes).
  int64_t Limit = kMaxPageBytes;
  std::shared_ptr<detail::Handle> h;

  // Need tells, from a page's full size, the least size it is to be decoded at.
  using Need = std::function<std::pair<int, int>(int w, int h)>;

  int64_t Pages() const;
  // Page decodes page i (0-based) at full size, or reduced to img::kMaxDecodedPixels.
  base::Result<img::RGBA> Page(int64_t i) const;
  // PageAtLeast may decode a smaller picture, never one smaller than minW × minH (or the page
  // itself); for covers and thumbnails that will be shrunk anyway.
  base::Result<img::RGBA> PageAtLeast(int64_t i, int minW, int minH) const;
  // PageFor decodes page i no smaller than need gives for its size (see img::DecodeAtLeast);
  // for a page shown at a size that depends on its shape.
  base::Result<img::RGBA> PageFor(int64_t i, const Need& need) const;
  // Close releases the archive; a read running meanwhile ends with an error.
  void Close();
};

// Scan lists every book below root in Natural order of ID. It never fails: unreadable folders are
// skipped and a missing library is empty.
std::vector<Book> Scan(const std::string& root);

// Remove deletes the book whose path below root is rel ("/" between parts) and never anything
// outside root: the path is walked from root one folder at a time, through no link, and is
// checked again at every step, since it may have changed since the scan. A link or a
// non-folder on the way, or a book no longer of its kind (zip: a file; else a folder), is
// refused with nothing deleted. An archive book's file goes; a folder book loses its pages and
// "book.json", and the folder itself only when nothing else is left in it (books inside it are
// not its own); then the folders left empty above it, up to but not including root. Failures
// past the checks are ignored: the next scan shows what is left.
base::Status Remove(const std::string& root, std::string_view rel, bool zip);

// Natural is true when name a sorts before name b: case-insensitive, digit runs by their value.
bool Natural(std::string_view a, std::string_view b);

// isImage is true for names ending in .jpg, .jpeg, .png, .gif or .webp (any case) whose base
// name does not begin with ".".
bool isImage(std::string_view name);

// Open opens a book and lists its pages; "no page images inside" when it has none.
base::Result<Reader> Open(const Book& book);

// ParseComicInfo reads a "ComicInfo.xml" text; text that is not well-formed XML gives an empty
// ComicInfo. No DTD or external entity is ever loaded and no entity is expanded.
ComicInfo ParseComicInfo(std::string_view text);
// Apply gives book what info says: a non-empty Title, else Series with Number or Volume when the
// file name is a bare volume name ("Vol 2", "v02", "01"); the credit, the direction ("No": left
// to right; "YesAndRightToLeft": right to left; else as it was), the series and its place.
void Apply(const ComicInfo& info, Book& book);
// BareVolume gives the number of a name that says nothing but which volume it is ("Vol 1",
// "vol 10", "Volume 3", "v02", "01", "Vol 1 (2)"), or an empty string.
std::string BareVolume(std::string_view name);

// ParseInfo reads a "book.json" text leniently: keys match without regard to case, unknown keys
// and values of the wrong type are ignored, and text that is not a JSON object gives an empty
// Info.
Info ParseInfo(std::string_view text);
// ReadInfo reads "book.json" in folder dir; a missing, oversized or unreadable file gives an
// empty Info.
Info ReadInfo(const std::string& dir);
// EncodeInfo is the text of "book.json": keys in the order Title, Credit, Source, LTR, with an
// empty Credit or Source and a false LTR left out, indented by one space.
std::string EncodeInfo(const Info& info);
// WriteInfo replaces "book.json" in folder dir.
base::Status WriteInfo(const std::string& dir, const Info& info);

}  // namespace library
