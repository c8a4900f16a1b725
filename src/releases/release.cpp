/*
 * Builds a release's short label and converts releases to JSON and back. Empty optional members
 * are left out when writing, and reading starts from a default Release, so old contents of the
 * target do not survive.
 */
#include "releases/release.h"

namespace releases {

std::string Release::Label() const {
  std::string vol = Volume.empty() ? "" : "Vol. " + Volume;
  std::string ch = Chapter.empty() ? "" : "Ch. " + Chapter;
  // Two spaces separate the parts when both exist; otherwise the sum below is the one known part,
  // or empty.
  if (!vol.empty() && !ch.empty()) return vol + "  " + ch;
  return vol + ch;
}

void to_json(base::OrderedJson& j, const Release& r) {
  j = base::OrderedJson::object();
  j["ID"] = r.ID;
  j["Title"] = r.Title;
  if (!r.Chapter.empty()) j["Chapter"] = r.Chapter;
  if (!r.Volume.empty()) j["Volume"] = r.Volume;
  // The key is written even without groups, as null; from_json takes anything but an array as no
  // groups.
  j["Groups"] = r.Groups.empty() ? base::OrderedJson(nullptr) : base::OrderedJson(r.Groups);
  j["Date"] = base::FormatRFC3339(r.Date);
  if (!r.SeriesID.empty()) j["SeriesID"] = r.SeriesID;
  if (r.Watched) j["Watched"] = true;
  if (!r.Cover.empty()) j["Cover"] = r.Cover;
}

void from_json(const base::Json& j, Release& r) {
  r = Release{};
  if (!j.is_object()) return;
  r.ID = base::JsonString(j, "ID");
  r.Title = base::JsonString(j, "Title");
  r.Chapter = base::JsonString(j, "Chapter");
  r.Volume = base::JsonString(j, "Volume");
  if (auto it = j.find("Groups"); it != j.end() && it->is_array()) {
    // Elements that are not strings are skipped, and the others keep their order.
    for (const auto& g : *it)
      if (g.is_string()) r.Groups.push_back(g.get<std::string>());
  }
  r.Date = base::JsonTime(j, "Date");
  r.SeriesID = base::JsonString(j, "SeriesID");
  r.Watched = base::JsonBool(j, "Watched");
  r.Cover = base::JsonString(j, "Cover");
}

}  // namespace releases
