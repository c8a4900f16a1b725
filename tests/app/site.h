// A small web on 127.0.0.1 for the application's tests: feeds, article pages, pictures and a
// release service, each answer chosen by the test.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "img/codec.h"
#include "net/fixtures.h"

namespace apptest {

// jpeg is a w × h JPEG of one colour.
inline std::string jpeg(int w, int h) {
  img::RGBA p(w, h);
  p.Fill(p.Rect(), {90, 120, 150, 255});
  return *img::EncodeJPEG(p, 85);
}

// articlePage is a page with enough text for the extractor and one picture.
inline std::string articlePage(const std::string& title, const std::string& picture) {
  std::string body;
  for (int i = 0; i < 6; i++)
    body += "<p>" + title +
            " is the subject of this paragraph, which goes on long enough to read as real text "
            "written by a reporter for people who follow manga news every day.</p>";
  std::string img =
      picture.empty() ? "" : "<figure><img src=\"" + picture + "\" alt=\"\"></figure>";
  return "<html><head><title>" + title + "</title></head><body><article><h1>" + title + "</h1>" +
         img + body + "</article></body></html>";
}

// Site answers paths from a table the test fills; unknown paths are 404. A path can be held
// until the test releases it, to catch work in the middle.
struct Site {
  httplib::Server srv;
  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, std::pair<std::string, std::string>> pages;  // path → (type, body)
  std::map<std::string, int> hits;
  std::string held;
  bool release = false;
  std::unique_ptr<nettest::Serve> serve;

  Site() {
    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
      std::string key = req.path;
      if (req.method == "POST") key = "POST " + req.path;
      std::unique_lock lk(mu);
      hits[key]++;
      if (key == held) cv.wait(lk, [this] { return release; });
      auto it = pages.find(key);
      if (it == pages.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second.second, it->second.first);
    };
    srv.Get(".*", handle);
    srv.Post(".*", handle);
    serve = std::make_unique<nettest::Serve>(srv);
  }
  ~Site() {
    {
      std::lock_guard lk(mu);
      release = true;
    }
    cv.notify_all();
    serve.reset();
  }
  std::string URL(const std::string& path) const { return serve->Base() + path; }
  void Set(const std::string& path, const std::string& type, const std::string& body) {
    std::lock_guard lk(mu);
    pages[path] = {type, body};
  }
  void Remove(const std::string& path) {
    std::lock_guard lk(mu);
    pages.erase(path);
  }
  int Hits(const std::string& path) {
    std::lock_guard lk(mu);
    return hits[path];
  }
  void Hold(const std::string& path) {
    std::lock_guard lk(mu);
    held = path;
    release = false;
  }
  void Release() {
    {
      std::lock_guard lk(mu);
      release = true;
    }
    cv.notify_all();
  }
};

// rss is an RSS 2.0 feed of the given (title, link) items, dated minutes apart from now.
inline std::string rss(const std::vector<std::pair<std::string, std::string>>& items,
                       const std::string& image = "") {
  std::string out = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>";
  time_t now = time(nullptr);
  int k = 0;
  for (const auto& [title, link] : items) {
    char date[64];
    time_t t = now - 60 * (++k);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", gmtime(&t));
    out += "<item><title>" + title + "</title><link>" + link + "</link><description>About " +
           title + ".</description><pubDate>" + date + "</pubDate>";
    if (!image.empty()) out += "<enclosure url=\"" + image + "\" type=\"image/jpeg\"/>";
    out += "</item>";
  }
  return out + "</channel></rss>";
}

}  // namespace apptest
