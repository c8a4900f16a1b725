// A release API shaped like the public manga release service's version 1, for the fields the app
// reads: the latest releases by day, a release search by series title, and series records. Titles
// come with character references as that API writes them; chapters and volumes come as numbers,
// as strings, as null or not at all.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.h"
#include "world/internal.h"

namespace world {

namespace {

using OJson = nlohmann::ordered_json;

// The days route cuts the past week into this many pages. A catalog from BuildCatalog has 64
// releases aged 0 to 6 days, so its pages hold 22, 22 and 20.
constexpr int dayPages = 3;
constexpr const char* prefix = "/mu/v1";

const char* const types[] = {"Manga", "Manga", "Manhwa", "Manga", "Manhua", "Novel"};
const char* const genres[] = {"Drama",   "Slice of Life", "Fantasy",    "Mystery", "Comedy",
                              "Romance", "Adventure",     "Historical", "Sci-fi",  "Action"};
const char* const originals[] = {"Kaigansha", "Hoshimori Shoten", "Aokaze Publishing",
                                 "Tsubame Bunko"};
const char* const roles[] = {"lighthouse keeper", "apprentice cook", "night courier",
                             "clockmaker",        "botanist",        "ferry pilot"};
const char* const goals[] = {
    "sets out to find a missing sister along the northern coast",
    "tries to keep a failing family shop alive through one hard winter",
    "is drawn into a quiet feud between two old guilds",
    "must deliver a letter that nobody wants to receive",
    "learns that the town's oldest legend is a warning",
    "keeps a promise made to a friend who moved away",
};

// The API writes titles HTML-escaped.
std::string apiText(std::string_view s) {
  // One pass over the input keeps the "&" of an inserted reference from being escaped again; two
  // chained replacements would have to handle "&" first.
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '\'')
      out += "&#039;";
    else
      out += c;
  }
  return out;
}

// Gives the UTC date that lies age times 24 hours before now, as YYYY-MM-DD.
std::string day(base::Time now, int age) {
  base::Civil c = base::ToCivil(now.UTC().Add(-std::chrono::hours(24) * age));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month,
                c.day);
  return buf;
}

// Number needs text that starts with digits, since std::stoll throws otherwise. Null and Missing
// both end up as null here, so a caller that wants the key left out must test for Missing itself,
// as releaseJSON does for the volume.
OJson numValue(Num form, const std::string& v) {
  switch (form) {
    case Num::Number:
      return std::stoll(v);
    case Num::Text:
      return v;
    default:
      return nullptr;
  }
}

OJson releaseJSON(const State& st, const ReleaseRec& r, bool metadata) {
  OJson rec;
  rec["id"] = r.ID;
  rec["title"] = apiText(r.Title);
  if (r.VolumeForm != Num::Missing) rec["volume"] = numValue(r.VolumeForm, r.Volume);
  rec["chapter"] = numValue(r.ChapterForm, r.Chapter);
  OJson groups = OJson::array();
  for (int g : r.Groups) groups.push_back({{"name", Groups[size_t(g)]}, {"group_id", 9000 + g}});
  rec["groups"] = groups;
  rec["release_date"] = day(st.Now, r.Age);
  base::Time added = st.Now.Add(-std::chrono::hours(24) * r.Age);
  rec["time_added"] = {{"timestamp", added.unix}, {"as_rfc3339", base::FormatRFC3339(added.UTC())}};
  OJson out;
  out["record"] = rec;
  if (metadata) {
    OJson meta = OJson::object();
    // A negative Series marks a release without a series record, such as the anthology; its
    // metadata is then an empty object.
    if (r.Series >= 0) {
      const SeriesRec& s = st.catalog.Series[size_t(r.Series)];
      meta["series"] = {{"series_id", s.ID},
                        {"title", apiText(s.Title)},
                        {"url", st.Base + "/series/" + std::to_string(s.ID) + "/" + Slug(s.Title)}};
    }
    out["metadata"] = meta;
  }
  return out;
}

// pageNo counts from 1; a 0 would wrap around in the unsigned arithmetic. With 64 releases and
// perPage 22, page 3 starts at index 44 and holds 20. A page past the end has empty results but
// still reports the full total_hits.
OJson page(const State& st, const std::vector<const ReleaseRec*>& all, int pageNo, int perPage,
           bool metadata) {
  OJson res = OJson::array();
  size_t from = size_t(pageNo - 1) * size_t(perPage);
  for (size_t i = from; i < all.size() && i < from + size_t(perPage); i++)
    res.push_back(releaseJSON(st, *all[i], metadata));
  return {{"total_hits", all.size()}, {"page", pageNo}, {"per_page", perPage}, {"results", res}};
}

