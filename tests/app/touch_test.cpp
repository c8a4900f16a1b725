#include <gtest/gtest.h>

#include "app/app.h"
#include "fake.h"
#include "ui/geometry.h"

namespace app {
namespace {

struct Touch : ::testing::Test {
  FakeDisplay d;
  std::unique_ptr<App> a;
  base::Context ctx = base::Background();

  void SetUp() override {
    ui::Setup(1620, 2160);
    Config cfg;
    cfg.DataDir = freshDir();
    a = New(&d, offline(cfg));
    for (int i = 0; i < 11; i++) a->stories.push_back(story(i));
    a->updated = base::Now();
    a->Start(ctx);
  }

  // openDoc shows a document of several pages, as opening a story would.
  void openDoc() {
    std::lock_guard lk(a->mu);
    std::vector<article::Block> blocks;
    for (int i = 0; i < 40; i++)
      blocks.push_back({false, "",
                        "A paragraph of the article that wraps over a few lines of "
                        "the text column, repeated to fill several pages."});
    a->doc = ui::NewDoc(a->r, "Title", "Site", "meta", blocks, "");
    a->inArt = true;
    a->docPage = 0;
    a->draw();
  }
};

TEST_F(Touch, DocumentZones) {
  openDoc();
  ASSERT_GT(a->doc->Pages(), 2);
  int64_t third = ui::screenW / 3;
  struct Case {
    int64_t x, y;
    int64_t wantPage;
    bool wantInArt;
  } cases[] = {
      {ui::screenW - 10, 189, 0, true},  // header zone, right half: nothing
      {third, 190, 1, true},             // at a third: forward
      {third - 1, 190, 0, true},         // left of it: back
      {third - 1, 190, 0, true},         // back on the first page is refused
  };
  for (const auto& c : cases) {
    a->Tap(ctx, c.x, c.y);
    EXPECT_EQ(a->docPage, c.wantPage) << c.x << "," << c.y;
    EXPECT_EQ(a->inArt, c.wantInArt);
  }
  // Inside BACK, which also lies in the header's left half.
  a->Tap(ctx, ui::backRect.X0, ui::backRect.Y0);
  EXPECT_FALSE(a->inArt);
  EXPECT_FALSE(a->doc);

  openDoc();
  a->Tap(ctx, ui::screenW / 2 - 1, 100);
  EXPECT_FALSE(a->inArt);
  openDoc();
  a->MultiTap();
  EXPECT_FALSE(a->inArt);
}

TEST_F(Touch, RefusedPageMovesAreNotCounted) {
  ASSERT_EQ(a->lay.Pages, 3);
  int presents = d.presents;
  a->Swipe(+200);  // previous on the first page
  EXPECT_EQ(a->listPage, 0);
  EXPECT_EQ(d.presents, presents);
  EXPECT_EQ(a->turns, 0);
  a->Swipe(-200);
  a->Swipe(-200);
  EXPECT_EQ(a->listPage, 2);
  EXPECT_EQ(a->turns, 2);
  EXPECT_TRUE(a->lay.Next.Empty());
  a->Swipe(-200);  // next on the last page
  EXPECT_EQ(a->listPage, 2);
  EXPECT_EQ(a->turns, 2);
}

TEST_F(Touch, EverySixthChangeAsksForOneDeepRefresh) {
  for (int i = 0; i < 5; i++) a->Swipe(i % 2 ? 200 : -200);
  EXPECT_EQ(d.deep, 0);
  int presents = d.presents;
  a->Swipe(-200);
  EXPECT_EQ(d.presents, presents + 1);
  EXPECT_EQ(d.deep, 1);
  for (int i = 0; i < 6; i++) a->Swipe(i % 2 ? -200 : 200);
  EXPECT_EQ(d.deep, 2);
}

TEST_F(Touch, TabsSwitchOnceAndExitCallsBack) {
  ui::Rect rel = a->lay.Tabs[1];
  a->Tap(ctx, rel.X0 + 1, rel.Y0 + 1);
  EXPECT_EQ(a->tab, 1);
  EXPECT_EQ(a->turns, 1);
  int presents = d.presents;
  a->Tap(ctx, rel.X0 + 1, rel.Y0 + 1);  // already selected: nothing at all
  EXPECT_EQ(d.presents, presents);
  EXPECT_EQ(a->turns, 1);

  // Without an exit callback, EXIT does nothing.
  ui::Rect exit = a->lay.Exit;
  a->Tap(ctx, exit.X0 + 1, exit.Y0 + 1);
  EXPECT_EQ(d.presents, presents);
  int exits = 0;
  a->cfg.OnExit = [&] {
    // The mutex is free while the callback runs.
    std::unique_lock lk(a->mu, std::try_to_lock);
    EXPECT_TRUE(lk.owns_lock());
    exits++;
  };
  a->Tap(ctx, exit.X0 + 1, exit.Y0 + 1);
  EXPECT_EQ(exits, 1);

  a->MultiTap();  // on the home screen: nothing
  EXPECT_EQ(d.presents, presents);
}

}  // namespace
}  // namespace app
