// Error values of the configuration core.
// Every operation that can fail returns its value together with an error text:
// empty on success, otherwise one message with no prefix and no code. Callers
// (the window, the command line) add their own prefix when they show it.
#pragma once

#include <string>

namespace keywright {

// A text result (a path, a normalised address) or the error that replaced it.
// On failure `value` is empty.
struct [[nodiscard]] textResult {
  std::string value;
  std::string error;
  bool ok() const { return error.empty(); }
};

// The outcome of an operation that yields nothing but success or an error.
struct [[nodiscard]] status {
  std::string error;
  bool ok() const { return error.empty(); }
};

}  // namespace keywright
