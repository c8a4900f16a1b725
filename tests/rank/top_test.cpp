/*
 * Tests how Top turns feed items into a ranked list: old items and repeated links go, similar
 * items merge into one story, and picks are made by score. The expected scores follow one pattern:
 * 10 for each source carrying the story, plus 6 that shrinks to 0 as the newest item reaches 120
 * hours. Items are built by age relative to a fixed kNow, so these scores are exact.
 */
#include "rank/top.h"

#include <gtest/gtest.h>

#include <chrono>

namespace rank {
namespace {

using std::chrono::hours;

const base::Time kNow = base::FromUnix(1715000000, 0, 9 * 3600);
// With this limit, 20 hours of age cost one point: 6 * 20 / 120.
const base::Duration kMaxAge = hours(120);

// The age is subtracted from kNow, so a negative one puts the item in the future.
feeds::Item item(std::string source, std::string title, std::string link, base::Duration age,
                 std::string summary = "", std::string image = "") {
  feeds::Item it;
  it.Source = std::move(source);
  it.Title = std::move(title);
  it.Summary = std::move(summary);
  it.Link = std::move(link);
  it.Published = kNow.Add(-age);
  it.Image = std::move(image);
  return it;
}

// The order list ranks sources; its first entry is preferred as the lead of a merged story.
std::vector<Story> top(const std::vector<feeds::Item>& items, int limit = 25,
                       std::vector<std::string> order = {"A", "B", "C"}) {
  return Top(items, order, kNow, kMaxAge, limit);
}

TEST(Top, UndatedAndFutureItemsCountAsPublishedNow) {
  feeds::Item undated = item("A", "Frieren wins award", "http://a/1", {});
  undated.Published = base::Time{};
  feeds::Item future = item("B", "Dandadan tops chart", "http://b/1", -hours(5));
  auto got = top({undated, future});
  ASSERT_EQ(got.size(), 2u);
  for (const Story& s : got) {
    EXPECT_TRUE(s.Published.Equal(kNow));
    // One source at age zero: 10 + 6 = 16. The future item gets no more than that.
    EXPECT_DOUBLE_EQ(s.Score, 16);
  }
}

// The item at 121 hours is removed before merging, so it adds neither a reference nor 10 points to
// B's story. Exactly 120 hours is still allowed and scores 10 + 0.
TEST(Top, OldItemsAreDroppedEvenWhenAnotherSiteCarriesTheStory) {
  auto got = top({item("A", "Frieren anime wins big award in Tokyo", "http://a/1", hours(121)),
                  item("B", "Frieren wins big award in Tokyo", "http://b/1", hours(1)),
                  item("C", "Exactly at the limit", "http://c/1", hours(120))});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Source, "B");
  EXPECT_EQ(got[0].Refs, (std::vector<Ref>{{"B", "http://b/1"}}));
  EXPECT_EQ(got[1].Source, "C");
  EXPECT_DOUBLE_EQ(got[1].Score, 10);
}

TEST(Top, RepeatedLinkCountsOnce) {
  auto got = top({item("B", "Frieren wins big award", "http://x/1", hours(2)),
                  item("A", "Frieren wins big award", "http://x/1", hours(1))});
  ASSERT_EQ(got.size(), 1u);
  // The first item in input order wins, although A is newer and stands earlier in the source
  // order.
  EXPECT_EQ(got[0].Source, "B");
  EXPECT_EQ(got[0].Refs.size(), 1u);
}

TEST(Top, ClusterTakesLeadBySourcePositionAndGathersTheRest) {
  auto got = top({
      item("C", "Chainsaw Man movie breaks box office record", "http://c/1", hours(1),
           "Third summary.", "http://c/1.jpg"),
      item("B", "Chainsaw Man movie breaks record", "http://b/1", hours(30), "", ""),
      item("B", "Chainsaw Man movie box office record again", "http://b/2", hours(10),
           "Second summary.", "http://b/2.jpg"),
      item("Z", "Unrelated story about gardening tools", "http://z/1", hours(0)),
  });
  ASSERT_EQ(got.size(), 2u);
  const Story& s = got[0];
  // B's newer item leads (B precedes C; newer first within B); its empty summary and picture are
  // filled from the next items in that order.
  EXPECT_EQ(s.Title, "Chainsaw Man movie box office record again");
  EXPECT_EQ(s.Source, "B");
  EXPECT_EQ(s.Summary, "Second summary.");
  EXPECT_EQ(s.Image, "http://b/2.jpg");
  // One reference per source: B's older item joins the story but adds no link and no points.
  EXPECT_EQ(s.Refs, (std::vector<Ref>{{"B", "http://b/2"}, {"C", "http://c/1"}}));
  // The date is that of the newest item, here C's at 1 hour, not the lead's at 10 hours.
  EXPECT_TRUE(s.Published.Equal(kNow.Add(-hours(1))));
  EXPECT_DOUBLE_EQ(s.Score, 20 + 6 * (1 - 1.0 / 120));
  // A source missing from the list sorts as the first one.
  EXPECT_EQ(got[1].Source, "Z");
  EXPECT_DOUBLE_EQ(got[1].Score, 16);
}

TEST(Top, LeadSummaryFallsBackInLeadOrder) {
  auto got =
      top({item("A", "Kaiju Number Eight sequel dated", "http://a/1", hours(1)),
           item("C", "Kaiju Number Eight sequel dated for July", "http://c/1", hours(1), "From C."),
           item("B", "Kaiju Number Eight sequel dated", "http://b/1", hours(1), "From B.")});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Source, "A");
  // C comes first in the input, but B precedes it in the source order.
  EXPECT_EQ(got[0].Summary, "From B.");
  EXPECT_EQ(got[0].Refs.size(), 3u);
}

