// URL parsing and reference resolution, over curl's URL parser.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace net {

// URL is an absolute address split into its parts, each as written (not decoded). Port is empty
// when the address names none.
struct URL {
  std::string Scheme;
  std::string Host;  // IPv6 literals keep their brackets
  std::string Port;
  std::string Path;
  std::string Query;     // without "?"
  std::string Fragment;  // without "#"
  std::string Raw;       // the whole address as the parser writes it back
};

// Parse splits an absolute address. Any scheme is accepted; the host may be empty.
base::Result<URL> Parse(std::string_view raw);
// Resolve resolves ref against the absolute address base; an empty ref gives base without its
// fragment.
base::Result<std::string> Resolve(std::string_view base, std::string_view ref);
// Host returns the host of url without port, or "" when it does not parse.
std::string Host(std::string_view url);
// WithoutFragment drops "#..." from an address.
std::string WithoutFragment(std::string_view url);

}  // namespace net
