/*
 * Sends a request over libcurl, one hop per pass of a loop in send, and feeds the final body to
 * the caller's Body. For each hop send resets the easy handle, resolves the host, sets the options
 * and lets perform drive the transfer, while onHeader and onWrite record in the shared Hop what
 * arrives and why a transfer was cut short. After perform, send reads the flags in a fixed order:
 * context, stall, handler error, curl's code, then the status. A redirect adjusts the local copies
 * of the request and goes round again; a 200 returns the head.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/ssl.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include "net/net.h"
#include "net/transfer.h"

namespace net {

namespace {

// failureKind tells the transfer failures where no server answered (no name, no connection, a
// connection that broke before any reply, or a certificate that is not the site's, as behind a
// hotel's sign-in page) from the others.
base::ErrorKind failureKind(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
      return base::ErrorKind::DeadlineExceeded;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return base::ErrorKind::Unreachable;
    // Answered in errors.cpp takes this kind as a sign that a server replied, so a code moved here
    // from the list above changes its result.
    default:
      return base::ErrorKind::Other;
  }
}

void globalInit() {
  static std::once_flag once;
  // curl's global setup must be finished before any handle is made; call_once also makes threads
  // that arrive together wait for it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// opName is how errors name a request: Get "https://...": reason.
std::string opName(const std::string& method, const std::string& url) {
  std::string m = method.empty() ? "Get" : method;
  // Keeps the first letter and lowers the rest, so "POST" becomes "Post". m is not empty here,
  // which makes begin() + 1 valid.
  std::transform(m.begin() + 1, m.end(), m.begin() + 1, ::tolower);
  return m + " \"" + url + "\"";
}

bool isIPLiteral(const std::string& host) {
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1) return true;
  // A leading bracket is enough to count as IPv6; what is inside is not parsed.
  return host.size() > 2 && host.front() == '[';
}

// One hop's state, shared with curl's callbacks.
struct Hop {
  Body* body = nullptr;
  Response head;  // status and headers of the last response seen
  bool headersDone = false;
  bool started = false;            // body->start ran
  bool stopped = false;            // we ended the transfer on purpose
  std::optional<base::Error> err;  // the body handler's error
  CURL* easy = nullptr;
  base::Clock::time_point heard;  // when the last byte arrived, or the hop began

  // Clears what belongs to one hop. body and easy stay, as they serve the whole call.
  void reset() {
    head = Response{};
    headersDone = started = stopped = false;
    err.reset();
    heard = base::Clock::now();
  }
};

size_t onHeader(char* data, size_t size, size_t n, void* p) {
  auto* h = static_cast<Hop*>(p);
  h->heard = base::Clock::now();
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.substr(0, 5) == "HTTP/") {
    // A new response begins (after a 100 Continue, for one).
    h->head.Header.clear();
    h->headersDone = false;
    auto sp = line.find(' ');
    // Takes the three characters after the first space, so "HTTP/1.1 404 Not Found" gives 404; a
    // line without a space gives 0.
    h->head.Status = sp == line.npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    if (h->head.Status >= 200) h->headersDone = true;
  } else if (auto colon = line.find(':'); colon != line.npos) {
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    // Repeated headers stay separate entries in order of arrival, and HeaderValue finds the first.
    h->head.Header.emplace_back(std::string(line.substr(0, colon)), std::string(v));
  }
  // Any other count would make curl abort the transfer.
  return size * n;
}

// Runs the body's start callback at most once per hop. onWrite calls it for the first chunk, and
// send calls it again after the transfer so that an empty body gets its start too; started makes
// the second call do nothing.
base::Status start(Hop* h) {
  if (h->started) return base::Ok();
  h->started = true;
  h->head.Length = -1;
  curl_off_t len = -1;
  // A body that curl decodes has no known length.
  if (curl_easy_getinfo(h->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &len) == CURLE_OK &&
      HeaderValue(h->head.Header, "Content-Encoding").empty()) {
    h->head.Length = len;
  }
  if (h->body->start) return h->body->start(h->head);
  return base::Ok();
}

// Returning 0 for a chunk makes curl end with CURLE_WRITE_ERROR. The reason is left in the Hop:
// stopped for an end that is no failure, err for a failure of the body's handler.
size_t onWrite(char* data, size_t size, size_t n, void* p) {
  auto* h = static_cast<Hop*>(p);
  h->heard = base::Clock::now();
  if (h->head.Status != 200) {
    // Redirect and error bodies are not read.
    h->stopped = true;
    return 0;
  }
  if (auto st = start(h); !st) {
    h->err = st.error();
    return 0;
  }
  bool enough = false;
  if (auto st = h->body->write(std::string_view(data, size * n), enough); !st) {
    h->err = st.error();
    return 0;
  }
  if (enough) {
    h->stopped = true;
    return 0;
  }
  return size * n;
}

CURLcode onSSLContext(CURL*, void* sslctx, void* p) {
  auto* store = static_cast<X509_STORE*>(p);
  // set1 takes a reference of its own, so freeing the context does not free the store that send
  // still holds.
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslctx), store);
  return CURLE_OK;
}

// Waker lets a cancellation from another thread interrupt curl's wait.
struct Waker {
  // Guards multi, which is null before the handle is published and again once it is about to be
  // freed.
  std::mutex mu;
  CURLM* multi = nullptr;
};

struct Handles {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  curl_slist* headers = nullptr;
  curl_slist* resolve = nullptr;
  std::shared_ptr<Waker> waker = std::make_shared<Waker>();
  // The order matters. The waker is emptied first, under its lock, so a late cancellation finds
  // null rather than a freed handle. The easy handle leaves the multi before either is cleaned up,
  // and the lists go last because curl keeps pointers to them instead of copies.
  ~Handles() {
    {
      std::lock_guard lk(waker->mu);
      waker->multi = nullptr;
    }
    if (multi && easy) curl_multi_remove_handle(multi, easy);
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
  }
};

// perform runs the added transfer until it ends, ctx is done, or nothing arrives for stall
// (when above zero).
CURLcode perform(const base::Context& ctx, CURLM* multi, const Hop& hop,
                 std::chrono::milliseconds stall, bool& interrupted, bool& stalled) {
  interrupted = stalled = false;
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    int left = 0;
    // One transfer is attached, so the first DONE message is its result. It is read before the
    // context and stall checks, which would otherwise hide a transfer that just ended.
    while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
      if (m->msg == CURLMSG_DONE) return m->data.result;
    }
    if (ctx.Done()) {
      interrupted = true;
      return CURLE_ABORTED_BY_CALLBACK;
    }
    // Longest single wait; the deadline and the stall limit can only shorten it.
    int ms = 1000;
    auto now = base::Clock::now();
    if (auto dl = ctx.Deadline()) {
      auto d = std::chrono::duration_cast<std::chrono::milliseconds>(*dl - now).count();
      // The cast drops fractions of a millisecond, so 1 is added to wake just after the deadline
      // and not spin on zero waits before it: 250.7 ms left waits 251. A deadline already past
      // clamps to 0.
      ms = static_cast<int>(std::clamp<int64_t>(d + 1, 0, ms));
    }
    if (stall.count() > 0) {
      // With a stall limit of 30 s and the last byte 29.4 s ago, 600 ms are left and the wait is
      // at most 601.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(hop.heard + stall - now);
      if (left.count() <= 0) {
        stalled = true;
        return CURLE_OPERATION_TIMEDOUT;
      }
      ms = static_cast<int>(std::min<int64_t>(ms, left.count() + 1));
    }
    // Returns on socket activity, after ms, or when the Waker calls curl_multi_wakeup. A wakeup
    // sent just before this call still counts, so a cancellation between the check above and here
    // is not slept through.
    curl_multi_poll(multi, nullptr, 0, ms, nullptr);
  }
}

}  // namespace

Client NewClient(std::chrono::milliseconds timeout) {
  Client c;
  c.Timeout = timeout;
  return c;
}

Client WithoutTimeout(Client c) {
  c.Timeout = std::chrono::milliseconds(0);
  return c;
}

std::string HeaderValue(const Headers& h, std::string_view name) {
  for (const auto& [k, v] : h) {
    // The sizes are compared first, since strncasecmp alone would accept a longer name with the
    // same beginning.
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return "";
}

base::Result<Response> send(const base::Context& parent, const Client& c, const Request& req,
                            Body& body) {
  globalInit();
  // The client's time limit covers the whole call: lookups, redirects and the body.
  base::Context ctx =
      c.Timeout.count() > 0 ? base::WithTimeout(parent, c.Timeout) : base::WithCancel(parent);
  // Redirects rewrite these copies; req itself stays as the caller gave it.
  std::string method = req.Method.empty() ? "GET" : req.Method;
  std::string url = req.URL;
  std::string payload = req.Body;
  Headers header = req.Header;
  auto resolver = c.Resolver ? c.Resolver : dnsfix::Installed();
  certs::Store roots = c.Roots;
  if (!roots && certs::Installed()) roots = certs::Pool();

  Handles hs;
  if (!hs.easy || !hs.multi) return base::Fail("out of memory");
  {
    std::lock_guard lk(hs.waker->mu);
    hs.waker->multi = hs.multi;
  }
  // The callback holds its own share of the Waker, so it can run even after hs is gone. Only the
  // parent needs it: the client's own time limit is a deadline that perform already counts into
  // its waits.
  auto reg = parent.OnDone([w = hs.waker] {
    std::lock_guard lk(w->mu);
    if (w->multi) curl_multi_wakeup(w->multi);
  });

  Hop hop;
  hop.body = &body;
  hop.easy = hs.easy;
  char errbuf[CURL_ERROR_SIZE];

  // Reads method and url by reference, so after a redirect the error names the hop that failed and
  // not the first address.
  auto fail = [&](const std::string& why, base::ErrorKind kind = base::ErrorKind::Other) {
    return base::Fail(base::Error{opName(method, url) + ": " + why, kind});
  };
  auto ctxError = [&]() -> base::Unexpected {
    // The parent is asked first, so a cancellation by the caller is not reported as the client's
    // time-out.
    if (auto e = parent.Err()) return base::Fail(base::Wrap(*e, opName(method, url)));
    return fail("client timeout exceeded", base::ErrorKind::DeadlineExceeded);
  };

  for (int requests = 1;; requests++) {
    auto u = Parse(url);
    if (!u) return fail(u.error().msg);
    std::string scheme = u->Scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::tolower);
    if (scheme != "http" && scheme != "https") {
      return fail("unsupported protocol scheme \"" + u->Scheme + "\"");
    }
    if (u->Host.empty()) return fail("no host in request url");

    CURL* e = hs.easy;
    // A handle must be out of the multi before it is set up again. The multi keeps its open
    // connections, so a later hop can reuse one.
    curl_multi_remove_handle(hs.multi, e);
    // Drops the last hop's options, such as a POST body that must not follow into a GET, and its
    // pointers to the lists freed below.
    curl_easy_reset(e);
    hop.reset();
    hop.head.URL = url;
    errbuf[0] = 0;

    // Our own resolver answers for every hop; curl then connects to that address while TLS
    // still checks the real host name.
    curl_slist_free_all(hs.resolve);
    hs.resolve = nullptr;
    if (resolver && !isIPLiteral(u->Host)) {
      auto addrs = dnsfix::Lookup(ctx, *resolver, u->Host);
      if (!addrs) {
        // A lookup cut short by the context reports the cancellation or time-out instead of a
        // resolver error.
        if (ctx.Done()) return ctxError();
        return fail(addrs.error().msg);
      }
      std::string port = u->Port.empty() ? (scheme == "https" ? "443" : "80") : u->Port;
      std::string entry = u->Host + ":" + port + ":";
      for (size_t i = 0; i < addrs->size(); i++) {
        const std::string& a = (*addrs)[i];
        if (i) entry += ",";
        // The entry reads host:443:first,[second]. Colons separate its fields, so an IPv6 address
        // needs brackets.
        entry += a.find(':') != std::string::npos ? "[" + a + "]" : a;
      }
      hs.resolve = curl_slist_append(nullptr, entry.c_str());
      curl_easy_setopt(e, CURLOPT_RESOLVE, hs.resolve);
    }

    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // The loop follows redirects itself, because each new host needs its own lookup and may have
    // to lose headers.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals, which would disturb other threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (roots) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
      // A bare pointer; roots lives until send returns and so outlasts the transfer.
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, roots.get());
    }
    // A "User-Agent" among the request's headers replaces this one.
    curl_easy_setopt(e, CURLOPT_USERAGENT, std::string(UserAgent).c_str());

    curl_slist_free_all(hs.headers);
    hs.headers = nullptr;
    bool contentType = false;
    for (const auto& [k, v] : header) {
      std::string line = k + ": " + v;
      if (v.empty()) line = k + ";";  // curl's way of sending an empty value
      hs.headers = curl_slist_append(hs.headers, line.c_str());
      if (strcasecmp(k.c_str(), "Content-Type") == 0) contentType = true;
    }
    // curl would add these on its own; a request carries only what the caller set.
    hs.headers = curl_slist_append(hs.headers, "Expect:");
    if (!contentType) hs.headers = curl_slist_append(hs.headers, "Content-Type:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, hs.headers);

    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (method == "POST" || !payload.empty()) {
        // Given explicitly so that a payload with zero bytes in it is sent whole, and so that an
        // empty POST states length 0.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
        // curl does not copy this buffer, so payload must not change until perform returns.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, payload.c_str());
      }
      // Replaces only the verb; a PUT with a payload is otherwise sent the way a POST is.
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    curl_multi_add_handle(hs.multi, e);
    // Set again because the lookup since reset may have been slow, and that time must not count as
    // silence from the server.
    hop.heard = base::Clock::now();
    bool interrupted = false, stalled = false;
    CURLcode rc = perform(ctx, hs.multi, hop, c.Stall, interrupted, stalled);
    // Comes before the other results: once the context is done, even a finished transfer is
    // reported as cancelled or timed out.
    if (interrupted || ctx.Done()) return ctxError();
    // Without the address: this text ends up on a catalog row, where the address would crowd
    // it out.
    if (stalled)
      return base::Fail(base::Error{"download stalled", base::ErrorKind::DeadlineExceeded});
    // Tested before rc, which is only CURLE_WRITE_ERROR here. The handler's error goes back as it
    // is, without the request's name, so StreamToFile's kTooLarge arrives unchanged.
    if (hop.err) return base::Fail(*hop.err);
    // A write error after stopped is our own doing: the limit was reached, or the status was not
    // 200 and is judged below.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && hop.stopped)) {
      std::string why = errbuf[0] ? errbuf : curl_easy_strerror(rc);
      return fail(why, failureKind(rc));
    }

    int status = hop.head.Status;
    std::string location = HeaderValue(hop.head.Header, "Location");
    if (isRedirect(status) && !location.empty()) {
      auto next = Resolve(url, location);
      if (!next) return fail("failed to parse Location header");
      // requests starts at 1, so a redirect in answer to the tenth request is refused. url moves
      // on first, and the error names the address that was not fetched.
      if (requests >= MaxRequests) {
        url = *next;
        return fail("stopped after 10 redirects");
      }
      // As browsers do: 301, 302 and 303 turn into a GET without a body; 307 and 308 repeat
      // the request as it was.
      if (status != 307 && status != 308 && method != "GET" && method != "HEAD") {
        method = "GET";
        payload.clear();
        std::erase_if(header, [](const auto& kv) {
          return strcasecmp(kv.first.c_str(), "Content-Type") == 0 ||
                 strcasecmp(kv.first.c_str(), "Content-Length") == 0;
        });
      }
      // Credentials stay with the host they were meant for.
      if (Host(*next) != u->Host) {
        // Gone for the rest of the call, even if a later redirect leads back to the first host.
        std::erase_if(header, [](const auto& kv) {
          return strcasecmp(kv.first.c_str(), "Authorization") == 0 ||
                 strcasecmp(kv.first.c_str(), "Cookie") == 0;
        });
      }
      url = *next;
      continue;
    }
    // A redirect status without a Location also ends here, for example as "HTTP 302".
    if (status != 200) return base::Fail("HTTP " + std::to_string(status));
    // For an empty body this is the only start, and it is what makes StreamToFile create its file.
    if (auto st = start(&hop); !st) return base::Fail(st.error());
    return std::move(hop.head);
  }
}

}  // namespace net
