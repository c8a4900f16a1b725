// Package rank clusters news items from many sources into the ranked stories of the brief.
#pragma once

#include <string>
#include <vector>

#include "article/block.h"
#include "base/json.h"
#include "base/time.h"

namespace rank {

// Ref is a story's reference to one source's report.
struct Ref {
  std::string Source;
  std::string Link;

  bool operator==(const Ref&) const = default;
};

// Story is one entry of the brief. The first Ref's Link identifies it across refreshes.
struct Story {
  std::string Title;
  std::string Summary;
  std::string Source;
  std::vector<Ref> Refs;
  base::Time Published;
  double Score = 0;
  std::string Image;
  std::string Thumb;
  std::vector<article::Block> Body;
  std::string BodySource;

  bool operator==(const Story&) const = default;
};

void to_json(base::OrderedJson& j, const Ref& r);
void from_json(const base::Json& j, Ref& r);
void to_json(base::OrderedJson& j, const Story& s);
void from_json(const base::Json& j, Story& s);

}  // namespace rank
