// panelvane-world serves a made-up internet on 127.0.0.1 (news sites, pictures, a release API, an
// XKCD-like and an archive-like comics service, and routes that fail on purpose) until it is
// interrupted.
//
//   panelvane-world [-port N] [-latency MS] [-fail NAME[,NAME]] [-items N] [-sites N]
//                   [-article-kb N] [-pictures N] [-strips N] [-data DIR] [-no-dead]
//
// It prints one line per base address; with -data it writes sources.txt and series.txt there for
// the app to read.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/flags.h"
#include "world/world.h"

int main(int argc, char** argv) {
  world::World w;
  int64_t port = 8643, latency = w.LatencyMs, items = w.Items, sites = w.Sites,
          articleKB = w.ArticleKB, pictures = w.Pictures, strips = w.Strips, seed = int64_t(w.Seed);
  std::string fail;
  base::FlagSet fs("panelvane-world");
  fs.Int(&port, "port", "port on 127.0.0.1 (0: any free port)");
  fs.Int(&latency, "latency", "milliseconds added to every request");
  fs.String(&fail, "fail",
            std::string("parts that answer 500, comma-separated: ") + world::FailNames);
  fs.Int(&items, "items", "items per news site");
  fs.Int(&sites, "sites", "news sites with a feed");
  fs.Int(&articleKB, "article-kb", "size of an article page in KiB");
  fs.Int(&pictures, "pictures", "pictures in an article (0 to 6)");
  fs.Int(&strips, "strips", "strips of the XKCD-like service");
  fs.String(&w.Data, "data", "write sources.txt and series.txt into this folder");
  fs.Bool(&w.NoDead, "no-dead", "leave the dead site out of sources.txt");
  fs.Int(&seed, "seed", "what the invented content is made from");
  fs.ParseOrExit(std::vector<std::string>(argv + 1, argv + argc));

  auto clamp = [](int64_t v) { return int(std::max<int64_t>(-1, std::min<int64_t>(v, 1 << 30))); };
  w.Port = clamp(port);
  w.LatencyMs = clamp(latency);
  w.Items = clamp(items);
  w.Sites = clamp(sites);
  w.ArticleKB = clamp(articleKB);
  w.Pictures = clamp(pictures);
  w.Strips = clamp(strips);
  w.Seed = uint64_t(seed);
  for (size_t at = 0; at <= fail.size();) {
    size_t comma = fail.find(',', at);
    if (comma == std::string::npos) comma = fail.size();
    if (comma > at) w.Fail.push_back(fail.substr(at, comma - at));
    at = comma + 1;
  }
  if (auto ok = world::Check(w); !ok) {
    std::fprintf(stderr, "panelvane-world: %s\n%s", ok.error().msg.c_str(), fs.Usage().c_str());
    return 2;
  }

  // Signals are taken by this thread alone, so that the server's threads never see them. A shell
  // starts background jobs with SIGINT ignored, and an ignored signal never reaches sigwait.
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  sigset_t sigs;
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);

  auto run = world::Start(w);
  if (!run) {
    std::fprintf(stderr, "panelvane-world: %s\n", run.error().msg.c_str());
    return 1;
  }
  for (const auto& line : world::Addresses(**run)) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (!w.Data.empty())
    std::fprintf(stderr, "panelvane-world: wrote %s/sources.txt and %s/series.txt\n",
                 w.Data.c_str(), w.Data.c_str());

  int sig = 0;
  sigwait(&sigs, &sig);
  run.value().reset();
  return 0;
}
