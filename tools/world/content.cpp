// The world's invented names, headlines and prose. Every series, person, magazine and site here is
// made up for the world.
#include <string>
#include <vector>

#include "world/internal.h"

namespace world {

// The state only ever grows by the fixed step, and the mixing works on the copy z. Two seeds that
// differ by exactly that step therefore give the same sequence shifted by one draw. Overflow is
// intended: unsigned arithmetic wraps.
uint64_t Rng::Next() {
  uint64_t z = (s += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// Takes exactly one draw from Next, so adding, dropping or reordering calls changes everything
// generated afterwards from the same Rng. An n of 0 would divide by zero.
int Rng::Below(int n) { return int(Next() % uint64_t(n)); }

// A seed of 0 leaves the starting value untouched, since the product is 0. Another seed changes
// where the chain starts, so the same text can yield independent values for different uses.
uint64_t Hash(std::string_view s, uint64_t seed) {
  uint64_t h = 1469598103934665603ull ^ (seed * 0x9e3779b97f4a7c15ull);
  // The unsigned type matters: where plain char is signed, a byte above 127 would be sign-extended
  // and flip the upper bits of h, giving other hashes on other platforms.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Works in one pass, so the ampersands it writes are not escaped again within a call. A second
// call does escape them: "&" becomes "&amp;" and then "&amp;amp;", which the feeds use to carry
// HTML inside XML. Apostrophes pass unchanged, so single-quoted attributes are not covered.
std::string Esc(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // The bytes of multi-byte UTF-8 characters are all above 127 and match no case, so such text
      // passes through whole.
      default:
        out += c;
    }
  }
  return out;
}

std::string Slug(std::string_view s) {
  std::string out;
  bool gap = false;
  for (char c : s) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a'), alnum = true;
    if (!alnum) {
      gap = true;
      continue;
    }
    // The hyphen is written only once another letter or digit turns up. A run of separators thus
    // yields one hyphen, and those at either end yield none.
    if (gap && !out.empty()) out += '-';
    gap = false;
    out += c;
  }
  return out;
}

// Keys are handled one after another in the order of vars, so a value that contains a later key in
// braces gets that one filled in too. Keys that vars does not name stay in the text as they are.
std::string Replace(std::string text,
                    const std::vector<std::pair<std::string_view, std::string>>& vars) {
  for (const auto& [key, value] : vars) {
    std::string k = "{" + std::string(key) + "}";
    // The search resumes behind the inserted value. A value that contained its own key would
    // otherwise be replaced again without end.
    for (size_t at = text.find(k); at != std::string::npos; at = text.find(k, at + value.size()))
      text.replace(at, k.size(), value);
  }
  return text;
}

// SeriesNames refers to these entries by position, so append new names at the end; inserting or
// reordering gives existing series another creator. The texts in SharedStories also spell out some
// of these names.
const std::vector<const char*> Creators = {
    "Aki Morozumi",  "Rena Tsukishiro", "Mina Kurosaki",   "Daichi Oyanagi", "Sora Hanabusa",
    "Kenta Ibaraki", "Yuna Matsudaira", "Haru Kisaragi",   "Emi Tachibana",  "Ren Oshiro",
    "Noa Fujisawa",  "Taiga Amamiya",   "Kaede Shinonome", "Io Sakuragawa",
};

const std::vector<const char*> Magazines = {
    "Weekly Gale",   "Monthly Ember", "Shōnen Tide",  "Kestrel Comics",
    "Sunday Ripple", "Aster Young",   "Comic Harbor",
};

const std::vector<const char*> Publishers = {
    "Lanternfish Press",
    "Northwind Books",
    "Paperkite",
    "Seven Moons Media",
};

// As the release API writes them: character references left in.
const std::vector<const char*> Groups = {
    "Lamplight Scans", "Tea &amp; Toner", "Night Owl Translations",
    "Paper Boat Team", "Crescent Group",  "Quiet Hours",
};

// BuildNews hands these out in order, and the position decides a site's feed format. Two names
// carry behaviour: news.cpp compares the slugs "screentone-weekly" and "margin-notes" to vary
// their feeds, so renaming either entry silently drops its variation.
const std::vector<const char*> SiteNames = {
    "Panel Post",      "Inkwell Daily",  "Tankobon Times",    "Screentone Weekly",
    "Margin Notes",    "Frame & Bubble", "Speedline Journal", "Lettering Desk",
    "Halftone Herald", "Blue Pencil",    "Kaiten Wire",       "Ink Drop Digest",
    "Tone & Line",     "Backmatter",     "Omake Corner",      "Spine Street",
};
const char* HeadlinesSiteName = "Gutter Gazette";
const char* DeadSiteName = "Lost Signal";

// Two significant words each, no word shared between two series.
const std::vector<SeriesName> SeriesNames = {
    {"Harbor Lights", 0, 0, 0},      {"Iron Lantern", 1, 3, 1},
    {"Moonlit Kitchen", 2, 4, 0},    {"Crimson Orchard", 3, 1, 2},
    {"Paper Falcon", 4, 2, 3},       {"Silent Comet", 5, 0, 1},
    {"Glass Meridian", 6, 5, 2},     {"Velvet Engine", 7, 6, 3},
    {"Hollow Crown", 8, 1, 0},       {"Ember Circuit", 9, 2, 1},
    {"Tidal Garden", 10, 4, 2},      {"Copper Shrine", 11, 3, 3},
    {"Northern Rookery", 12, 0, 0},  {"Willow Blade", 13, 5, 1},
    {"Azure Ledger", 0, 6, 2},       {"Salt Pilgrim", 1, 1, 3},
    {"Thunder Bakery", 2, 2, 0},     {"Quiet Orbit", 3, 3, 1},
    {"Lunar Ferry", 4, 4, 2},        {"Maple Vanguard", 5, 5, 3},
    {"Cobalt Sparrow", 6, 6, 0},     {"Jade Archive", 7, 0, 1},
    {"Rusted Halo", 8, 1, 2},        {"Frost Parade", 9, 2, 3},
    {"Golden Hourglass", 10, 3, 0},  {"Scarlet Tramway", 11, 4, 1},
    {"Midnight Atelier", 12, 5, 2},  {"Stray Constellation", 13, 6, 3},
    {"Bramble Knight", 0, 1, 0},     {"Neon Monastery", 1, 2, 1},
    {"Obsidian Choir", 2, 3, 2},     {"Sunken Library", 3, 4, 3},
    {"Wandering Foundry", 4, 5, 0},  {"Pale Lighthouse", 5, 6, 1},
    {"Marble Typhoon", 6, 0, 2},     {"Distant Carousel", 7, 1, 3},
    {"Saffron Labyrinth", 8, 2, 0},  {"Ivory Stampede", 9, 3, 1},
    {"Hidden Greenhouse", 10, 4, 2}, {"Restless Tapestry", 11, 5, 3},
    {"Velour Meadow", 12, 6, 0},     {"Gilded Tortoise", 13, 0, 1},
    {"Wicker Dragon", 0, 2, 2},      {"Hazel Satellite", 1, 3, 3},
};
// Must equal the number of leading SeriesNames rows that SharedStories uses, here rows 0 to 3.
// BuildNews starts its filler stories at this index, so a smaller value would let filler mention a
// shared story's series.
const int SharedSeries = 4;

// The series number wraps around the table of 44 rows, so 44 gives the first row again and callers
// may pass any non-negative number. The indexes stored in a row are not wrapped and must lie
// within their own tables.
Topic TopicOf(int series) {
  const SeriesName& s = SeriesNames[size_t(series) % SeriesNames.size()];
  return {s.Title, Creators[size_t(s.Creator)], Magazines[size_t(s.Magazine)],
          Publishers[size_t(s.Publisher)]};
}

// BuildNews walks through these in order and fills in {S} alone, so any other placeholder would
// show up literally in a headline. Changing the order or the count changes which series gets which
// headline.
const std::vector<Headline> Templates = {
    {"{S} manga gets anime adaptation",
     "A television series based on {S} is in production, with staff and cast to be named later."},
    {"{S} returns from its hiatus",
     "After a pause of several months the story resumes in the coming weeks."},
    {"English edition of {S} announced for fall",
     "The licence covers both print and ebook formats."},
    {"{S} creator's new one-shot out this week",
     "The standalone story runs in the current issue and stands apart from the main series."},
    {"{S} volumes top the charts",
     "Strong sales this month put the series ahead of every other comic in bookstores."},
    {"{S} anime reveals new key visual",
     "The poster shows the main cast together for the first time ahead of broadcast."},
    {"{S} is in its final arc",
     "The editors say the remaining story will wrap up within the next several issues."},
    {"{S} picks up an award",
     "Jurors praised the series for its characters and its confident storytelling."},
    {"{S} gets a stage play",
     "Performances run for two weeks at a small theatre, with tickets on sale soon."},
    {"A new look at the art of {S}",
     "An exhibition of original pages and colour sketches opens at a gallery."},
    {"{S} is on a short break",
     "The series pauses for a month while the team prepares the next storyline."},
    {"{S} gets a deluxe hardcover",
     "The collected books come with new covers, extra pages and a slipcase."},
    {"Spin-off of {S} is on the way",
     "A side story about a supporting character starts serialization soon."},
    {"A million copies for {S}",
     "The series passes the milestone with help from strong digital sales."},
    {"{S} anime gets a premiere date",
     "The broadcast begins next quarter, and a trailer is due shortly."},
    {"{S} manga will go monthly",
     "The move gives the artist more time for each instalment, editors explained."},
    {"{S} gets an official cookbook",
     "Recipes from the series are collected with notes and new illustrations."},
    {"Q&A with the author of {S}",
     "We talked about influences, deadlines and the hardest scene to draw."},
    {"{S} gets a live-action film", "Filming starts in the spring with a cast of newcomers."},
    {"{S} is a hit abroad", "Translated editions are selling well across several countries."},
};

// These texts are copied into stories without any substitution, so creators, magazines and
// publishers are written out. They agree with rows 0 to 3 of SeriesNames, and a change there has
// to be repeated here.
const std::vector<SharedStory> SharedStories = {
    {0,
     {{0,
       {"Harbor Lights manga ends in March after six years",
        "Creator Aki Morozumi confirmed that the seafaring drama will close with its March "
        "chapter in Weekly Gale."}},
      {1,
       {"Harbor Lights to end serialization in March",
        "The last chapter of the lighthouse drama by Aki Morozumi appears in the March issue of "
        "Weekly Gale, the magazine announced."}},
      {2,
       {"Harbor Lights will conclude in the March issue of Weekly Gale",
        "Aki Morozumi's story of a lighthouse keeper's daughter wraps up after six years in "
        "print."}},
      {4,
       {"Harbor Lights is ending: last chapter due in March",
        "Weekly Gale says the seafaring series ends with the March issue; a closing volume "
        "follows in summer."}}}},
    {1,
     {{1,
       {"Iron Lantern anime adaptation confirmed for next spring",
        "Studio Kestrel is animating Rena Tsukishiro's steampunk mystery, which premieres next "
        "spring."}},
      {3,
       {"Iron Lantern gets TV anime in spring, studio confirmed",
        "Kestrel will animate the steampunk mystery manga; the broadcast starts next spring."}},
      {5,
       {"Studio Kestrel to animate Iron Lantern next spring",
        "The television adaptation of Rena Tsukishiro's Iron Lantern was confirmed with a "
        "teaser."}}}},
    {2,
     {{2,
       {"Moonlit Kitchen licensed for English print and digital",
        "Lanternfish Press will publish Mina Kurosaki's cooking fantasy, starting with two "
        "volumes in autumn."}},
      {5,
       {"Publisher Lanternfish picks up Moonlit Kitchen in print and digital",
        "Mina Kurosaki's cooking fantasy comes to English readers in autumn."}}}},
    {3,
     {{3,
       {"Crimson Orchard goes on indefinite hiatus due to author's health",
        "Daichi Oyanagi's orchard thriller pauses while the author recovers; the publisher "
        "thanked readers for their patience."}},
      {-1, {"Crimson Orchard on hiatus as author recovers", ""}}}},
};

namespace {

// Paragraph picks from these in random order, so each sentence has to make sense without its
// neighbours. The number of entries is also the range of the draw: adding one changes the prose
// that every seed produces.
const std::vector<const char*> sentences = {
    "{S} first appeared in {M} {N} years ago, when {C} was still working as an assistant to "
    "another artist.",
    "Since then the series has gathered a loyal readership that follows every turn of its story.",
    "{C} has said in interviews that the idea came from a childhood summer spent near the coast.",
    "The latest chapters shift the focus to a supporting cast that readers had only glimpsed "
    "before.",
    "Editors at {M} describe {S} as one of the magazine's steadiest performers.",
    "Collected editions from {P} have gone through several printings, and a reprint of the early "
    "books is planned.",
    "Fans have been trading theories about where the story is heading next.",
    "The artwork, built on heavy blacks and wide panoramic panels, has drawn praise from other "
    "artists.",
    "{C} works with a small team of {N} assistants and usually finishes each instalment a week "
    "ahead of schedule.",
    "Bookstores in several cities are planning displays to mark the occasion.",
    "A limited colour print signed by {C} will go to readers who enter a draw in {M}.",
    "Critics point to the quiet character moments as the heart of {S}.",
    "In a short message to readers, {C} thanked everyone who had stayed with the story through "
    "its slower stretches.",
    "{P} says that translated editions are being prepared for readers in other countries.",
    "The {O} issue of {M} will carry a colour opening page and a fold-out poster.",
    "Some of the earliest pages are being redrawn for the new edition, {C} confirmed.",
    "The publisher has not shared sales figures, but the first printing reportedly sold out "
    "within days.",
    "Readers who missed the earlier books can find them in digital form as well.",
    "A small exhibition of original pages from {S} toured {N} galleries last year.",
    "{C} sketches each instalment by hand in pencil before the pages are finished on a tablet.",
    "The story follows a handful of ordinary people caught up in an extraordinary stretch of "
    "their lives.",
    "Early reviews of the new pages have been warm, with particular praise for the pacing.",
    "{M} plans a reader poll to decide which side story runs next.",
    "“We wanted the ending to feel earned,” an editor told the magazine’s readers.",
};

// Paragraph draws an index below a literal 12, so the list has to keep twelve entries.
const std::vector<const char*> months = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

const std::vector<const char*> headings = {
    "How it began",    "Where the story stands", "Reception so far", "Behind the pages",
    "What comes next", "The schedule",           "From the editors", "Readers respond",
};

}  // namespace

// Adds whole sentences until minBytes is reached, so the text usually runs somewhat over. No
// sentence appears twice in one paragraph, which caps the length: a large minBytes ends with every
// sentence used and a shorter text. A minBytes of 0 gives an empty string. The result is plain
// text, not escaped for HTML.
std::string Paragraph(Rng& r, const Topic& t, size_t minBytes) {
  std::string out;
  std::vector<bool> used(sentences.size());
  for (size_t n = 0; out.size() < minBytes && n < sentences.size(); n++) {
    // When the drawn sentence is taken, the next free one is used, wrapping at the end: with 22
    // and 23 taken, a draw of 22 lands on 0. The loop finds a free entry because n, the number
    // already used, is below the list size.
    size_t k = size_t(r.Below(int(sentences.size())));
    while (used[k]) k = (k + 1) % sentences.size();
    used[k] = true;
    if (!out.empty()) out += ' ';
    // The number (2 to 10) and the month are drawn even when the sentence mentions neither, so
    // each sentence costs exactly three draws. Braced lists are evaluated left to right, which
    // fixes the order of those draws and keeps the text repeatable.
    out += Replace(sentences[k], {{"S", t.Series},
                                  {"C", t.Creator},
                                  {"M", t.Magazine},
                                  {"P", t.Publisher},
                                  {"N", std::to_string(2 + r.Below(9))},
                                  {"O", months[size_t(r.Below(12))]}});
  }
  return out;
}

// Keeps no memory of earlier picks, so two sections of one page can get the same heading.
std::string SectionHeading(Rng& r) { return headings[size_t(r.Below(int(headings.size())))]; }

}  // namespace world
