/*
 * Shows a story at once from what the brief holds, then fetches its full text on a detached thread
 * and redraws if that story is still on screen. The open step runs with mu held; the fetch takes
 * mu only to copy its inputs and later to publish, so network work runs unlocked. Stories are
 * found by the link of their first ref, because an index may no longer fit by the second lock.
 */
#include "article/article.h"

#include <thread>

#include "app/app.h"

namespace app {
namespace {

constexpr const char* kLoading = "Loading the full article...";
constexpr const char* kFailed =
    "The full text could not be loaded — the tablet is offline or the site does not allow "
    "readers. Above is the summary from the feed. Tap BACK and open the story again to retry.";
constexpr const char* kDot = "  \u00b7  ";

}  // namespace

int64_t App::find(const std::string& link) const {
  for (size_t i = 0; i < stories.size(); i++)
    if (!stories[i].Refs.empty() && stories[i].Refs[0].Link == link) return int64_t(i);
  return -1;
}

ui::Doc App::newDoc(const std::string& title, const std::string& source, const std::string& meta,
                    const std::vector<article::Block>& blocks, const std::string& note) {
  docArgs = docSrc{title, source, meta, blocks, note};
  return ui::NewDoc(r, title, source, meta, blocks, note);
}

ui::Doc App::build(const rank::Story& s) {
  std::string ago = ui::Ago(s.Published, now());
  std::string source = s.BodySource.empty() ? s.Source : s.BodySource;
  std::string meta = source + kDot + ago;
  if (!s.Body.empty()) {
    std::string others;
    for (const auto& ref : s.Refs) {
      // The shown source is left out: with refs A, B, C and source A the note reads "Also reported
      // by B, C."
      if (ref.Source == source) continue;
      others += (others.empty() ? "" : ", ") + ref.Source;
    }
    std::string note = others.empty() ? "" : "Also reported by " + others + ".";
    return newDoc(s.Title, source, meta, s.Body, note);
  }
  std::vector<article::Block> blocks;
  if (!s.Thumb.empty()) blocks.push_back({false, s.Thumb, ""});
  if (!s.Summary.empty()) blocks.push_back({false, "", s.Summary});
  bool failedBefore = !s.Refs.empty() && failed.count(s.Refs[0].Link);
  return newDoc(s.Title, source, meta, blocks, failedBefore ? kFailed : kLoading);
}

void App::open(const base::Context& ctx, int64_t i) {
  if (i < 0 || i >= int64_t(stories.size()) || stories[size_t(i)].Refs.empty()) return;
  const rank::Story& s = stories[size_t(i)];
  std::string link = s.Refs[0].Link;
  bool hasBody = !s.Body.empty();
  // Cleared before build, which would otherwise show kFailed instead of kLoading on a retry.
  failed.erase(link);
  inArt = true;
  cur = link;
  docPage = 0;
  doc = build(s);
  draw();
  // A fetch already running redraws this story when it ends, since cur now equals its link.
  if (hasBody || inflight.count(link)) return;
  wg.Add();
  std::thread([this, ctx, link] {
    fetchBody(ctx, link);
    wg.Done();
  }).detach();
}

void App::fetchBody(const base::Context& ctx, const std::string& link) {
  std::vector<rank::Ref> refs;
  std::string image;
  {
    std::lock_guard lk(mu);
    int64_t i = find(link);
    // Checked again here: two quick opens can both start a thread before either has put the link
    // in inflight.
    if (i < 0 || inflight.count(link) || !stories[size_t(i)].Body.empty()) return;
    inflight.insert(link);
    refs = stories[size_t(i)].Refs;
    image = stories[size_t(i)].Image;
  }

  std::vector<article::Block> blocks;
  std::string bodySource;
  bool fetched = false;
  for (const auto& ref : refs) {
    auto got = article::Fetch(ctx, cfg.Client, ref.Link, kUserAgent);
    if (!got) continue;
    blocks = std::move(*got);
    bodySource = ref.Source;
    fetched = true;
    break;
  }

  std::vector<article::Block> kept;
  std::string thumb;
  for (auto& b : blocks) {
    if (!b.Image.empty()) {
      // A picture that could not be stored is dropped with its block, while text blocks always
      // stay.
      if (!store(ctx, b.Image)) continue;
      if (thumb.empty()) thumb = b.Image;
    }
    kept.push_back(std::move(b));
  }
  if (thumb.empty() && !image.empty() && store(ctx, image)) {
    thumb = image;
    // Without an article the picture serves only as Thumb, which build puts above the summary.
    if (fetched) kept.insert(kept.begin(), article::Block{false, image, ""});
  }

  std::lock_guard lk(mu);
  inflight.erase(link);
  int64_t k = find(link);
  if (k >= 0 && !thumb.empty()) stories[size_t(k)].Thumb = thumb;
  if (fetched && !kept.empty()) {
    if (k >= 0) {
      failed.erase(link);
      stories[size_t(k)].Body = std::move(kept);
      stories[size_t(k)].BodySource = bodySource;
    }
  } else {
    failed.insert(link);
  }
  // Redraws after a failure too, so that kLoading gives way to kFailed.
  if (mode.empty() && inArt && cur == link && k >= 0) {
    doc = build(stories[size_t(k)]);
    docPage = 0;
    draw();
  }
}

}  // namespace app
