// The one result type of the program, from the platform layer up.
//
// A `result<T>` holds either a value of T or the error text that replaced it:
// `ok()` is true exactly when `error` is empty. On failure `value` is T's empty
// value and must not be used; callers check `ok()` first. The error is one
// message with no prefix and no code; the window and the command line add their
// own prefix when they show it. `result<>` carries only success or an error.
//
// Producing one:
//   if (!read.ok()) return fail(read.error);   // any result<T> accepts a failure
//   return path;                               // a value is success
//   return {};                                 // result<>: success
#pragma once

#include <string>
#include <utility>

namespace keywright {

// The error that stands in for a value. Its text is never empty.
struct failure {
  std::string error;
};

inline failure fail(std::string error) {
  return {std::move(error)};
}

template <typename T = void>
struct [[nodiscard]] result {
  T value{};
  std::string error;

  result() = default;
  result(T v) : value(std::move(v)) {}
  result(failure f) : error(std::move(f.error)) {}
  bool ok() const { return error.empty(); }
};

template <>
struct [[nodiscard]] result<void> {
  std::string error;

  result() = default;
  result(failure f) : error(std::move(f.error)) {}
  bool ok() const { return error.empty(); }
};

}  // namespace keywright
