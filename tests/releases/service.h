// A release service on 127.0.0.1 that answers from replies the test sets and logs what it was
// asked.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/fixtures.h"
#include "releases/client.h"

namespace reltest {

struct Reply {
  int status = 200;
  std::string body = R"({"results":[]})";
  int delayMs = 0;
};

// A logged request: what was asked, with the headers that matter.
struct Asked {
  std::string method, target, body, userAgent, accept, contentType;
};

class Service {
 public:
  Service() {
    // Every request of a refresh at once, and then some.
    srv_.new_task_queue = [] { return new httplib::ThreadPool(40); };
    srv_.Get("/releases/days", [this](const httplib::Request& q, httplib::Response& r) {
      answer(q, r, "day " + q.get_param_value("page"));
    });
    srv_.Post("/releases/search", [this](const httplib::Request& q, httplib::Response& r) {
      auto body = nlohmann::json::parse(q.body, nullptr, false);
      std::string title = body.is_object() && body.contains("search") && body["search"].is_string()
                              ? body["search"].get<std::string>()
                              : "?";
      answer(q, r, "search " + title);
    });
    srv_.Get(R"(/series/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
      answer(q, r, "series " + std::string(q.matches[1]), Reply{404, "", 0});
    });
    run_ = std::make_unique<nettest::Serve>(srv_);
  }

  void Set(const std::string& key, Reply reply) {
    std::lock_guard lock(mu_);
    replies_[key] = std::move(reply);
  }
  // Otherwise answers every request that has no reply of its own. With `after`, those answers
  // are held until the reply to that key has gone out, and their delay counts from then.
  void Otherwise(Reply reply, std::string after = "") {
    std::lock_guard lock(mu_);
    otherwise_ = std::move(reply);
    otherwiseAfter_ = std::move(after);
  }
  std::vector<Asked> Log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  releases::Client Client() const {
    releases::Client c;
    c.HTTP = net::NewClient(std::chrono::seconds(20));
    c.Base = run_->Base();
    c.UserAgent = "TestAgent/2";
    return c;
  }

 private:
  void answer(const httplib::Request& q, httplib::Response& r, const std::string& key,
              Reply dflt = Reply{}) {
    Reply reply;
    std::string after;
    {
      std::lock_guard lock(mu_);
      log_.push_back({q.method, q.target, q.body, q.get_header_value("User-Agent"),
                      q.get_header_value("Accept"), q.get_header_value("Content-Type")});
      auto it = replies_.find(key);
      if (it == replies_.end() && otherwise_) after = otherwiseAfter_;
      reply = it != replies_.end() ? it->second : otherwise_ ? *otherwise_ : dflt;
    }
    if (!after.empty()) {
      std::unique_lock lock(mu_);
      sent_cv_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_.count(after) > 0; });
    }
    if (reply.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    r.status = reply.status;
    r.set_content(reply.body, "application/json");
    {
      std::lock_guard lock(mu_);
      sent_.insert(key);
    }
    sent_cv_.notify_all();
  }

  httplib::Server srv_;
  std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::optional<Reply> otherwise_;
  std::string otherwiseAfter_;
  std::set<std::string> sent_;
  std::condition_variable sent_cv_;
  std::vector<Asked> log_;
  std::unique_ptr<nettest::Serve> run_;  // last: stopped before what its handlers use goes
};

}  // namespace reltest
