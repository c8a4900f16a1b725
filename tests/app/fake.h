#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/app.h"

// FakeDisplay counts what the application asks of the panel.
struct FakeDisplay : app::Display {
  int presents = 0;
  int deep = 0;
  int lastW = 0, lastH = 0;
  void DeepRefresh() override { deep++; }
  void Present(const img::RGBA& f) override {
    presents++;
    lastW = f.W();
    lastH = f.H();
  }
};

// freshDir gives an empty folder of the build tree that belongs to the running test alone: the
// test's suite and name are in its path, so tests run at once never share one. A non-empty part
// names one of several folders of the same test.
inline std::string freshDir(const std::string& part = "") {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = t ? std::string(t->test_suite_name()) + "." + t->name() : "outside-tests";
  std::replace(test.begin(), test.end(), '/', '-');  // parameterised tests have "/" in names
  std::string d = std::string(PV_BINARY_DIR) + "/app_test_data/" + test;
  if (!part.empty()) d += "/" + part;
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return d;
}

// offline points every network use of a configuration at a closed local port, so that a refresh
// started by a test fails at once instead of reaching out.
inline app::Config offline(app::Config cfg) {
  cfg.Sources = {{"Nowhere", "http://127.0.0.1:1/feed", {}}};
  cfg.Rel.Base = "http://127.0.0.1:1";
  cfg.XKCDBase = cfg.ArchiveBase = "http://127.0.0.1:1";
  return cfg;
}

inline rank::Story story(int i) {
  rank::Story s;
  s.Title = "Story number " + std::to_string(i);
  s.Summary = "A summary.";
  s.Source = "Site";
  s.Refs = {{"Site", "https://site.example/" + std::to_string(i)}};
  s.Published = *base::ParseRFC3339("2024-05-01T10:00:00Z");
  return s;
}

// peakBytes is the most this process has had resident so far; tests that measure a peak run in
// a forked child, so that it starts from the child's own.
inline int64_t peakBytes() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return int64_t(u.ru_maxrss) * 1024;
}
