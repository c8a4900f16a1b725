// Cancellation contexts: a tree of cancellable scopes with optional deadlines, passed to every
// network operation so that leaving a screen or closing the app stops its work promptly.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"

namespace base {

using Clock = std::chrono::steady_clock;

struct ContextState;

// Context is a cheap handle; copies share the same scope.
class Context {
 public:
  // Background is never cancelled and has no deadline.
  Context();

  // Done reports whether this scope or an ancestor was cancelled or its deadline passed.
  bool Done() const;
  // Err is "context canceled" or "context deadline exceeded" once Done, else an empty optional.
  std::optional<Error> Err() const;
  // Deadline is the earliest deadline of this scope and its ancestors, if any.
  std::optional<Clock::time_point> Deadline() const;
  // WaitFor sleeps up to d, waking early when the context is done. Returns Done().
  bool WaitFor(Clock::duration d) const;
  // OnDone runs fn once when the context is cancelled (at once if it already is done); a passed
  // deadline is seen by Done and WaitFor but fires no callback. The returned handle unregisters
  // it when destroyed.
  std::shared_ptr<void> OnDone(std::function<void()> fn) const;

  // Cancel ends this scope and all its children.
  void Cancel() const;

 private:
  friend Context WithCancel(const Context&);
  friend Context WithDeadline(const Context&, Clock::time_point);
  explicit Context(std::shared_ptr<ContextState> s) : s_(std::move(s)) {}
  std::shared_ptr<ContextState> s_;
};

Context Background();
// WithCancel returns a child that is cancelled with its parent or by its own Cancel.
Context WithCancel(const Context& parent);
Context WithDeadline(const Context& parent, Clock::time_point deadline);
Context WithTimeout(const Context& parent, Clock::duration d);

Error CanceledError();
Error DeadlineError();

}  // namespace base
