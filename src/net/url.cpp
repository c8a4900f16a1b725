/*
 * Wraps curl's URL parser. The helper parse loads text into a curl handle, which Parse reads out
 * part by part and Resolve updates with a reference before writing the address back. Failures come
 * back as error results, which Host turns into an empty string.
 */
#include "net/url.h"

#include <curl/curl.h>

#include <memory>

namespace net {

namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// Accept any scheme and the spaces pages put into links; spaces come back as %20.
constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE;

// curl allocates the string, so it is copied and released with curl_free. An absent part gives "",
// the same as an empty one.
std::string part(CURLU* h, CURLUPart what, unsigned flags = 0) {
  char* s = nullptr;
  if (curl_url_get(h, what, &s, flags) != CURLUE_OK || !s) return "";
  std::string out = s;
  curl_free(s);
  return out;
}

base::Result<Handle> parse(std::string_view raw) {
  Handle h(curl_url(), curl_url_cleanup);
  if (!h) return base::Fail("out of memory");
  std::string s(raw);
  // curl_url_set takes a C string and would stop at the first zero byte, accepting a shortened
  // address.
  if (s.find('\0') != std::string::npos) return base::Fail("invalid url");
  auto rc = curl_url_set(h.get(), CURLUPART_URL, s.c_str(), kFlags);
  if (rc != CURLUE_OK) return base::Fail(std::string("invalid url: ") + curl_url_strerror(rc));
  return h;
}

}  // namespace

base::Result<URL> Parse(std::string_view raw) {
  auto h = parse(raw);
  if (!h) return h.error();
  URL u;
  u.Scheme = part(h->get(), CURLUPART_SCHEME);
  u.Host = part(h->get(), CURLUPART_HOST);
  u.Port = part(h->get(), CURLUPART_PORT);
  u.Path = part(h->get(), CURLUPART_PATH);
  u.Query = part(h->get(), CURLUPART_QUERY);
  u.Fragment = part(h->get(), CURLUPART_FRAGMENT);
  u.Raw = part(h->get(), CURLUPART_URL);
  return u;
}

base::Result<std::string> Resolve(std::string_view base, std::string_view ref) {
  auto h = parse(base);
  if (!h) return h.error();
  if (ref.empty() || ref.front() == '#') {
    // curl would drop the last path segment here; a fragment-only reference keeps it.
    curl_url_set(h->get(), CURLUPART_FRAGMENT, nullptr, 0);
    return part(h->get(), CURLUPART_URL) + std::string(ref);
  }
  std::string r(ref);
  if (r.find('\0') != std::string::npos) return base::Fail("invalid url");
  // Setting a URL on a handle that already holds one resolves it against that one: "c" on the base
  // path "/a/b" gives "/a/c".
  auto rc = curl_url_set(h->get(), CURLUPART_URL, r.c_str(), kFlags);
  if (rc != CURLUE_OK) return base::Fail(std::string("invalid url: ") + curl_url_strerror(rc));
  return part(h->get(), CURLUPART_URL);
}

std::string Host(std::string_view url) {
  auto u = Parse(url);
  return u ? u->Host : "";
}

std::string WithoutFragment(std::string_view url) {
  return std::string(url.substr(0, url.find('#')));
}

}  // namespace net
