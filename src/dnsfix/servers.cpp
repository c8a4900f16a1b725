/*
 * Builds the ordered list of DNS servers, each entry carrying a port separator. The servers
 * function joins two sources: the NEWS_DNS variable, or the built-in fallback when that is blank,
 * and then the nameserver lines of /etc/resolv.conf. Both configured sources pass through
 * withPort, so the textual duplicate check in serversFrom compares like with like.
 */
#include <algorithm>
#include <cstdlib>

#include "base/files.h"
#include "base/utf8.h"
#include "dnsfix/dnsfix.h"

namespace dnsfix {

const std::vector<std::string> fallbackServers = {"1.1.1.1:53", "8.8.8.8:53"};

namespace {

// splitsHostPort reports whether address is "host:port" or "[host]:port" (the port may be empty).
bool splitsHostPort(std::string_view a) {
  if (!a.empty() && a.front() == '[') {
    auto end = a.find(']');
    if (end == std::string_view::npos) return false;
    if (end + 1 >= a.size() || a[end + 1] != ':') return false;
    return a.find_first_of("[]", end + 1) == std::string_view::npos;
  }
  // In "::1" the part before the last colon still holds a colon, so it is taken as a bare IPv6
  // literal.
  auto colon = a.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view host = a.substr(0, colon);
  return host.find(':') == std::string_view::npos &&
         a.find_first_of("[]") == std::string_view::npos;
}

}  // namespace

// "ns" becomes "ns:53", "::1" becomes "[::1]:53", and "ns:5353" stays as it is.
std::string withPort(std::string_view address) {
  if (address.empty()) return "";
  if (splitsHostPort(address)) return std::string(address);
  if (address.find(':') == std::string_view::npos) return std::string(address) + ":53";
  // An IPv6 literal already in brackets only lacks the port.
  if (address.front() == '[' && address.back() == ']') return std::string(address) + ":53";
  return "[" + std::string(address) + "]:53";
}

std::vector<std::string> parseResolvConf(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // On a last line without a newline nl is npos, which takes the whole rest; the next statement
    // then empties text and ends the loop.
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    line = line.substr(0, line.find_first_of("#;"));
    auto words = base::Fields(line);
    if (words.size() >= 2 && words[0] == "nameserver") {
      std::string s = withPort(words[1]);
      if (!s.empty()) out.push_back(std::move(s));
    }
  }
  return out;
}

// An unreadable file counts as no system servers.
std::vector<std::string> systemServers() {
  auto text = base::ReadFile("/etc/resolv.conf");
  if (!text) return {};
  return parseResolvConf(*text);
}

std::vector<std::string> serversFrom(std::string_view env, const std::vector<std::string>& system) {
  env = base::TrimSpace(env);
  // The empty list makes Install return without installing a resolver.
  if (base::ToLower(env) == "system") return {};
  std::vector<std::string> list;
  if (!env.empty()) {
    // "a, b:5353," gives "a:53" and "b:5353"; blank items vanish because withPort returns an empty
    // string for them.
    while (true) {
      auto comma = env.find(',');
      std::string s = withPort(base::TrimSpace(env.substr(0, comma)));
      if (!s.empty()) list.push_back(std::move(s));
      if (comma == std::string_view::npos) break;
      env = env.substr(comma + 1);
    }
  } else {
    list = fallbackServers;
  }
  // System servers come last, so they rank behind the configured or fallback ones.
  for (const auto& s : system) {
    if (std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  }
  return list;
}

std::vector<std::string> servers() {
  const char* env = std::getenv("NEWS_DNS");
  return serversFrom(env ? env : "", systemServers());
}

}  // namespace dnsfix
