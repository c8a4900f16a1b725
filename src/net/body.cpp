/*
 * Turns the body that send delivers in chunks into a string, a caller's sink or a file. Each
 * variant fills a Body with callbacks and hands it to send, which calls start before the first
 * write, or once at the end when a 200 answer has no body. The lambdas share the function's locals
 * by reference, which works because send is done with them when it returns.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/net.h"
#include "net/transfer.h"

namespace net {

base::Result<Response> Do(const base::Context& ctx, const Client& c, const Request& req,
                          size_t limit) {
  std::string data;
  Body body;
  // A body grown by doubling holds up to twice its size while it is copied; dozens of answers
  // arrive at once.
  body.start = [&](const Response& head) {
    // Length is the server's claim, so limit caps it: 5,000,000 announced with a limit of
    // 1,000,000 reserves 1,000,000.
    if (head.Length > 0) data.reserve(std::min(size_t(head.Length), limit));
    return base::Ok();
  };
  body.write = [&](std::string_view chunk, bool& enough) {
    // data never grows past limit, so this cannot wrap. With limit 10 and 8 bytes held, a chunk of
    // 5 adds 2 and sets enough.
    size_t room = limit - data.size();
    data.append(chunk.substr(0, room));
    // Stop once the limit is reached; what lies beyond is dropped without error.
    enough = data.size() >= limit;
    return base::Ok();
  };
  if (limit == 0)
    body.write = [](std::string_view, bool& enough) {
      enough = true;
      return base::Ok();
    };
  auto r = send(ctx, c, req, body);
  if (!r) return r;
  r->Body = std::move(data);
  return r;
}

base::Result<Response> Get(const base::Context& ctx, const Client& c, std::string_view url,
                           size_t limit, Headers header) {
  Request req;
  req.URL = std::string(url);
  req.Header = std::move(header);
  return Do(ctx, c, req, limit);
}

base::Result<Response> Stream(const base::Context& ctx, const Client& c, const Request& req,
                              const Sink& sink) {
  Body body;
  body.write = [&](std::string_view chunk, bool&) { return sink(chunk); };
  return send(ctx, c, req, body);
}

namespace {

struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
  // Closing by hand reports an error that the destructor would drop. fd becomes -1 even on
  // failure, so the destructor does not close the number again.
  base::Status close() {
    int r = ::close(fd);
    fd = -1;
    if (r != 0) return base::Fail(std::strerror(errno));
    return base::Ok();
  }
};

base::Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Fail(std::strerror(errno));
    }
    // write may take only part of the data; the loop goes on with the rest.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return base::Ok();
}

}  // namespace

base::Result<Response> StreamToFile(const base::Context& ctx, const Client& c, const Request& req,
                                    const std::string& path, const Progress& progress,
                                    int64_t max) {
  File f;
  int64_t done = 0, total = -1;
  Body body;
  body.start = [&](const Response& head) -> base::Status {
    total = head.Length;
    // send calls start only for a 200, so an error status leaves an existing file untouched.
    f.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (f.fd < 0) return base::Fail("open " + path + ": " + std::strerror(errno));
    return base::Ok();
  };
  body.write = [&](std::string_view chunk, bool&) -> base::Status {
    // Checked before writing: max may be what the disk has room for.
    if (max > 0 && static_cast<int64_t>(chunk.size()) > max - done) {
      // With max 100 and 90 bytes done, a chunk of 20 fails here and the file stays at 90.
      return base::Fail(std::string(kTooLarge));
    }
    if (auto st = writeAll(f.fd, chunk); !st) return base::Wrap(st.error(), "write " + path);
    done += static_cast<int64_t>(chunk.size());
    if (progress) progress(done, total);
    return base::Ok();
  };
  auto r = send(ctx, c, req, body);
  if (!r) return r;
  if (auto st = f.close(); !st) return base::Wrap(st.error(), "close " + path);
  return r;
}

}  // namespace net