void sendJSON(httplib::Response& res, int status, const OJson& j) {
  res.status = status;
  Send(res, j.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& reason) {
  sendJSON(res, status, {{"status", "exception"}, {"reason", reason}});
}

// k is the index in the catalog, not the series ID. The record is built anew for each request, yet
// comes out the same, because its variations follow from k, the title, the ID and the seed.
OJson seriesJSON(const State& st, size_t k) {
  const SeriesRec& s = st.catalog.Series[k];
  const SeriesName& n = SeriesNames[size_t(s.Name)];
  Topic t = TopicOf(s.Name);
  // The description and the genres draw from this one generator in turn, so an extra draw in
  // between changes what follows it.
  Rng r{Hash(s.Title, st.opt.Seed)};
  std::string id = std::to_string(s.ID);

  std::string desc =
      "<b>" + apiText(s.Title) + "</b> follows a young " + roles[r.Below(6)] + " who " +
      goals[r.Below(6)] + ".<br><br>" +
      "Critics have called it &quot;a slow-burning delight&quot;, and " + t.Creator +
      " has kept its quiet tone for years.<BR />Each volume ends on a small, hopeful "
      "scene.<br/>\n(Source: " +
      t.Publisher + ")";
  // Two to four genres are taken in steps of 3 through the ten entries. As 3 and 10 share no
  // factor, none repeats: first = 8 and count = 4 give indexes 8, 1, 4 and 7.
  OJson g = OJson::array();
  for (int i = 0, first = r.Below(10), count = 2 + r.Below(3); i < count; i++)
    g.push_back({{"genre", genres[(first + i * 3) % 10]}});
  // The creator is listed once as author and once as artist, as the API does.
  OJson authors =
      OJson::array({{{"name", t.Creator}, {"author_id", 500 + n.Creator}, {"type", "Author"}},
                    {{"name", t.Creator}, {"author_id", 500 + n.Creator}, {"type", "Artist"}}});
  if (k % 4 == 3)
    authors.push_back({{"name", Creators[(size_t(n.Creator) + 5) % Creators.size()]},
                       {"author_id", 600 + int(k)},
                       {"type", "Artist"}});
  // The remainders of k mix the cases: k = 1 is unlicensed, k = 0 is licensed with an English
  // publisher, and k = 9 is licensed without one.
  bool licensed = k % 3 != 1;
  OJson pubs = OJson::array({{{"publisher_name", originals[k % 4]},
                              {"publisher_id", 700 + int(k % 4)},
                              {"type", "Original"},
                              {"notes", t.Magazine}}});
  // Some licensed series name no English publisher: the app then says only that it is licensed.
  if (licensed && k % 5 != 4)
    pubs.push_back({{"publisher_name", t.Publisher},
                    {"publisher_id", 800 + n.Publisher},
                    {"type", "English"},
                    {"notes", k % 2 == 0 ? "print and digital" : ""}});
  // Nine chapters to a volume, the same rule by which BuildCatalog numbers volumes, so the two
  // must change together. Chapters 30 to 199 give 4 to 23 volumes.
  int volumes = 1 + latestChapter(s) / 9;
  // The same remainder picks the last entry of types, so the completed series are exactly the
  // novels.
  bool complete = k % 6 == 5;
  return {{"series_id", s.ID},
          {"title", s.Title},
          {"url", st.Base + "/series/" + id + "/" + Slug(s.Title)},
          {"associated", OJson::array({{{"title", s.Title + " (Fan Title)"}}})},
          {"description", desc},
          {"image",
           {{"url",
             {{"original", st.Base + PicturePath("cover-" + id, 600, 900)},
              {"thumb", st.Base + PicturePath("cover-" + id, 200, 300)}}},
            {"height", 900},
            {"width", 600}}},
          {"type", types[k % 6]},
          {"year", 2008 + int(Hash(id) % 16)},
          {"bayesian_rating", 6.5 + double(Hash(id, 2) % 300) / 100.0},
          {"genres", g},
          {"latest_chapter", latestChapter(s)},
          {"status",
           std::to_string(volumes) + " Volumes (" + (complete ? "Complete" : "Ongoing") + ")"},
          {"licensed", licensed},
          {"completed", complete},
          {"authors", authors},
          {"publishers", pubs}};
}

// Both sides of the title search go through this, so case and outer spaces don't matter.
std::string lower(std::string_view s) { return base::ToLower(base::TrimSpace(s)); }

}  // namespace

