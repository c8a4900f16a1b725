/*
 * Fixes the JSON form of a Story by comparing exact text and by reading it back. Each round trip
 * starts from sample(), which leaves the optional thumbnail, body and body source empty.
 */
#include "rank/story.h"

#include <gtest/gtest.h>

namespace rank {
namespace {

Story sample() {
  Story s;
  s.Title = "One Piece tops the chart";
  s.Summary = "Sales of volume 107.";
  s.Source = "ANN";
  s.Refs = {{"ANN", "https://a.example/1"}, {"Crunchyroll", "https://b.example/2"}};
  // The quarter second and the +09:00 offset must both survive being written and read.
  s.Published = *base::ParseRFC3339("2024-05-06T07:08:09.25+09:00");
  s.Score = 3.5;
  s.Image = "https://a.example/1.jpg";
  return s;
}

TEST(Story, EmptyOptionalFieldsAreLeftOutAndReadBackEqual) {
  Story s = sample();
  std::string text = base::OrderedJson(s).dump();
  // Comparing the whole string also fixes the order of the keys.
  EXPECT_EQ(
      text,
      R"({"Title":"One Piece tops the chart","Summary":"Sales of volume 107.","Source":"ANN",)"
      R"("Refs":[{"Source":"ANN","Link":"https://a.example/1"},)"
      R"({"Source":"Crunchyroll","Link":"https://b.example/2"}],)"
      R"("Published":"2024-05-06T07:08:09.25+09:00","Score":3.5,)"
      R"("Image":"https://a.example/1.jpg"})");
  EXPECT_EQ(base::Json::parse(text).get<Story>(), s);
}

TEST(Story, BodyThumbAndSourceRoundTrip) {
  Story s = sample();
  s.Thumb = "https://a.example/t.jpg";
  // One heading, one picture and one paragraph. A false Heading and an empty Image are left out,
  // but Text is written even when empty.
  s.Body = {{true, "", "Heading"}, {false, "https://a.example/p.png", ""}, {false, "", "Text."}};
  s.BodySource = "ANN";
  base::Json j = base::Json::parse(base::OrderedJson(s).dump());
  EXPECT_EQ(j["Body"][0].dump(), R"({"Heading":true,"Text":"Heading"})");
  EXPECT_EQ(j["Body"][1].dump(), R"({"Image":"https://a.example/p.png","Text":""})");
  EXPECT_EQ(j["Body"][2].dump(), R"({"Text":"Text."})");
  EXPECT_EQ(j.get<Story>(), s);
}

// A value of the wrong type leaves its field at the default and does not reject the story: "high"
// gives score 0 and "soon" the zero time. The body block with a bad Heading is kept.
TEST(Story, ReadingIsTolerant) {
  auto s = base::Json::parse(
               R"({"Title":"T","Extra":{"x":1},"Refs":null,"Score":"high","Published":"soon",)"
               R"("Body":[{"Text":"p","Heading":"yes"}]})")
               .get<Story>();
  EXPECT_EQ(s.Title, "T");
  EXPECT_TRUE(s.Refs.empty());
  EXPECT_EQ(s.Score, 0);
  EXPECT_TRUE(s.Published.IsZero());
  ASSERT_EQ(s.Body.size(), 1u);
  EXPECT_FALSE(s.Body[0].Heading);
}

}  // namespace
}  // namespace rank
