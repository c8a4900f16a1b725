// What the world's files share: the server state, the invented names and prose, and the data each
// concern builds at start.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/time.h"
#include "world/world.h"

namespace world {

// Rng is splitmix64: a seed gives the same world on every run.
struct Rng {
  uint64_t s;
  uint64_t Next();
  int Below(int n);  // 0 ≤ result < n, n > 0
};

// Hash is FNV-1a of s mixed with seed.
uint64_t Hash(std::string_view s, uint64_t seed = 0);

// Esc escapes text for HTML and XML, in text and in double-quoted attributes.
std::string Esc(std::string_view s);
// Slug is the lower-case letters and digits of s, words joined by "-".
std::string Slug(std::string_view s);
// Replace substitutes every {KEY} of vars in text.
std::string Replace(std::string text,
                    const std::vector<std::pair<std::string_view, std::string>>& vars);

// ---- Invented names and prose (content.cpp) ----

// Topic is what a story is about; the prose fills it in.
struct Topic {
  std::string Series, Creator, Magazine, Publisher;
};

// A series the news talks about. The shared stories' series come first.
struct SeriesName {
  const char* Title;
  int Creator;  // index into Creators
  int Magazine;
  int Publisher;
};
extern const std::vector<SeriesName> SeriesNames;
extern const int SharedSeries;  // SeriesNames[0..SharedSeries) are kept for the shared stories
extern const std::vector<const char*> Creators, Magazines, Publishers, Groups, SiteNames;
extern const char* HeadlinesSiteName;
extern const char* DeadSiteName;

Topic TopicOf(int series);

// One title with its summary; {S} stands for the series.
struct Headline {
  const char* Title;
  const char* Summary;
};
// Filler stories: each title has at most two significant words besides the series name and no
// summary repeats another title's words, so that only the shared stories cluster.
extern const std::vector<Headline> Templates;

// A story that several sites tell in their own words.
struct SharedStory {
  int Series;
  struct Telling {
    int Site;  // index of the news site, modulo their number; -1 is the headlines-only site
    Headline Text;
  };
  std::vector<Telling> Tellings;
};
extern const std::vector<SharedStory> SharedStories;

// Prose for article pages.
std::string Paragraph(Rng& r, const Topic& t, size_t minBytes);
std::string SectionHeading(Rng& r);

// ---- News sites (news.cpp) ----

enum class Kind { RSS, RDF, Atom, Page, Headlines };

struct Story {
  std::string Title, Summary;
  int Series = 0;
  base::Time Published;
};

struct Site {
  std::string Name, Slug;
  Kind kind = Kind::RSS;
  std::string Keywords;  // for sources.txt
  bool Listed = true;    // in sources.txt
  std::vector<Story> Stories;
};

struct News {
  std::vector<Site> Sites;  // the news sites, then the headlines-only site
  int Shared = 0;
};

// ---- Release API (releases.cpp) ----

struct SeriesRec {
  int64_t ID = 0;
  std::string Title;  // plain text
  int Name = 0;       // index into SeriesNames, for creator, magazine and publisher
};

// How a release writes its chapter and volume: the API is not consistent about it.
enum class Num { Missing, Number, Text, Null };

struct ReleaseRec {
  int64_t ID = 0;
  std::string Title;  // plain text
  int Series = -1;    // index into Catalog::Series; -1: no series record
  int Age = 0;        // days before today
  Num ChapterForm = Num::Number;
  std::string Chapter;
  Num VolumeForm = Num::Missing;
  std::string Volume;
  std::vector<int> Groups;  // indexes into Groups
};

struct Catalog {
  std::vector<SeriesRec> Series;
  std::vector<ReleaseRec> Releases;  // newest first
  std::vector<std::string> Watch;
};

// ---- Pictures (pictures.cpp) ----

struct PictureCache {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const std::string>> byName;
  std::list<std::string> order;  // oldest first
  size_t bytes = 0;
};

// ---- Archive-like service (archive.cpp) ----

// Which way an archive item is to be downloaded, including the ways that fail.
enum class Holding {
  Scans,       // rendered pages, counted in the search listing
  SmallScans,  // rendered pages without the large rendering, counted only in the metadata
  Probe,       // a PDF and two pictures: the pages must be probed
  Loose,       // loose page pictures
  Cbz,         // comic archives
  Epub,        // nothing the app reads
  Broken,      // rendered pages, one of which is not a picture
  Cut,         // an archive whose body stops halfway
  Big,         // an archive made up while it is sent, of any size asked for
};

struct ArchiveFile {
  std::string Name, Format;
  int64_t Size = -1;  // -1: made on first use
};

struct ArchiveItem {
  std::string ID;
  int Shelf = 0;  // which shelf's query finds it: 0 strips, 1 golden age, 2 manga, 3 none
  Holding Has = Holding::Scans;
  int Pages = 0;  // rendered pages, or pictures in each archive or folder
  std::string TitleJSON, CreatorJSON, YearJSON,
      CountJSON;  // as the search sends them; "" leaves out
  std::vector<ArchiveFile> Files;
};

// ArchiveShelf is the content of the archive-like service, with the archives it made so far.
struct ArchiveShelf {
  std::vector<ArchiveItem> Items;
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const std::string>> zips;  // by item and file name
};

// ---- The server ----

struct State {
  World opt;
  int Port = 0;
  std::string Base;
  int DeadPort = 0;
  int deadFd = -1;
  base::Time Now;
  std::vector<std::string> failPrefixes;

  News news;
  Catalog catalog;
  PictureCache pictures;
  ArchiveShelf archive;

  httplib::Server srv;
  std::thread thread;

  std::mutex mu;
  std::condition_variable cv;
  bool stopping = false;

  // Wait sleeps up to d and returns false as soon as the world is stopping.
  bool Wait(std::chrono::milliseconds d);
  bool Stopping();
};

// Build the content of each concern; none needs the address, which is added when serving.
News BuildNews(const World& w, base::Time now);
Catalog BuildCatalog(const World& w);
int latestChapter(const SeriesRec& s);

// Each concern adds its routes.
void AddNews(State& st);
void AddReleases(State& st);
void AddPictures(State& st);
void AddFaults(State& st);
void AddXKCD(State& st);
void AddArchive(State& st);
void BuildArchive(State& st);

// Picture draws the picture called name at w×h, or finds it among those drawn lately.
base::Result<std::shared_ptr<const std::string>> Picture(State& st, const std::string& name, int w,
                                                         int h, bool png);

// Paths within the world.
std::string FrontPath(const Site& s);
std::string FeedPath(const Site& s);
std::string StoryPath(const Site& s, size_t i);
// PicturePath names a picture drawn on request.
std::string PicturePath(std::string_view name, int w, int h, bool png = false);

// The HTML pages (pages.cpp): a site's front page (its headlines, and its feed announced unless
// it has none), an article with the site's furniture around it, and the world's own index.
std::string FrontPage(const State& st, const Site& s);
std::string ArticlePage(const State& st, const Site& s, size_t i);
std::string IndexPage(const State& st);

// Send answers with body as it is. Bodies go out uncompressed: the server library would compress
// text at its slowest brotli setting, which costs more than everything else the world does.
void Send(httplib::Response& res, std::shared_ptr<const std::string> body, const char* type);
void Send(httplib::Response& res, std::string body, const char* type);

// A small HTML page for errors and indexes.
std::string SimplePage(std::string_view title, std::string_view body);

}  // namespace world
