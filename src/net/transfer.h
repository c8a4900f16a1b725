// The transfer engine behind Do, Stream and StreamToFile.
#pragma once

#include <functional>

#include "net/net.h"

namespace net {

// Body receives a 200 response: start once its headers are in (before any chunk, also for an
// empty body), then write for each chunk. Setting enough ends the transfer without error.
struct Body {
  std::function<base::Status(const Response& head)> start;
  std::function<base::Status(std::string_view chunk, bool& enough)> write;
};

base::Result<Response> send(const base::Context& ctx, const Client& c, const Request& req,
                            Body& body);

}  // namespace net
