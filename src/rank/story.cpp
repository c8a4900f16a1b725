/*
 * Converts references and stories to JSON and back. Both directions spell out the same key names,
 * so a key changed on one side has to change on the other. Reading starts from a default value and
 * stops there when the JSON is not an object.
 */
#include "rank/story.h"

namespace rank {

void to_json(base::OrderedJson& j, const Ref& r) {
  j = base::OrderedJson{{"Source", r.Source}, {"Link", r.Link}};
}

void from_json(const base::Json& j, Ref& r) {
  r = Ref{};
  if (!j.is_object()) return;
  r.Source = base::JsonString(j, "Source");
  r.Link = base::JsonString(j, "Link");
}

void to_json(base::OrderedJson& j, const Story& s) {
  j = base::OrderedJson::object();
  j["Title"] = s.Title;
  j["Summary"] = s.Summary;
  j["Source"] = s.Source;
  j["Refs"] = s.Refs;  // an empty list is written as [], never omitted
  j["Published"] = base::FormatRFC3339(s.Published);
  j["Score"] = s.Score;
  j["Image"] = s.Image;
  // These last three keys are left out when empty; for a missing Body, list gives back an empty
  // vector.
  if (!s.Thumb.empty()) j["Thumb"] = s.Thumb;
  if (!s.Body.empty()) j["Body"] = s.Body;
  if (!s.BodySource.empty()) j["BodySource"] = s.BodySource;
}

namespace {

// A missing key or a value that is not an array gives an empty vector. An element that is not an
// object still adds an entry: for Ref, from_json leaves it at its defaults.
template <typename T>
std::vector<T> list(const base::Json& j, const char* key) {
  std::vector<T> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it) out.push_back(e.get<T>());
  return out;
}

}  // namespace

void from_json(const base::Json& j, Story& s) {
  s = Story{};
  if (!j.is_object()) return;
  s.Title = base::JsonString(j, "Title");
  s.Summary = base::JsonString(j, "Summary");
  s.Source = base::JsonString(j, "Source");
  s.Refs = list<Ref>(j, "Refs");
  s.Published = base::JsonTime(j, "Published");
  s.Score = base::JsonNumber(j, "Score");
  s.Image = base::JsonString(j, "Image");
  s.Thumb = base::JsonString(j, "Thumb");
  s.Body = list<article::Block>(j, "Body");
  s.BodySource = base::JsonString(j, "BodySource");
}

}  // namespace rank
