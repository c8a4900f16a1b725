/*
 * Builds the page of one series, follows or unfollows its title in series.txt, and loads its
 * details in the background. openSeries shows cached details at once; otherwise it shows a
 * placeholder and a detached thread fetches them, taking mu only to fill the cache and rebuild the
 * page. seriesDoc composes the page and leaves the release and note in sp, from which followTap
 * builds the same page again after changing the list.
 */
#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/text.h"

namespace app {
namespace {

constexpr const char* kDot = "  \u00b7  ";
// The series cache is emptied when an insertion finds more than this many entries.
constexpr size_t kSeriesKept = 40;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Empty strings are skipped before the separator is added, so {"Manga", ""} gives "Manga" without
// a trailing comma. A list of nothing but empty strings gives "", which makes seriesDoc leave out
// the row.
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

// A null s means there are no details: the title comes from the release and note closes the page.
// With details, note is neither shown nor kept.
void App::seriesDoc(const releases::Series* s, const std::string& note,
                    const releases::Release& given) {
  // given may be sp.rel itself.
  releases::Release rel = given;
  std::string title = s ? s->Title : rel.Title;
  std::string meta = "Latest release: " + rel.Label();
  if (!rel.Date.IsZero()) {
    base::Civil c = base::ToCivil(rel.Date);
    // Months count from 1 and the table from 0: month 3, day 5 reads index 2 and gives "Mar 5".
    meta += kDot + fmt::format("{} {}", kMonths[(c.month - 1) % 12], c.day);
  }
  if (!rel.Groups.empty()) meta += kDot + joined(rel.Groups);

  std::vector<article::Block> blocks;
  // A title of punctuation alone matches nothing, so following it would do nothing.
  const bool followable = !releases::norm(rel.Title).empty();
  const bool following = followable && releases::Watching(rel.Title, cfg.Watch);
  if (!sp.msg.empty()) blocks.push_back({false, "", sp.msg});
  if (following) {
    std::vector<std::string> searched(
        cfg.Watch.begin(), cfg.Watch.begin() + std::min(cfg.Watch.size(), releases::MaxWatch));
    if (!releases::Watching(rel.Title, searched)) {
      blocks.push_back({false, "",
                        fmt::format("Followed, but only the first {} series in series.txt are "
                                    "searched and marked, and this one comes later.",
                                    releases::MaxWatch)});
    }
  }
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
  // The button is set after newDoc because it belongs to the new document.
  if (followable) {
    doc->Button = following ? "FOLLOWING" : "FOLLOW";
    doc->ButtonOn = following;
  }
  sp.rel = std::move(rel);
  sp.note = s ? std::string() : note;
}

// Marks come from the first MaxWatch titles only; min keeps the range inside a shorter list.
// Releases that compare equal keep their order in the sort.
void App::remark() {
  std::vector<std::string> titles(
      cfg.Watch.begin(), cfg.Watch.begin() + std::min(cfg.Watch.size(), releases::MaxWatch));
  for (auto& r : releases) r.Watched = releases::Watching(r.Title, titles);
  std::stable_sort(releases.begin(), releases.end(), releases::Before);
}

void App::followTap() {
  const std::string path = cfg.DataDir + "/series.txt";
  auto again = [&] {
    redrawDoc([&] {
      auto it = sp.rel.SeriesID.empty() ? series.end() : series.find(sp.rel.SeriesID);
      seriesDoc(it == series.end() ? nullptr : &it->second, sp.note, sp.rel);
    });
  };
  // The file as it is now: it may have been edited by hand since it was read.
  std::string text;
  if (auto got = base::ReadFile(path)) {
    text = std::move(*got);
  } else if (base::Exists(path)) {
    // Going on with an empty text here would replace the unread file and lose the titles in it.
    // Only a file that does not exist counts as an empty list.
    sp.msg = "series.txt could not be read (" + got.error().msg + "); nothing was changed.";
    return again();
  }
  std::vector<std::string> watch;
  for (std::string_view l : base::SettingLines(text)) watch.emplace_back(l);
  const std::string next = releases::Watching(sp.rel.Title, watch)
                               ? releases::Unfollow(text, sp.rel.Title)
                               : releases::Follow(text, sp.rel.Title);
  // An unchanged text is not written, but cfg.Watch is still filled from it below, which picks up
  // edits made by hand.
  if (next != text) {
    if (auto st = base::WriteFileAtomic(path, next); !st) {
      sp.msg = "series.txt could not be written (" + st.error().msg + "); nothing was changed.";
      return again();
    }
  }
  sp.msg.clear();
  // The order matters: remark reads the new cfg.Watch, and again comes last because seriesDoc
  // reads both the list and sp.msg.
  cfg.Watch.clear();
  for (std::string_view l : base::SettingLines(next)) cfg.Watch.emplace_back(l);
  remark();
  save();
  again();
}

void App::openSeries(const base::Context& ctx, const releases::Release& rel) {
  inArt = true;
  sp.msg.clear();
  std::string key = "series:" + rel.ID;
  // The key names the release, so the thread can tell later whether this page is still the open
  // one.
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
    // The picture is stored before the page is built, since seriesDoc adds it only if picture()
    // finds it. A failure is ignored: the details show without it.
    if (got && !got->Image.empty()) (void)store(ctx, got->Image);
    {
      std::lock_guard lk(mu);
      if (got) {
        // Clearing comes before the insertion so that the new entry survives. With 40 entries one
        // more is added; with 41 all are dropped first.
        if (series.size() > kSeriesKept) series.clear();
        series[rel.SeriesID] = *got;
      }
      // The details are cached even if the reader has moved on, but only the page that asked for
      // them is redrawn.
      if (mode.empty() && inArt && cur == key) {
        if (got) {
          seriesDoc(&series[rel.SeriesID], "", rel);
        } else {
          // The service answered: the network is not what failed.
          const base::Error& e = got.error();
          // The failure text becomes sp.note, so a tap on the button keeps it on the page. Nothing
          // is cached, so opening the release again fetches again.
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
