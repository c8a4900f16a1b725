// Package net is the HTTP client of every network operation: GET and POST over libcurl with
// redirects followed hop by hop (each host resolved through the installed DNS servers), the
// caller's cancellation, a whole-request time-out and one for silence, trusted roots from package
// certs, bodies read through a byte limit or streamed into a file.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "certs/certs.h"
#include "dnsfix/dnsfix.h"
#include "net/url.h"

namespace net {

// The User-Agent of every request.
inline constexpr std::string_view UserAgent =
    "Mozilla/5.0 (X11; Linux aarch64) Quillmoth/1.0 (reMarkable manga news reader)";

// Most requests one call makes, the first one and its redirects included.
inline constexpr int MaxRequests = 10;

// Client holds how requests are sent; copies are independent and cheap.
struct Client {
  // Timeout limits a whole request, redirects and body included; zero means no limit.
  std::chrono::milliseconds Timeout{0};
  // Stall ends a request that receives no byte for this long ("download stalled"), also when
  // it has no overall limit; zero means none.
  std::chrono::milliseconds Stall{std::chrono::seconds(30)};
  // Roots, when set, is the only trust anchor store; otherwise certs::Pool() once installed, or
  // the system's roots.
  certs::Store Roots;
  // Resolver, when set, resolves every host instead of the installed one.
  std::shared_ptr<dnsfix::Resolver> Resolver;
};

// NewClient returns a client whose requests time out after timeout.
Client NewClient(std::chrono::milliseconds timeout = std::chrono::seconds(25));
// WithoutTimeout returns a copy of c without the whole-request limit, for long downloads.
Client WithoutTimeout(Client c);

using Headers = std::vector<std::pair<std::string, std::string>>;

// HeaderValue returns the first value of the named header (names compare without case).
std::string HeaderValue(const Headers& h, std::string_view name);

struct Request {
  std::string Method = "GET";
  std::string URL;
  Headers Header;  // "User-Agent" defaults to UserAgent
  std::string Body;
};

struct Response {
  int Status = 0;
  std::string URL;  // the address of the last request, after redirects
  Headers Header;
  int64_t Length = -1;  // the body's length when the server gave it, else -1
  std::string Body;
};

// Do sends req, follows redirects and reads at most limit bytes of the body; the rest is cut
// silently. Any final status other than 200 fails with "HTTP %d".
base::Result<Response> Do(const base::Context& ctx, const Client& c, const Request& req,
                          size_t limit);
// Get is Do with a GET request and extra headers.
base::Result<Response> Get(const base::Context& ctx, const Client& c, std::string_view url,
                           size_t limit, Headers header = {});

// Answered tells a failure after which a server had answered (an HTTP status, a body that was
// not what was asked for) from one where none was reached (no name, no connection, a time-out):
// only the latter can be the network's fault.
bool Answered(const base::Error& e);
// Outcome says briefly what a failure was: "HTTP 500", "timed out", or its message without the
// request it names ("Get "https://…": " is left out).
std::string Outcome(const base::Error& e);

// Sink takes one chunk of the body; an error stops the transfer and is returned.
using Sink = std::function<base::Status(std::string_view chunk)>;
// Stream is Do that hands the body to sink chunk by chunk instead of keeping it.
base::Result<Response> Stream(const base::Context& ctx, const Client& c, const Request& req,
                              const Sink& sink);

// Progress is told the bytes written so far and the total, or -1 when it is unknown.
using Progress = std::function<void(int64_t done, int64_t total)>;
// The error of StreamToFile for a body longer than its max.
inline constexpr std::string_view kTooLarge = "file is too large";
// StreamToFile writes the body into path (created or truncated once the status is 200). A body
// longer than max bytes (when max > 0) fails with kTooLarge, having written no byte past max.
base::Result<Response> StreamToFile(const base::Context& ctx, const Client& c, const Request& req,
                                    const std::string& path, const Progress& progress = nullptr,
                                    int64_t max = 0);

}  // namespace net
