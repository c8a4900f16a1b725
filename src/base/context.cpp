#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "base/waitgroup.h"

namespace base {

struct ContextState {
  std::shared_ptr<ContextState> parent;
  std::optional<Clock::time_point> deadline;  // own or inherited, whichever is earlier

  std::mutex mu;
  std::condition_variable cv;
  bool canceled = false;
  bool running = false;  // cancel is running the callbacks, on runner's thread
  std::thread::id runner;
  std::list<std::function<void()>> callbacks;
  std::shared_ptr<void> parentReg;  // keeps our registration with the parent alive

  void cancel() {
    std::list<std::function<void()>> cbs;
    {
      std::lock_guard lk(mu);
      if (canceled) return;
      canceled = true;
      running = true;
      runner = std::this_thread::get_id();
      cbs.swap(callbacks);
    }
    cv.notify_all();
    for (auto& f : cbs) f();
    {
      std::lock_guard lk(mu);
      running = false;
    }
    cv.notify_all();
  }

  bool canceledUp() {
    for (ContextState* s = this; s; s = s->parent.get()) {
      std::lock_guard lk(s->mu);
      if (s->canceled) return true;
    }
    return false;
  }
};

namespace {

// Registration handle: removing the callback when destroyed.
struct Reg {
  std::weak_ptr<ContextState> st;
  std::list<std::function<void()>>::iterator it;
  // Unregistering waits for a callback that another thread is running right now, so that its
  // owner may free what the callback touches as soon as the handle is gone.
  ~Reg() {
    if (auto s = st.lock()) {
      std::unique_lock lk(s->mu);
      if (!s->canceled) {
        s->callbacks.erase(it);
        return;
      }
      if (s->runner != std::this_thread::get_id()) s->cv.wait(lk, [&] { return !s->running; });
    }
  }
};

}  // namespace

Error CanceledError() { return Error{"context canceled", ErrorKind::Canceled}; }
Error DeadlineError() { return Error{"context deadline exceeded", ErrorKind::DeadlineExceeded}; }

Context::Context() = default;

Context Background() { return Context(); }

bool Context::Done() const { return Err().has_value(); }

std::optional<Error> Context::Err() const {
  if (!s_) return std::nullopt;
  if (s_->canceledUp()) return CanceledError();
  if (s_->deadline && Clock::now() >= *s_->deadline) return DeadlineError();
  return std::nullopt;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!s_) return std::nullopt;
  return s_->deadline;
}

void Context::Cancel() const {
  if (s_) s_->cancel();
}

std::shared_ptr<void> Context::OnDone(std::function<void()> fn) const {
  if (!s_) return nullptr;
  if (Done()) {
    fn();
    return nullptr;
  }
  std::unique_lock lk(s_->mu);
  if (s_->canceled) {
    lk.unlock();
    fn();
    return nullptr;
  }
  auto r = std::make_shared<Reg>();
  r->st = s_;
  r->it = s_->callbacks.insert(s_->callbacks.end(), std::move(fn));
  return r;
}

bool Context::WaitFor(Clock::duration d) const {
  auto until = Clock::now() + d;
  if (!s_) {
    // Nothing can wake a background context early.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lk(m);
    cv.wait_until(lk, until, [] { return false; });
    return false;
  }
  if (s_->deadline) until = std::min(until, *s_->deadline);
  // Cancellation anywhere up the tree reaches this state's cv through the child registration.
  std::unique_lock lk(s_->mu);
  s_->cv.wait_until(lk, until, [&] { return s_->canceled; });
  lk.unlock();
  return Done();
}

Context WithCancel(const Context& parent) {
  auto s = std::make_shared<ContextState>();
  s->parent = parent.s_;
  if (parent.s_) {
    s->deadline = parent.s_->deadline;
    std::weak_ptr<ContextState> w = s;
    s->parentReg = parent.OnDone([w] {
      if (auto c = w.lock()) c->cancel();
    });
  }
  return Context(std::move(s));
}

Context WithDeadline(const Context& parent, Clock::time_point deadline) {
  Context c = WithCancel(parent);
  if (!c.s_->deadline || deadline < *c.s_->deadline) c.s_->deadline = deadline;
  return c;
}

Context WithTimeout(const Context& parent, Clock::duration d) {
  return WithDeadline(parent, Clock::now() + d);
}

void WaitGroup::Add(int n) {
  std::lock_guard lk(mu_);
  n_ += n;
  if (n_ <= 0) cv_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() {
  std::unique_lock lk(mu_);
  cv_.wait(lk, [&] { return n_ <= 0; });
}

}  // namespace base
