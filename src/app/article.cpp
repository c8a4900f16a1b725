/*
 * Shows a story as a document and completes it in the background. open draws what is already known
 * and starts a thread, in which fetchText publishes the text and fetchPictures then stores the
 * pictures, with rebuild redrawing the page after each change. Downloads run without mu, so the
 * story list may change meanwhile; that is why stories are found again by link each time the lock
 * is retaken. The sets inflight and failed keep a story from being fetched twice at once and
 * choose the note under its summary.
 */
#include "article/article.h"

#include <algorithm>
#include <semaphore>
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

// The index holds only while mu stays locked; after an unlock, look the link up again.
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
      // The source already named in the heading is left out: shown from A with references A, B and
      // C, the note reads "Also reported by B, C."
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
  // Cleared before build, so that a retry shows the loading note and not the failure note.
  failed.erase(link);
  inArt = true;
  cur = link;
  docPage = 0;
  doc = build(s);
  draw();
  // A fetch already running for this link will call rebuild when its text is in, so a second one
  // is not needed.
  if (hasBody || inflight.count(link)) return;
  // Counted before the thread starts, so Wait cannot return between the two. The thread copies ctx
  // and link because open returns at once.
  wg.Add();
  std::thread([this, ctx, link] {
    fetchBody(ctx, link);
    wg.Done();
  }).detach();
}

void App::fetchBody(const base::Context& ctx, const std::string& link) {
  if (auto job = fetchText(ctx, link)) fetchPictures(ctx, *job);
}

std::optional<pictureJob> App::fetchText(const base::Context& ctx, const std::string& link) {
  std::vector<rank::Ref> refs;
  pictureJob job;
  job.link = link;
  {
    std::lock_guard lk(mu);
    int64_t i = find(link);
    // The test and the insert share one lock, so two callers cannot both start on the same link.
    if (i < 0 || inflight.count(link) || !stories[size_t(i)].Body.empty()) return std::nullopt;
    inflight.insert(link);
    refs = stories[size_t(i)].Refs;
    job.image = stories[size_t(i)].Image;
  }

  std::vector<article::Block> blocks;
  std::string bodySource;
  for (const auto& ref : refs) {
    // References are tried in order, and the first that yields any blocks wins; failed and empty
    // results are passed over.
    auto got = article::Fetch(ctx, cfg.Client, ref.Link, kUserAgent);
    if (!got || got->empty()) continue;
    blocks = std::move(*got);
    bodySource = ref.Source;
    job.fetched = true;
    break;
  }
  for (const auto& b : blocks)
    if (!b.Image.empty()) job.pictures.push_back(b.Image);

  // The text goes out at once; its pictures fill in as they arrive.
  std::lock_guard lk(mu);
  inflight.erase(link);
  int64_t k = find(link);
  if (job.fetched) {
    if (k >= 0) {
      failed.erase(link);
      stories[size_t(k)].Body = std::move(blocks);
      stories[size_t(k)].BodySource = bodySource;
      save();
    }
  } else {
    failed.insert(link);
  }
  rebuild(link);
  // Given back even when no text was had: the picture list is then empty, but the feed's picture
  // can still become the thumbnail.
  return job;
}

void App::fetchPictures(const base::Context& ctx, const pictureJob& job) {
  // Chars, not vector<bool>: the tasks write neighbouring elements at the same time, and packed
  // bits would share memory.
  std::vector<char> stored(job.pictures.size(), 0);
  {
    std::vector<std::thread> tasks;
    std::counting_semaphore<kStoryPictures> mine(kStoryPictures);
    for (size_t i = 0; i < job.pictures.size(); i++) {
      // The story's own slot comes first, so a story at its limit of 3 does not sit on one of the
      // 6 shared slots while it waits.
      mine.acquire();
      pictureSlots.acquire();
      tasks.emplace_back([&, i] {
        stored[i] = store(ctx, job.pictures[i]);
        // Both slots are freed before mu is taken, so waiting for the lock does not hold up other
        // downloads.
        pictureSlots.release();
        mine.release();
        if (stored[i]) {
          std::lock_guard lk(mu);
          rebuild(job.link);
          return;
        }
        // A picture that could not be had leaves the text.
        std::lock_guard lk(mu);
        int64_t k = find(job.link);
        if (k < 0) return;
        auto& body = stories[size_t(k)].Body;
        // Removes every block with this address, so a picture used twice in the text goes from
        // both places.
        std::erase_if(body, [&](const article::Block& b) { return b.Image == job.pictures[i]; });
        rebuild(job.link);
      });
    }
    // The tasks refer to locals of this function, so they must end before those go out of scope.
    for (auto& t : tasks) t.join();
  }
  std::string thumb;
  // Goes by text order, not arrival: if picture 0 failed and 1 and 2 were stored, 1 is the
  // thumbnail.
  for (size_t i = 0; i < job.pictures.size() && thumb.empty(); i++)
    if (stored[i]) thumb = job.pictures[i];
  bool feedImage = false;
  if (thumb.empty() && !job.image.empty() && store(ctx, job.image)) {
    thumb = job.image;
    // Only a text that came from the page gets the feed's picture put on top; without one, build
    // already shows the thumbnail above the summary.
    feedImage = job.fetched;
  }

  std::lock_guard lk(mu);
  int64_t k = find(job.link);
  if (k < 0) return;
  rank::Story& s = stories[size_t(k)];
  if (!thumb.empty()) s.Thumb = thumb;
  if (feedImage && !s.Body.empty()) s.Body.insert(s.Body.begin(), article::Block{false, thumb, ""});
  // Nothing of the page was left once its pictures went: as if it had not loaded.
  if (job.fetched && s.Body.empty()) failed.insert(job.link);
  if (job.fetched || !thumb.empty()) save();
  rebuild(job.link);
}

// Needs mu held. Does nothing unless this story is the document on screen, so late results do not
// disturb another page. The page is clamped because the text may shrink: page index 5 of a
// document now 4 pages long becomes 3.
void App::rebuild(const std::string& link) {
  int64_t k = find(link);
  if (!(mode.empty() && inArt && cur == link && k >= 0)) return;
  int64_t p = docPage;
  doc = build(stories[size_t(k)]);
  docPage = std::max<int64_t>(0, std::min(p, doc->Pages() - 1));
  draw();
}

}  // namespace app
