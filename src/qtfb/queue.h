// Queues between the receive task and the event loop. Each exposes a file descriptor that polls
// readable while something is waiting, so one poll() can wait on several queues at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace qtfb {

// Notifier wraps an eventfd used as a counting semaphore: readable while its count is positive.
class Notifier {
 public:
  explicit Notifier(bool counting);
  ~Notifier();
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  void Post();
  void Take();
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Queue is a bounded queue whose producer never blocks: Offer drops what does not fit.
template <typename T>
class Queue {
 public:
  explicit Queue(size_t cap) : cap_(cap), n_(true) {}

  // Offer adds v unless the queue is full; false means v was dropped.
  bool Offer(T v) {
    std::lock_guard lk(mu_);
    if (items_.size() >= cap_) return false;
    items_.push_back(std::move(v));
    n_.Post();
    return true;
  }
  // Take removes the oldest item, or returns nothing when the queue is empty.
  std::optional<T> Take() {
    std::lock_guard lk(mu_);
    if (items_.empty()) return std::nullopt;
    T v = std::move(items_.front());
    items_.pop_front();
    n_.Take();
    return v;
  }
  size_t Cap() const { return cap_; }
  int Fd() const { return n_.Fd(); }

 private:
  size_t cap_;
  std::mutex mu_;
  std::deque<T> items_;
  Notifier n_;
};

// Signal is a queue without capacity that is only ever closed: once closed, its descriptor stays
// readable and Closed reports true. Closing twice does nothing.
class Signal {
 public:
  Signal() : n_(false) {}
  void Close() {
    if (!closed_.exchange(true)) n_.Post();
  }
  bool Closed() const { return closed_.load(); }
  int Fd() const { return n_.Fd(); }

 private:
  std::atomic<bool> closed_{false};
  Notifier n_;
};

}  // namespace qtfb