// Between 30 and 199, from the title alone and not from the world's seed. BuildCatalog starts its
// countdown here and seriesJSON reports the same number, so a title has to be final before either
// calls it.
int latestChapter(const SeriesRec& s) { return 30 + int(Hash(s.Title) % 170); }

// Fills in the series first, then the releases that point to them by index, and last sorts the
// releases by age. The seed decides just which series the bulk releases at the end belong to.
Catalog BuildCatalog(const World& w) {
  Catalog c;
  Rng r{Hash("releases", w.Seed)};
  constexpr int named = 24;
  // The IDs don't fit in 32 bits. The multipliers 998 and 999 of the two extra series below keep
  // their IDs apart from those of 0 to 23.
  for (int k = 0; k < named; k++)
    c.Series.push_back(
        {35000000000 + int64_t(k) * 7919 * 1000 + 17, SeriesNames[size_t(k)].Title, k});
  // The apostrophe gives apiText something to escape. The title is set before the chapters are
  // worked out from it below.
  c.Series[15].Title = "Salt Pilgrim's Road";
  int sideStories = int(c.Series.size());
  // The last field is an index into SeriesNames, so this series shares its creator and topic with
  // series 0 while its own title gives it other chapters.
  c.Series.push_back(
      {35000000000 + int64_t(999) * 7919 * 1000 + 17, "Harbor Lights: Side Stories", 0});
  int unfollowed = int(c.Series.size());
  c.Series.push_back({35000000000 + int64_t(998) * 7919 * 1000 + 17, "Night Owl's Atlas", 24});
  c.Watch = {"Harbor Lights", "Iron Lantern", "Moonlit Kitchen"};

  // Runs parallel to c.Series and holds the next chapter to hand out, so every series must be in
  // place by now.
  std::vector<int> chapter(c.Series.size());
  for (size_t k = 0; k < chapter.size(); k++) chapter[k] = latestChapter(c.Series[k]);
  int64_t nextID = 70001;
  // Each call hands out the series' next lower chapter, so a series' releases must be added from
  // newest to oldest. The forms and groups follow from n, the number of releases so far; a call
  // put in earlier shifts them for all later ones.
  auto add = [&](int series, int age) {
    ReleaseRec rel;
    rel.ID = nextID;
    nextID += 13;
    rel.Series = series;
    rel.Title = series >= 0 ? c.Series[size_t(series)].Title : "Spring Anthology: Short Stories";
    rel.Age = age;
    size_t n = c.Releases.size();
    int ch = series >= 0 ? chapter[size_t(series)]-- : 1;
    // The API's chapters: mostly numbers, some strings (padded or decimal), a few null.
    if (n % 11 == 5) {
      // The tests overlap and the first match wins: n = 38 also has remainder 3 by 7, but becomes
      // null. The chapter is still used up and still sets the volume below.
      rel.ChapterForm = Num::Null;
    } else if (n % 7 == 3) {
      rel.ChapterForm = Num::Text, rel.Chapter = " " + std::to_string(ch) + " ";
    } else if (n % 9 == 4) {
      rel.ChapterForm = Num::Text, rel.Chapter = std::to_string(ch) + ".5";
    } else {
      rel.ChapterForm = Num::Number, rel.Chapter = std::to_string(ch);
    }
    // When n divides by 3, the volume keeps the defaults of ReleaseRec. Otherwise chapter 30 gives
    // volume 4.
    if (n % 3 == 1)
      rel.VolumeForm = Num::Number, rel.Volume = std::to_string(1 + ch / 9);
    else if (n % 3 == 2)
      rel.VolumeForm = Num::Text, rel.Volume = std::to_string(1 + ch / 9);
    rel.Groups.push_back(int(n % Groups.size()));
    if (n % 4 == 0) rel.Groups.push_back(int((n + 3) % Groups.size()));
    c.Releases.push_back(std::move(rel));
  };
  // The followed series: one current, one whose only release is 25 days old, one with a
  // side story that matches it by title.
  for (int age : {0, 3, 7, 14}) add(0, age);
  add(sideStories, 2);
  add(1, 25);
  for (int age : {1, 6}) add(2, age);
  add(-1, 2);
  // A series nobody follows yet: a chapter from two groups (one row in the app), and an older
  // release that only a search for the series finds.
  add(unfollowed, 1);
  // The call above has already counted down. If the series' latest chapter is 120, last is 119 and
  // the release becomes "119-120". It has to be Text, because std::stoll would stop at the dash
  // and send 119.
  int last = chapter[size_t(unfollowed)];
  c.Releases.back().ChapterForm = Num::Text;  // two chapters at once, as the service writes it
  c.Releases.back().Chapter = std::to_string(last) + "-" + std::to_string(last + 1);
  // A copy and not a reference, since push_back may move the elements. It bypasses add, so its ID
  // and the step of nextID are done by hand.
  ReleaseRec twin = c.Releases.back();
  twin.ID = nextID;
  nextID += 13;
  twin.Groups = {int(size_t(twin.Groups[0] + 1) % Groups.size())};
  c.Releases.push_back(twin);
  add(unfollowed, 10);
  // Age is the outer loop to keep each series' chapters falling with age. Series 0 to 2 and the
  // two extra ones are left out, so their releases stay as set above.
  for (int age = 0; age <= 6; age++)
    for (int i = 0; i < 8; i++) add(3 + r.Below(named - 3), age);
  // Stability keeps releases of one age in the order they were added, which leaves the twin right
  // behind its original.
  std::stable_sort(c.Releases.begin(), c.Releases.end(),
                   [](const ReleaseRec& a, const ReleaseRec& b) { return a.Age < b.Age; });
  return c;
}

