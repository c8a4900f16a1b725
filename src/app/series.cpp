#include <fmt/format.h>

#include <thread>

#include "app/app.h"

namespace app {
namespace {

constexpr const char* kDot = "  \u00b7  ";
// The series cache is emptied when an insertion finds more than this many entries.
constexpr size_t kSeriesKept = 40;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) {
    if (s.empty()) continue;
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

}  // namespace

void App::seriesDoc(const releases::Series* s, const std::string& note,
                    const releases::Release& rel) {
  std::string title = s ? s->Title : rel.Title;
  std::string meta = "Latest release: " + rel.Label();
  if (!rel.Date.IsZero()) {
    base::Civil c = base::ToCivil(rel.Date);
    meta += kDot + fmt::format("{} {}", kMonths[(c.month - 1) % 12], c.day);
  }
  if (!rel.Groups.empty()) meta += kDot + joined(rel.Groups);

  std::vector<article::Block> blocks;
  std::string closing = note;
  if (s) {
    if (!s->Image.empty() && picture(s->Image)) blocks.push_back({false, s->Image, ""});
    auto line = [&](const char* label, const std::vector<std::string>& values) {
      std::string v = joined(values);
      if (!v.empty()) blocks.push_back({false, "", std::string(label) + ": " + v});
    };
    line("By", s->Authors);
    line("Type", {s->Type, s->Year});
    line("Status", {s->Status});
    line("Genres", s->Genres);
    line("Published in", s->Original);
    if (!s->English.empty()) {
      line("In English from", s->English);
    } else {
      blocks.push_back({false, "",
                        s->Licensed
                            ? "Licensed in English."
                            : "Not licensed in English yet, as far as MangaUpdates knows."});
    }
    if (!s->Description.empty()) {
      blocks.push_back({true, "", "About"});
      for (const auto& p : s->Description) blocks.push_back({false, "", p});
    }
    closing =
        "This page is information about the series. The chapters themselves are not in the app: "
        "MangaUpdates lists releases but does not host them.";
    if (!s->English.empty()) closing += " The English publisher above is where to read it.";
  }
  doc = newDoc(title, "MangaUpdates", meta, blocks, closing);
  docPage = 0;
}

void App::openSeries(const base::Context& ctx, const releases::Release& rel) {
  inArt = true;
  std::string key = "series:" + rel.ID;
  cur = key;
  if (rel.SeriesID.empty()) {
    seriesDoc(nullptr, "MangaUpdates gave no series record for this release.", rel);
    draw();
    return;
  }
  if (auto it = series.find(rel.SeriesID); it != series.end()) {
    seriesDoc(&it->second, "", rel);
    draw();
    return;
  }
  seriesDoc(nullptr, "Loading series details...", rel);
  draw();
  wg.Add();
  std::thread([this, ctx, rel, key] {
    auto got = cfg.Rel.Series(ctx, rel.SeriesID);
    if (got && !got->Image.empty()) (void)store(ctx, got->Image);
    {
      std::lock_guard lk(mu);
      if (got) {
        if (series.size() > kSeriesKept) series.clear();
        series[rel.SeriesID] = *got;
      }
      if (mode.empty() && inArt && cur == key) {
        if (got) {
          seriesDoc(&series[rel.SeriesID], "", rel);
        } else {
          // The service answered: the network is not what failed.
          const base::Error& e = got.error();
          seriesDoc(nullptr,
                    net::Answered(e)
                        ? fmt::format("The series details could not be loaded ({}). Tap BACK "
                                      "and try again.",
                                      net::Outcome(e))
                        : fmt::format("The series details could not be loaded ({}). Check "
                                      "Wi-Fi, tap BACK and try again.",
                                      e.msg),
                    rel);
        }
        draw();
      }
    }
    wg.Done();
  }).detach();
}

}  // namespace app
