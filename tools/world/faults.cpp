// Routes that fail on purpose, always available so that tests and people can watch the app cope:
// an error status, a server that never answers, a feed that arrives a few bytes at a time, a
// redirect loop, a body far larger than anything the app reads, and a hop to a dead address.
#include <algorithm>
#include <cstdio>
#include <string>

#include "world/internal.h"

namespace world {

namespace {

// intParam reads a small non-negative number from the query, within [lo, hi].
int intParam(const httplib::Request& req, const char* name, int dflt, int lo, int hi) {
  if (!req.has_param(name)) return dflt;
  std::string v = req.get_param_value(name);
  if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos)
    return dflt;
  return std::clamp(std::stoi(v), lo, hi);
}

// trickleFeed is a small valid feed whose items lead to the first site's articles.
std::string trickleFeed(const State& st) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
      "<title>Slow Drip</title>\n<link>" +
      st.Base + "/fault/trickle</link>\n<description>A feed that takes its time</description>\n";
  const Site& s = st.news.Sites[0];
  for (size_t i = 0; i < s.Stories.size() && i < 3; i++) {
    out += "<item><title>" + Esc(s.Stories[i].Title) + "</title><link>" +
           Esc(st.Base + StoryPath(s, i)) + "</link><description>" + Esc(s.Stories[i].Summary) +
           "</description></item>\n";
  }
  return out + "</channel>\n</rss>\n";
}

// The huge body: the head of a feed, then numbered items of one fixed size without end, so any
// byte of it can be made from its offset alone.
struct Huge {
  std::string head, unitStart, unitMid, unitEnd;
  size_t unitSize() const { return unitStart.size() + 8 + unitMid.size() + 8 + unitEnd.size(); }
  std::string unit(size_t n) const {
    char num[16];
    std::snprintf(num, sizeof num, "%08zu", n % 100000000);
    return unitStart + num + unitMid + num + unitEnd;
  }
};

Huge hugeFeed(const State& st) {
  return {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n"
      "<title>Endless Feed</title>\n",
      "<item><title>Endless item ", "</title><link>" + st.Base + "/fault/huge#",
      "</link><description>The same again, and again.</description></item>\n"};
}

}  // namespace

void AddFaults(State& st) {
  st.srv.Get("/fault/500", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(SimplePage("Internal Server Error", "<p>Something broke, on purpose.</p>"),
                    "text/html; charset=utf-8");
  });

  // Never answers within the app's 25 seconds; ?s= sets how long it holds the request.
  st.srv.Get("/fault/stall", [&st](const httplib::Request& req, httplib::Response& res) {
    st.Wait(std::chrono::seconds(intParam(req, "s", 60, 1, 3600)));
    res.status = 504;
    res.set_content("gave up waiting", "text/plain");
  });

  // A feed sent ?bytes= at a time every ?ms= milliseconds; by default it takes longer than the
  // app waits for a whole request.
  st.srv.Get("/fault/trickle", [&st](const httplib::Request& req, httplib::Response& res) {
    int every = intParam(req, "ms", 300, 0, 10000);
    size_t step = size_t(intParam(req, "bytes", 16, 1, 1 << 20));
    auto body = std::make_shared<std::string>(trickleFeed(st));
    res.set_chunked_content_provider(
        "application/rss+xml; charset=utf-8",
        [&st, body, every, step](size_t offset, httplib::DataSink& sink) {
          if (offset >= body->size()) {
            sink.done();
            return true;
          }
          if (offset > 0 && !st.Wait(std::chrono::milliseconds(every))) return false;
          size_t n = std::min(step, body->size() - offset);
          return sink.write(body->data() + offset, n);
        });
  });

  st.srv.Get("/fault/loop", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/fault/loop/again");
  });
  st.srv.Get("/fault/loop/again", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/fault/loop");
  });

  // ?mb= MiB of feed (64 by default), with its length announced.
  st.srv.Get("/fault/huge", [&st](const httplib::Request& req, httplib::Response& res) {
    size_t total = size_t(intParam(req, "mb", 64, 1, 1024)) << 20;
    auto h = std::make_shared<Huge>(hugeFeed(st));
    res.set_content_provider(total, "application/rss+xml; charset=utf-8",
                             [&st, h](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (st.Stopping()) return false;
                               std::string chunk;
                               size_t want = std::min<size_t>(length, 64 << 10);
                               size_t at = offset;
                               if (at < h->head.size())
                                 chunk = h->head.substr(at), at = h->head.size();
                               size_t u = h->unitSize();
                               while (chunk.size() < want) {
                                 size_t n = (at - h->head.size()) / u,
                                        skip = (at - h->head.size()) % u;
                                 std::string unit = h->unit(n).substr(skip);
                                 chunk += unit;
                                 at += unit.size();
                               }
                               chunk.resize(want);
                               return sink.write(chunk.data(), chunk.size());
                             });
  });

  st.srv.Get("/fault/dead", [&st](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:" + std::to_string(st.DeadPort) + "/feed.xml");
  });
}

}  // namespace world
