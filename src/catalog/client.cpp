// The catalog's two request routines: small bodies into memory, archives straight to disk.
#include <algorithm>
#include <cstdint>
#include <string>

#include "catalog/catalog.h"

namespace catalog {
namespace {

constexpr int64_t kMiB = 1 << 20;

net::Request request(const Client& c, std::string_view url) {
  net::Request req;
  req.URL = std::string(url);
  if (!c.UserAgent.empty()) req.Header.emplace_back("User-Agent", c.UserAgent);
  return req;
}

}  // namespace

base::Result<std::string> Client::get(const base::Context& ctx, std::string_view url,
                                      size_t limit) const {
  auto r = net::Do(ctx, HTTP, request(*this, url), limit);
  if (!r) return r.error();
  return std::move(r->Body);
}

base::Status Client::stream(const base::Context& ctx, std::string_view url, const std::string& path,
                            const StreamProgress& progress, int64_t room) const {
  if (room <= 0) return base::Errorf(std::string(kNoSpace));
  int64_t reported = -1;
  net::Progress each;
  if (progress) {
    each = [&](int64_t done, int64_t) {
      if (done / kMiB == reported) return;
      reported = done / kMiB;
      progress(reported);
    };
  }
  // An archive can take far longer than a page: only the caller's context bounds it.
  int64_t max = std::min(kFileLimit, room);
  auto r = net::StreamToFile(ctx, net::WithoutTimeout(HTTP), request(*this, url), path, each, max);
  if (!r) {
    if (max < kFileLimit && r.error().msg == net::kTooLarge)
      return base::Errorf(std::string(kNoSpace));
    return r.error();
  }
  return base::Ok();
}

}  // namespace catalog
