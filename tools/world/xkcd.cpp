// The XKCD-like service under /xkcd: one JSON record per strip, the newest at /xkcd/info.0.json
// and strip n at /xkcd/n/info.0.json, and the strips' pictures drawn on request. Everything about
// a strip follows from its number, so nothing is built at start:
// - strips numbered 41, 82, … and the strip eleven below the newest are missing (404), as the
//   real service has numbers without a strip;
// - the strip three below the newest is interactive: its "img" is a folder address;
// - strips numbered 5, 15, 25, … are JPEGs; the others are PNGs, and the newer half of them
//   also come in double size ("_2x.png"), as only the later strips of the real service do.
#include <nlohmann/json.hpp>
#include <string>

#include "base/utf8.h"
#include "world/internal.h"

namespace world {

namespace {

const std::vector<const char*> firstWords = {
    "Orbital", "Recursive", "Quiet",    "Borrowed", "Sideways", "Seasonal", "Untitled",
    "Hidden",  "Tiny",      "Backup",   "Elastic",  "Polite",   "Leftover", "Uphill",
    "Missing", "Lunar",     "Magnetic", "Second",   "Paper",    "Velvet"};
const std::vector<const char*> secondWords = {
    "Compiler", "Umbrella", "Theorem", "Kettle",   "Password", "Tide Chart",  "Bicycle",
    "Graph",    "Protocol", "Garden",  "Mailbox",  "Ladder",   "Spreadsheet", "Volcano",
    "Bookmark", "Sandwich", "Router",  "Pendulum", "Census",   "Staircase"};
const std::vector<const char*> alts = {
    "The hard part was convincing the {W} that it had been right all along.",
    "I keep a second {W} in the drawer for exactly this kind of afternoon.",
    "Technically correct, which is the only kind of {W} I can afford.",
    "My advisor says the {W} counts as a citation if you squint.",
    "Nobody asked how the {W} felt about any of this.",
};

struct Strip {
  int64_t Num = 0;
  bool Missing = false;
  bool Interactive = false;
  bool JPEG = false;
  bool Double = false;  // has a "_2x" picture
  int W = 0, H = 0;     // of the single-size picture
  std::string Title, Alt, Slug;
  int Year = 0, Month = 0, Day = 0;
};

Strip strip(const State& st, int64_t n) {
  int64_t newest = st.opt.Strips;
  Strip s;
  s.Num = n;
  s.Missing = n % 41 == 0 || n == newest - 11;
  s.Interactive = n == newest - 3;
  s.JPEG = n % 10 == 5;
  s.Double = !s.JPEG && 2 * n > newest;
  Rng g{Hash("strip " + std::to_string(n), st.opt.Seed)};
  s.Title = std::string(firstWords[size_t(g.Below(int(firstWords.size())))]) + " " +
            secondWords[size_t(g.Below(int(secondWords.size())))];
  std::string word = base::ToLower(secondWords[size_t(g.Below(int(secondWords.size())))]);
  s.Alt = Replace(alts[size_t(g.Below(int(alts.size())))], {{"W", word}});
  s.Slug = Slug(s.Title) + "-" + std::to_string(n);
  s.W = 600 + 20 * g.Below(8);
  s.H = 220 + 20 * g.Below(14);
  // Spread over twenty years, oldest first.
  s.Year = 2006 + int((n - 1) * 20 / std::max<int64_t>(newest, 1));
  s.Month = 1 + g.Below(12);
  s.Day = 1 + g.Below(28);
  return s;
}

bool exists(const State& st, int64_t n) { return n >= 1 && n <= st.opt.Strips; }

std::string record(const State& st, const Strip& s) {
  std::string img = s.Interactive ? st.Base + "/xkcd/" + std::to_string(s.Num) + "/"
                                  : st.Base + "/xkcd/comics/" + s.Slug + (s.JPEG ? ".jpg" : ".png");
  nlohmann::ordered_json j = {{"month", std::to_string(s.Month)},
                              {"num", s.Num},
                              {"link", ""},
                              {"year", std::to_string(s.Year)},
                              {"news", ""},
                              {"safe_title", s.Title},
                              {"transcript", ""},
                              {"alt", s.Alt},
                              {"img", img},
                              {"title", s.Title},
                              {"day", std::to_string(s.Day)}};
  return j.dump();
}

void notFound(httplib::Response& res) {
  res.status = 404;
  res.set_content("no such strip", "text/plain");
}

}  // namespace

void AddXKCD(State& st) {
  auto info = [&st](int64_t n, httplib::Response& res) {
    if (!exists(st, n)) return notFound(res);
    Strip s = strip(st, n);
    if (s.Missing) return notFound(res);
    Send(res, record(st, s), "application/json");
  };
  st.srv.Get("/xkcd/info.0.json", [&st, info](const httplib::Request&, httplib::Response& res) {
    info(st.opt.Strips, res);
  });
  st.srv.Get(R"(/xkcd/(\d{1,9})/info\.0\.json)",
             [info](const httplib::Request& req, httplib::Response& res) {
               info(std::stoll(req.matches[1]), res);
             });
  st.srv.Get(R"(/xkcd/comics/([a-z0-9-]{1,80}?)-(\d{1,9})(_2x)?\.(png|jpg))",
             [&st](const httplib::Request& req, httplib::Response& res) {
               int64_t n = std::stoll(req.matches[2]);
               if (!exists(st, n)) return notFound(res);
               Strip s = strip(st, n);
               bool twice = req.matches[3].matched, png = req.matches[4] == "png";
               if (s.Missing || s.Interactive ||
                   s.Slug != req.matches[1].str() + "-" + req.matches[2].str() || png == s.JPEG ||
                   (twice && !s.Double))
                 return notFound(res);
               int k = twice ? 2 : 1;
               auto data = Picture(st, "strip-" + std::to_string(n), k * s.W, k * s.H, png);
               if (!data) {
                 res.status = 500;
                 res.set_content(data.error().msg, "text/plain");
                 return;
               }
               res.set_header("Cache-Control", "max-age=86400");
               Send(res, *data, png ? "image/png" : "image/jpeg");
             });
}

}  // namespace world
