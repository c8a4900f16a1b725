/*
 * Checks the label built from a release's volume and chapter, and the JSON a release is written to
 * and read from. The JSON tests compare the exact text, so key order counts, then parse it back
 * and expect an equal release.
 */
#include "releases/release.h"

#include <gtest/gtest.h>

namespace releases {
namespace {

// The two spaces between the parts appear only when both are set.
TEST(Release, Label) {
  struct Case {
    const char *vol, *ch, *want;
  } cases[] = {
      {"3", "12", "Vol. 3  Ch. 12"},  {"", "12", "Ch. 12"}, {"3", "", "Vol. 3"}, {"", "", ""},
      {"", "10-12.5", "Ch. 10-12.5"},
  };
  for (const auto& c : cases) {
    Release r;
    r.Volume = c.vol;
    r.Chapter = c.ch;
    EXPECT_EQ(r.Label(), c.want);
  }
}

// Empty strings and a false Watched drop their keys, but empty Groups is written as null and a
// zero Date as year 1. Reading must turn both back into empty values.
TEST(Release, NoGroupsIsNullAndOptionalKeysAreLeftOut) {
  Release r;
  r.ID = "123";
  r.Title = "Frieren";
  std::string text = base::OrderedJson(r).dump();
  EXPECT_EQ(text, R"({"ID":"123","Title":"Frieren","Groups":null,"Date":"0001-01-01T00:00:00Z"})");
  Release back = base::Json::parse(text).get<Release>();
  EXPECT_TRUE(back.Groups.empty());
  EXPECT_TRUE(back.Date.IsZero());
  EXPECT_EQ(back, r);
}

TEST(Release, FullRecordRoundTrips) {
  Release r;
  r.ID = "t|1|2|g";
  r.Title = "Dandadan";
  r.Chapter = "150";
  r.Volume = "17";
  r.Groups = {"One", "Two"};
  r.Date = *base::ParseRFC3339("2024-06-01T00:00:00Z");
  r.SeriesID = "42";
  r.Watched = true;
  r.Cover = "https://c.example/c.jpg";
  std::string text = base::OrderedJson(r).dump();
  EXPECT_EQ(text, R"({"ID":"t|1|2|g","Title":"Dandadan","Chapter":"150","Volume":"17",)"
                  R"("Groups":["One","Two"],"Date":"2024-06-01T00:00:00Z","SeriesID":"42",)"
                  R"("Watched":true,"Cover":"https://c.example/c.jpg"})");
  EXPECT_EQ(base::Json::parse(text).get<Release>(), r);
}

}  // namespace
}  // namespace releases
