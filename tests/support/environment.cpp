/*
 * Reads and changes environment variables, through the wide Win32 calls on Windows and the C
 * library elsewhere. scopedEnv builds on the two functions: it saves the old state, sets the new
 * one and puts the old one back when destroyed.
 */
#include "tests/support/environment.h"

#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace keywright::testkit {

#ifdef _WIN32

std::optional<std::string> variable(const std::string& name) {
  const std::wstring wideName = fsPath(name).wstring();
  // The size includes the terminator, the second call's result does not: "abc" gives 4, then 3.
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
  return utf8(fs::path(value));
}

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  const std::wstring wideName = fsPath(name).wstring();
  const std::wstring wideValue = value ? fsPath(*value).wstring() : std::wstring();
  SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
  _wputenv((wideName + L"=" + wideValue).c_str());
}

#else

std::optional<std::string> variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setVariable(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

#endif

// `previous` is read through the member `name`, which is declared first and so already filled; the
// parameter has been moved from.
scopedEnv::scopedEnv(std::string variableName, const std::optional<std::string>& value)
    : name(std::move(variableName)), previous(variable(name)) {
  setVariable(name, value);
}

scopedEnv::~scopedEnv() {
  setVariable(name, previous);
}

}  // namespace keywright::testkit
