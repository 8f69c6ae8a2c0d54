// Environment helpers of the tests: reading and changing variables the way the
// code under test sees them, and the platform's separators and error codes.
#pragma once

#include <optional>
#include <string>

namespace keywright::testkit {

#ifdef _WIN32
inline constexpr char pathListSeparator = ';';
#else
inline constexpr char pathListSeparator = ':';
#endif

// Picks the error code this platform reports: errno on POSIX, Win32 on Windows.
constexpr int byPlatform([[maybe_unused]] int posix, [[maybe_unused]] int windows) {
#ifdef _WIN32
  return windows;
#else
  return posix;
#endif
}

// UTF-8 values; nullopt is an unset variable. On Windows a change reaches both
// the process environment (what child processes get) and the C runtime's copy.
std::optional<std::string> variable(const std::string& name);
void setVariable(const std::string& name, const std::optional<std::string>& value);

// Sets (or, given nullopt, removes) a variable until the end of the scope.
struct scopedEnv {
  scopedEnv(std::string variableName, const std::optional<std::string>& value);
  ~scopedEnv();
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;
  std::string name;
  std::optional<std::string> previous;
};

}  // namespace keywright::testkit
