/*
 * Resolves host names through c-ares against an explicit list of servers. Install builds the
 * shared Resolver from servers(), and Installed hands it out; both go through installMu. Lookup
 * opens a channel of its own for each call, starts the query and lets wait pump its sockets until
 * onAddrInfo has filled the Answer or the context ends. All c-ares work for a lookup happens on
 * the calling thread, so Answer needs no lock.
 */
#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>

#include <algorithm>
#include <mutex>

#include "dnsfix/dnsfix.h"

namespace dnsfix {

namespace {

std::mutex installMu;
std::shared_ptr<Resolver> installed;

struct Answer {
  bool done = false;
  int status = ARES_SUCCESS;
  std::vector<std::string> addrs;
};

// Runs inside whichever c-ares call finishes the query, including a cancel. It owns res and must
// free it on both paths.
void onAddrInfo(void* arg, int status, int /*timeouts*/, ares_addrinfo* res) {
  auto* a = static_cast<Answer*>(arg);
  a->done = true;
  a->status = status;
  if (status != ARES_SUCCESS || !res) {
    if (res) ares_freeaddrinfo(res);
    return;
  }
  for (auto* n = res->nodes; n; n = n->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (n->ai_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(n->ai_addr)->sin_addr, buf, sizeof buf);
    } else if (n->ai_family == AF_INET6) {
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(n->ai_addr)->sin6_addr, buf, sizeof buf);
    } else {
      continue;
    }
    std::string s = buf;
    // Repeated addresses are dropped while the order c-ares gave is kept.
    if (std::find(a->addrs.begin(), a->addrs.end(), s) == a->addrs.end()) a->addrs.push_back(s);
  }
  ares_freeaddrinfo(res);
}

struct Channel {
  ares_channel ch = nullptr;
  ~Channel() {
    if (ch) ares_destroy(ch);
  }
};

// Rotates the list: start 1 over a, b, c gives "b,c,a". An empty list never reaches the modulo.
std::string joinServers(const std::vector<std::string>& list, size_t start) {
  std::string csv;
  for (size_t i = 0; i < list.size(); i++) {
    if (i) csv += ',';
    csv += list[(start + i) % list.size()];
  }
  return csv;
}

// wait drives the channel's sockets until the answer arrives or ctx ends.
void wait(const base::Context& ctx, ares_channel ch, const Answer& a) {
  while (!a.done) {
    if (ctx.Done()) {
      // Cancelling runs onAddrInfo before it returns, so the Answer is marked done with a
      // cancelled status.
      ares_cancel(ch);
      return;
    }
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    int mask = ares_getsock(ch, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    int n = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; i++) {
      short ev = 0;
      if (ARES_GETSOCK_READABLE(mask, i)) ev |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(mask, i)) ev |= POLLOUT;
      if (!ev) continue;
      fds[n++] = pollfd{socks[i], ev, 0};
    }
    // Wake at least every 50 ms so that cancellation is seen promptly.
    timeval max{0, 50000}, tv;
    // The result is the sooner of the 50 ms cap and the next query timeout.
    timeval* tvp = ares_timeout(ch, &max, &tv);
    int ms = static_cast<int>(tvp->tv_sec * 1000 + tvp->tv_usec / 1000);
    if (auto dl = ctx.Deadline()) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(*dl - base::Clock::now()).count();
      // A deadline 20 ms away cuts a 50 ms wait to 20; one already past gives 0, since a negative
      // value would make poll block without limit.
      ms = static_cast<int>(std::clamp<int64_t>(left, 0, ms));
    }
    int r = poll(fds, n, ms);
    if (r <= 0) {
      // With no socket ready, c-ares still has to run so that it can expire queries and move on to
      // the next server.
      ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (int i = 0; i < n; i++) {
      // Errors and hang-ups are passed on as readable, so that c-ares reads the socket and finds
      // the failure itself.
      ares_socket_t rd =
          (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
      ares_socket_t wr = (fds[i].revents & POLLOUT) ? fds[i].fd : ARES_SOCKET_BAD;
      if (rd != ARES_SOCKET_BAD || wr != ARES_SOCKET_BAD) ares_process_fd(ch, rd, wr);
    }
  }
}

}  // namespace

std::shared_ptr<Resolver> NewResolver(std::vector<std::string> servers,
                                      std::chrono::milliseconds limit) {
  auto r = std::make_shared<Resolver>();
  r->Servers = std::move(servers);
  r->Limit = limit;
  return r;
}

void Install() {
  auto list = servers();
  // An empty list leaves an earlier resolver in place.
  if (list.empty()) return;
  static std::once_flag once;
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  std::lock_guard lk(installMu);
  installed = NewResolver(std::move(list));
}

// Null until Install has succeeded. The returned pointer keeps its Resolver alive even if a later
// Install replaces it.
std::shared_ptr<Resolver> Installed() {
  std::lock_guard lk(installMu);
  return installed;
}

base::Result<std::vector<std::string>> Lookup(const base::Context& ctx, Resolver& r,
                                              std::string_view host) {
  std::string name(host);
  auto fail = [&](const std::string& why) { return base::Fail("lookup " + name + ": " + why); };
  if (r.Servers.empty()) return fail("no dns servers");
  if (auto err = ctx.Err()) return base::Wrap(*err, "lookup " + name);

  // Each lookup starts one server further along, so a dead server delays only the lookups
  // that start at it; the others are then tried in order, each once.
  size_t start = r.dials.fetch_add(1) % r.Servers.size();

  ares_options opts{};
  // A zero or negative Limit becomes 1 ms.
  opts.timeout = static_cast<int>(std::max<int64_t>(r.Limit.count(), 1));
  opts.tries = 1;
  char lookups[] = "fb";
  // "f" consults the hosts file first, "b" then asks the DNS servers.
  opts.lookups = lookups;
  Answer a;  // outlives the channel, whose teardown may still call back
  Channel c;
  // NOROTATE makes c-ares keep the order that joinServers sets up.
  int st = ares_init_options(
      &c.ch, &opts, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_NOROTATE | ARES_OPT_LOOKUPS);
  if (st != ARES_SUCCESS) return fail(ares_strerror(st));
  st = ares_set_servers_ports_csv(c.ch, joinServers(r.Servers, start).c_str());
  if (st != ARES_SUCCESS) return fail("bad dns server list");

  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The callback may already have run when this returns, for instance on a hosts file hit; wait
  // then returns at once.
  ares_getaddrinfo(c.ch, name.c_str(), nullptr, &hints, onAddrInfo, &a);
  wait(ctx, c.ch, a);
  if (!a.done) ares_cancel(c.ch);
  // Checked before the status, so a cancelled lookup reports the context's error and not the
  // c-ares one.
  if (auto err = ctx.Err()) return base::Wrap(*err, "lookup " + name);
  if (a.status == ARES_ENOTFOUND || a.status == ARES_ENODATA ||
      (a.status == ARES_SUCCESS && a.addrs.empty())) {
    return fail("no such host");
  }
  if (a.status != ARES_SUCCESS) return fail(ares_strerror(a.status));
  return a.addrs;
}

}  // namespace dnsfix
