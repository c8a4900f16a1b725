#include "qtfb/queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qtfb {

Notifier::Notifier(bool counting) {
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | (counting ? EFD_SEMAPHORE : 0));
  if (fd_ < 0) {
    // Without it no queue can be waited on; this happens only when descriptors run out.
    std::perror("eventfd");
    std::abort();
  }
}

Notifier::~Notifier() { ::close(fd_); }

void Notifier::Post() {
  uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Notifier::Take() {
  uint64_t v = 0;
  while (::read(fd_, &v, sizeof v) < 0 && errno == EINTR) {
  }
}

}  // namespace qtfb
