// The one result type of the program, from the platform layer up.
//
// A `result<T>` holds either a value of T or the error that replaced it:
// `ok()` is true exactly when `error` is empty. On failure `value` is T's empty
// value and must not be used; callers check `ok()` first. The error is one
// message with no prefix and no code; the window and the command line add their
// own prefix when they show it. Beside the message an error carries its kind,
// which is what callers branch on (never the text), and, for a failed file
// operation, the parts its message was made of. `result<>` carries only success
// or an error.
//
// Producing one:
//   if (!read.ok()) return fail(read);          // passes the whole error on, kind and all
//   return fail(errorKind::noBackup, text);     // an error a caller may branch on
//   return fail(text);                          // a plain error
//   return path;                                // a value is success
//   return {};                                  // result<>: success
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace keywright {

// What went wrong, as far as some caller decides by it.
enum class errorKind {
  plain,            // nothing a caller tells apart: only shown
  fileOperation,    // a file operation failed; `file` holds its parts
  nameTaken,        // a new file could not be made only because its name was taken
  lockBusy,         // another holder kept a lock for all the time waited
  emptyKey,         // the key typed is empty (or white space only)
  badScheme,        // an address that is not http:// or https://
  badAddress,       // an address with a scheme that Codex still cannot send a request to
  secretInAddress,  // an address carrying a user name or password, which Codex never uses
  noBackup,         // there is no backup to list or restore
  refused,          // the update would leave a file Codex refuses: nothing is written
};

// The parts of a file-operation error "<op> <path>: <message>". `code` is the
// system's error code (errno on POSIX, a Win32 error code on Windows), or 0
// when the failure is the program's own finding (a device where a file was
// expected) and the message says so.
struct fileOperation {
  std::string op;  // "open", "read", "write", "close", "mkdir", "rename", "chmod", "chown", "lock"
  std::string path;
  int code = 0;
};

// The error that stands in for a value. Its text is never empty. `file` is
// filled for fileOperation, nameTaken and lockBusy, empty otherwise.
struct failure {
  std::string error;
  errorKind kind = errorKind::plain;
  fileOperation file;
};

inline failure fail(std::string error) {
  return {std::move(error), errorKind::plain, {}};
}

inline failure fail(errorKind kind, std::string error) {
  return {std::move(error), kind, {}};
}

// A file-operation error: the message "<op> <path>: <message>" with its parts.
inline failure fileFailure(std::string_view op, const std::string& path, int code,
                           std::string_view message, errorKind kind = errorKind::fileOperation) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += message;
  return {std::move(text), kind, {std::string(op), path, code}};
}

template <typename T = void>
struct [[nodiscard]] result {
  T value{};
  std::string error;
  errorKind kind = errorKind::plain;
  fileOperation file;

  result() = default;
  result(T v) : value(std::move(v)) {}
  result(failure f) : error(std::move(f.error)), kind(f.kind), file(std::move(f.file)) {}
  bool ok() const { return error.empty(); }
};

template <>
struct [[nodiscard]] result<void> {
  std::string error;
  errorKind kind = errorKind::plain;
  fileOperation file;

  result() = default;
  result(failure f) : error(std::move(f.error)), kind(f.kind), file(std::move(f.file)) {}
  bool ok() const { return error.empty(); }
};

// The error of a failed result, passed on whole to a result of another type.
template <typename T>
failure fail(const result<T>& failed) {
  return {failed.error, failed.kind, failed.file};
}
template <typename T>
failure fail(result<T>&& failed) {
  return {std::move(failed.error), failed.kind, std::move(failed.file)};
}

}  // namespace keywright
