/*
 * Classifies failed requests by error kind and shortens their messages.
 */
#include "net/net.h"

namespace net {

bool Answered(const base::Error& e) {
  return !e.Is(base::ErrorKind::Unreachable) && !e.Is(base::ErrorKind::DeadlineExceeded) &&
         !e.Is(base::ErrorKind::Canceled);
}

std::string Outcome(const base::Error& e) {
  if (e.Is(base::ErrorKind::DeadlineExceeded)) return "timed out";
  std::string_view m = e.msg;
  // In `Get "u": no host` the space-quote comes before the quote-colon, so "no host" remains.
  if (size_t q = m.find("\": "); q != std::string_view::npos && m.find(" \"") < q)
    m.remove_prefix(q + 3);
  return std::string(m);
}

}  // namespace net