// A and C share two words, charlie and delta, where three are needed. B shares three with each and
// comes last, so it has to join two items already seen.
TEST(Top, SimilarityIsTransitive) {
  // A and C share too little, but each is like B.
  auto got = top({item("A", "Alpha bravo charlie delta", "http://a/1", hours(1)),
                  item("C", "Charlie delta echo foxtrot", "http://c/1", hours(1)),
                  item("B", "Bravo charlie delta echo", "http://b/1", hours(1))});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Refs.size(), 3u);
}

TEST(Top, MultiSourceStoriesOutrankSingleOnes) {
  auto got = top({item("A", "Single fresh story here", "http://a/1", hours(0)),
                  item("B", "Shared older story about Oshi no Ko", "http://b/1", hours(119)),
                  item("C", "Shared older story: Oshi no Ko", "http://c/1", hours(119))});
  ASSERT_EQ(got.size(), 2u);
  // Two sources at 119 hours give 20 + 6 / 120 = 20.05, above the 16 of a brand-new single story.
  EXPECT_GE(got[0].Score, 20);
  EXPECT_EQ(got[0].Refs.size(), 2u);
  EXPECT_LE(got[1].Score, 16);
}

// Bravo at 15 still beats Echo at 12 after one pick from A, but Charlie at 14 loses after two. So
// one earlier pick costs at most 3 points and two cost at least 2.
TEST(Top, PenaltySpreadsThePicksAcrossSources) {
  std::vector<feeds::Item> items = {
      item("A", "Alpha story", "http://a/1", hours(0)),     // 16
      item("A", "Bravo story", "http://a/2", hours(20)),    // 15
      item("A", "Charlie story", "http://a/3", hours(40)),  // 14
      item("A", "Delta story", "http://a/4", hours(60)),    // 13
      item("B", "Echo story", "http://b/1", hours(80)),     // 12
  };
  auto got = top(items, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Title, "Alpha story");
  EXPECT_EQ(got[1].Title, "Bravo story");
  EXPECT_EQ(got[2].Title, "Echo story");
  EXPECT_DOUBLE_EQ(got[2].Score, 12);
}

// All three score 16. Mango from C comes before Zebra from B, so the title decides and not the
// source order.
TEST(Top, EqualScoresSortByTitle) {
  auto got =
      top({item("B", "Zebra", "http://b/1", hours(0)), item("A", "Apple", "http://a/1", hours(0)),
           item("C", "Mango", "http://c/1", hours(0))});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].Title, "Apple");
  EXPECT_EQ(got[1].Title, "Mango");
  EXPECT_EQ(got[2].Title, "Zebra");
}

// A zero limit, no input and nothing but old items each give an empty list.
TEST(Top, NothingToPick) {
  EXPECT_TRUE(top({item("A", "Story", "http://a/1", hours(0))}, 0).empty());
  EXPECT_TRUE(top({}).empty());
  EXPECT_TRUE(top({item("A", "Story", "http://a/1", hours(200))}).empty());
}

}  // namespace
}  // namespace rank
