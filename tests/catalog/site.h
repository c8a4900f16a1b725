// A catalog service on 127.0.0.1 that answers from bodies the test sets, logs every request, and
// folders and pictures for the downloader's tests.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>
#include <webp/encode.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "catalog/catalog.h"
#include "img/codec.h"
#include "net/fixtures.h"

namespace cattest {

namespace fs = std::filesystem;

struct Reply {
  int status = 200;
  std::string body;
  int delayMs = 0;
};

class Site {
 public:
  // Dynamic answers for paths without a reply of their own; false: 404.
  using Handler = std::function<bool(const httplib::Request&, httplib::Response&)>;

  explicit Site(Handler h = nullptr) : handler_(std::move(h)) {
    srv_.new_task_queue = [] { return new httplib::ThreadPool(12); };
    srv_.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { answer(q, r); });
    run_ = std::make_unique<nettest::Serve>(srv_);
  }

  void Set(const std::string& path, Reply reply) {
    std::lock_guard lock(mu_);
    replies_[path] = std::move(reply);
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(mu_);
    return log_;
  }
  // Hits counts requests whose target contains part.
  int Hits(const std::string& part) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& t : log_) n += t.find(part) != std::string::npos;
    return n;
  }
  std::string UserAgent() {
    std::lock_guard lock(mu_);
    return agent_;
  }
  std::string Base() const { return run_->Base(); }

  catalog::Client Client() const {
    catalog::Client c;
    c.HTTP = net::NewClient(std::chrono::seconds(20));
    c.UserAgent = "CatalogTest/1";
    return c;
  }

 private:
  void answer(const httplib::Request& q, httplib::Response& r) {
    Reply reply{404, "", 0};
    bool found = false;
    {
      std::lock_guard lock(mu_);
      log_.push_back(q.target);
      agent_ = q.get_header_value("User-Agent");
      if (auto it = replies_.find(q.path); it != replies_.end()) {
        reply = it->second;
        found = true;
      }
    }
    if (!found && handler_ && handler_(q, r)) return;
    if (reply.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    r.status = reply.status;
    r.set_content(reply.body, "application/octet-stream");
  }

  Handler handler_;
  httplib::Server srv_;
  std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<std::string> log_;
  std::string agent_;
  std::unique_ptr<nettest::Serve> run_;  // last: stopped before what its handlers use goes
};

// TempDir is a fresh folder removed with everything inside at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pvcat-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

// Names lists a folder's entries, sorted.
inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    out.push_back(it->path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// jpeg is a small w × h JPEG of one shade.
inline std::string jpeg(int w = 16, int h = 12, uint8_t shade = 100) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), {shade, shade, shade, 255});
  return *img::EncodeJPEG(p, 90);
}

inline std::string png(int w = 16, int h = 12) {
  img::RGBA p(w, h);
  p.Fill(p.Rect(), {10, 20, 30, 255});
  return *img::EncodePNG(p);
}

// pngHeader is the start of a PNG that claims w × h pixels and holds none of them.
inline std::string pngHeader(uint32_t w, uint32_t h) {
  std::string s = "\x89PNG\r\n\x1a\n";
  auto be32 = [&](uint32_t v) {
    for (int k = 3; k >= 0; k--) s += char((v >> (8 * k)) & 0xFF);
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += std::string("\x08\x02\x00\x00\x00", 5);
  be32(0);
  return s;
}

// webp is a small lossless WebP.
inline std::string webp(int w = 8, int h = 8) {
  img::RGBA p(w, h);
  p.Fill(p.Rect(), {200, 100, 50, 255});
  uint8_t* out = nullptr;
  size_t n = WebPEncodeLosslessRGBA(p.Pix(), w, h, int(p.Stride()), &out);
  std::string s(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return s;
}

// zipOf is a zip archive holding the named members.
inline std::string zipOf(const std::vector<std::pair<std::string, std::string>>& members) {
  TempDir dir;
  std::string path = dir / "a.zip";
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : members) {
    zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
    zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
  }
  zip_close(z);
  return *base::ReadFile(path);
}

}  // namespace cattest
