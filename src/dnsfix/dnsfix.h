// Package dnsfix routes name lookups through DNS servers of the program's choosing, tried in
// rotation, so that fetching does not depend on the tablet's own resolver configuration alone.
// NEWS_DNS=system leaves the system resolver in charge.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"

namespace dnsfix {

// Resolver is a server list with its dial counter. Share it through a shared_ptr: the counter
// makes successive lookups start at successive servers.
struct Resolver {
  std::vector<std::string> Servers;  // "host:port", IPv6 hosts in brackets
  // Limit is how long one server may take before the next one is tried.
  std::chrono::milliseconds Limit{5000};
  std::atomic<uint64_t> dials{0};
};

std::shared_ptr<Resolver> NewResolver(std::vector<std::string> servers,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5));

// Install builds the server list and, when it is not empty, makes it the process's resolver.
// Call once at start, before any network activity.
void Install();
// Installed returns the installed resolver, or null when the system resolver is in charge.
std::shared_ptr<Resolver> Installed();

// Lookup resolves host to its IPv4 and IPv6 addresses through r's servers, starting at the
// server after the one the previous lookup started at. It fails only when every server fails.
base::Result<std::vector<std::string>> Lookup(const base::Context& ctx, Resolver& r,
                                              std::string_view host);

// The public resolvers used when NEWS_DNS is unset, first one first.
extern const std::vector<std::string> fallbackServers;

// servers returns the server list from NEWS_DNS, the fallbacks and /etc/resolv.conf.
std::vector<std::string> servers();
// systemServers returns the nameservers of /etc/resolv.conf.
std::vector<std::string> systemServers();
// serversFrom and parseResolvConf are servers and systemServers on given inputs.
std::vector<std::string> serversFrom(std::string_view env, const std::vector<std::string>& system);
std::vector<std::string> parseResolvConf(std::string_view text);
// withPort adds port 53 to an address that has none.
std::string withPort(std::string_view address);

}  // namespace dnsfix