// The handlers hold st by reference and collect pointers into its catalog, so st must outlive them
// and the releases must not change while requests are served.
void AddReleases(State& st) {
  std::string p = prefix;
  st.srv.Get(p + "/releases/days", [&st](const httplib::Request& req, httplib::Response& res) {
    int pageNo = 1;
    if (req.has_param("page")) {
      std::string v = req.get_param_value("page");
      if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
        return sendError(res, 400, "page must be a number");
      // The check above allows at most six digits, so std::stoi can't throw. Page 0 counts as page
      // 1.
      pageNo = std::max(1, std::stoi(v));
    }
    bool metadata = req.get_param_value("include_metadata") == "true";
    std::vector<const ReleaseRec*> recent;
    for (const auto& r : st.catalog.Releases)
      if (r.Age <= 6) recent.push_back(&r);
    // Rounds up so that no release falls off the last page: (64 + 2) / 3 = 22.
    int per = int((recent.size() + dayPages - 1) / dayPages);
    // Past the last page the list passed is empty, so total_hits is 0 there too.
    OJson out = pageNo <= dayPages ? page(st, recent, pageNo, per, metadata)
                                   : page(st, {}, pageNo, per, metadata);
    sendJSON(res, 200, out);
  });

  st.srv.Post(p + "/releases/search", [&st](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, broken JSON comes back as a discarded value and is answered with
    // 400.
    OJson body = OJson::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object())
      return sendError(res, 400, "the request body is not a JSON object");
    auto search = body.find("search");
    if (search == body.end() || !search->is_string())
      return sendError(res, 400, "search must be a string");
    // Values of another type are ignored and leave the default, while integers out of range are
    // clamped before they are narrowed to int: a perpage of 500 becomes 100.
    int perPage = 25, pageNo = 1;
    if (auto v = body.find("perpage"); v != body.end() && v->is_number_integer())
      perPage = int(std::clamp<int64_t>(v->get<int64_t>(), 1, 100));
    if (auto v = body.find("page"); v != body.end() && v->is_number_integer())
      pageNo = int(std::clamp<int64_t>(v->get<int64_t>(), 1, 1000));
    // On unless the body turns it off, whereas the days route needs an explicit "true".
    bool metadata = true;
    if (auto v = body.find("include_metadata"); v != body.end() && v->is_boolean())
      metadata = v->get<bool>();
    std::string want = lower(search->get_ref<const std::string&>());
    // Titles match from their start: "harbor lights" also finds "Harbor Lights: Side Stories", but
    // "lights" finds neither. A blank search would be a prefix of every title, so it skips the
    // loop and gets no hits.
    std::vector<const ReleaseRec*> hits;
    if (!want.empty())
      for (const auto& r : st.catalog.Releases)
        if (lower(r.Title).rfind(want, 0) == 0) hits.push_back(&r);
    sendJSON(res, 200, page(st, hits, pageNo, perPage, metadata));
  });

  st.srv.Get(p + R"(/series/(\d{1,18}))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               // The route takes at most 18 digits, which fit in 64 bits, so this can't overflow.
               int64_t id = std::stoll(req.matches[1]);
               for (size_t k = 0; k < st.catalog.Series.size(); k++)
                 if (st.catalog.Series[k].ID == id) return sendJSON(res, 200, seriesJSON(st, k));
               sendError(res, 404, "The requested series was not found.");
             });
}

}  // namespace world
