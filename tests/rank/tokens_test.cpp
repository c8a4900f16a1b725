#include <gtest/gtest.h>

#include "rank/top.h"

namespace rank {
namespace {

TEST(Tokens, SignificantWords) {
  struct Case {
    const char* text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Attack on Titans", {"attack", "titan"}},
      {"The boss of the class", {"boss", "class"}},
      {"Adaptations and updates of the week's anime", {}},
      {"Luffy's crew: Straw-Hat PIRATES", {"crew", "hat", "luffy", "pirate", "straw"}},
      {"bus gas 2024 10 AI", {"2024", "bus", "gas"}},
      {"Frieren frieren FRIEREN", {"frieren"}},
      {"Café ÉCLAIRS 呪術廻戦", {"café", "éclair", "呪術廻戦"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text), c.want) << c.text;
}

TEST(Same, NeedsThreeSharedWordsCoveringHalfATitle) {
  struct Case {
    const char* titleA;
    const char* summaryA;
    const char* titleB;
    const char* summaryB;
    bool want;
  };
  const Case cases[] = {
      // Five title words, three of them in the other's title and summary.
      {"Alpha bravo charlie delta echo", "", "Zulu", "alpha bravo charlie", true},
      // Only two shared words never merge.
      {"Alpha bravo charlie delta", "", "Alpha bravo yankee", "zulu", false},
      // Seven title words with three shared is too little for A, but B's own three-word title is
      // wholly inside A.
      {"Alpha bravo charlie delta echo foxtrot golf", "", "Alpha bravo charlie", "", true},
      {"Alpha bravo charlie delta echo foxtrot golf", "",
       "Alpha bravo charlie hotel india juliet kilo", "lima", false},
      // Stop words and plurals do not count twice.
      {"Titans titan the manga anime", "", "Titan titans", "anime news", false},
  };
  for (const Case& c : cases) {
    Vocab v;
    doc a = makeDoc(feeds::Item{"A", c.titleA, c.summaryA, "http://a", {}, "", ""}, v);
    doc b = makeDoc(feeds::Item{"B", c.titleB, c.summaryB, "http://b", {}, "", ""}, v);
    EXPECT_EQ(same(a, b), c.want) << c.titleA << " / " << c.titleB;
    EXPECT_EQ(same(b, a), c.want) << c.titleB << " / " << c.titleA;
  }
}

}  // namespace
}  // namespace rank
