/*
 * Checks a Go-style flag parser: the accepted spellings, the exact error texts and the usage
 * listing. The parsing tests go through one helper that binds a fresh set of flags to a Parsed, so
 * values that were not given keep their initial defaults.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

namespace base {
namespace {

struct Parsed {
  std::string tz, device = "auto";
  int64_t stories = 25;
  bool headless = false;
};

// Copies the leftover arguments even when parsing failed; rest may be null when the caller does
// not need them.
Status parse(const std::vector<std::string>& args, Parsed& p, std::vector<std::string>* rest) {
  FlagSet fs("prog");
  fs.String(&p.tz, "tz", "time zone");
  fs.String(&p.device, "device", "tablet");
  fs.Int(&p.stories, "stories", "number of stories");
  fs.Bool(&p.headless, "headless", "no window");
  auto st = fs.Parse(args);
  if (rest) *rest = fs.Args();
  return st;
}

TEST(Flags, FormsAndDefaults) {
  Parsed p;
  std::vector<std::string> rest;
  ASSERT_TRUE(parse({"-tz", "Asia/Tokyo", "--stories=7", "-headless", "-device=move", "--", "-x"},
                    p, &rest));
  EXPECT_EQ(p.tz, "Asia/Tokyo");
  EXPECT_EQ(p.stories, 7);
  EXPECT_TRUE(p.headless);
  EXPECT_EQ(p.device, "move");
  // "--" ends the flags and is itself dropped, so "-x" comes through as a plain argument.
  EXPECT_EQ(rest, std::vector<std::string>{"-x"});

  Parsed q;
  ASSERT_TRUE(parse({"prog-arg", "-tz", "x"}, q, &rest));
  // The first plain argument stops parsing, so "-tz" and "x" stay among the three leftovers and tz
  // is not set.
  EXPECT_EQ(q.tz, "");
  EXPECT_EQ(q.stories, 25);
  EXPECT_EQ(rest.size(), 3u);
}

TEST(Flags, Errors) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"-nope"}, "flag provided but not defined: -nope"},
      {{"-stories", "many"}, "invalid value \"many\" for flag -stories: parse error"},
      {{"-stories"}, "flag needs an argument: -stories"},
      {{"-headless=maybe"}, "invalid boolean value \"maybe\" for -headless: parse error"},
      {{"---tz"}, "bad flag syntax: ---tz"},
  };
  for (const auto& c : cases) {
    Parsed p;
    auto st = parse(c.args, p, nullptr);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().msg, c.want);
  }
  Parsed p;
  // Asking for help also comes back as an error, and its kind tells it apart from a mistyped flag.
  auto help = parse({"-h"}, p, nullptr);
  ASSERT_FALSE(help);
  EXPECT_TRUE(help.error().Is(ErrorKind::NotFound));
}

TEST(Flags, UsageListsDefaults) {
  int64_t n = 25;
  std::string s;
  FlagSet fs("prog");
  fs.Int(&n, "stories", "number of stories in the brief");
  fs.String(&s, "data", "directory");
  // Flags are listed by name, not in the order they were added, and an empty default is not shown.
  EXPECT_EQ(fs.Usage(),
            "Usage of prog:\n  -data string\n    \tdirectory\n"
            "  -stories int\n    \tnumber of stories in the brief (default 25)\n");
}

}  // namespace
}  // namespace base
