// Package releases is the client of the manga release service and the watch list.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace releases {

// Release is one chapter release.
struct Release {
  std::string ID;
  std::string Title;
  std::string Chapter;
  std::string Volume;
  std::vector<std::string> Groups;
  base::Time Date;  // release day at 00:00 UTC; zero when unknown
  std::string SeriesID;
  bool Watched = false;
  std::string Cover;

  // Label is the short "Vol. 3  Ch. 12" form; empty when both are unknown.
  std::string Label() const;

  bool operator==(const Release&) const = default;
};

void to_json(base::OrderedJson& j, const Release& r);
void from_json(const base::Json& j, Release& r);

}  // namespace releases
