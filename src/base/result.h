// Package base is the platform layer: errors as values, cancellation, wait groups, time values
// that keep their zone offset, UTF-8 and Unicode helpers, atomic file writes and digests.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

// What kind of failure an error is, where callers need to tell them apart.
// Unreachable: no server answered (no route, no name, refused, a broken connection).
enum class ErrorKind { Other, Canceled, DeadlineExceeded, NotFound, Unreachable };

// Error is a failure with a short lower-case message. Wrapping keeps the inner text and kind.
struct Error {
  std::string msg;
  ErrorKind kind = ErrorKind::Other;

  const std::string& Message() const { return msg; }
  bool Is(ErrorKind k) const { return kind == k; }
};

inline Error Errorf(std::string msg, ErrorKind kind = ErrorKind::Other) {
  return Error{std::move(msg), kind};
}

// Wrap prefixes context: Wrap(e, "page 8") reads "page 8: HTTP 404".
inline Error Wrap(const Error& e, const std::string& prefix) {
  return Error{prefix + ": " + e.msg, e.kind};
}

struct Unexpected {
  Error err;
};
inline Unexpected Fail(Error e) { return Unexpected{std::move(e)}; }
inline Unexpected Fail(std::string msg) { return Unexpected{Error{std::move(msg)}}; }

// Result<T> holds a value or an Error, shaped like std::expected<T, Error>.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
  Result(Unexpected u) : v_(std::in_place_index<1>, std::move(u.err)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & {
    assert(has_value());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(v_));
  }
  T value_or(T dflt) const& { return has_value() ? std::get<0>(v_) : std::move(dflt); }
  const Error& error() const {
    assert(!has_value());
    return std::get<1>(v_);
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<T, Error> v_;
};

// Result<void> is success or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Unexpected u) : err_(std::move(u.err)) {}
  Result(Error e) : err_(std::move(e)) {}

  bool has_value() const { return !err_.has_value(); }
  explicit operator bool() const { return has_value(); }
  const Error& error() const {
    assert(err_.has_value());
    return *err_;
  }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status Ok() { return Status(); }

}  // namespace base
