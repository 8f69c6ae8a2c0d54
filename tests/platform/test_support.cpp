/*
 * Gives platform tests UTF-8 path conversion, raw file access, environment access and a
 * temporary-directory fixture. Strings stay UTF-8 at the interface, and the Windows branch
 * converts to wide characters around each system call. SetUp creates the directory and records the
 * working directory; changeVariable records old values, which TearDown puts back before it deletes
 * the tree.
 */
#include "tests/platform/test_support.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace keywright::testsupport {

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path pathOf(const std::string& utf8Path) {
  return fs::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void putFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here. The assertion returns from this function only, so the caller
  // keeps running.
  ASSERT_TRUE(out.good()) << utf8(path);
}

#ifdef _WIN32

namespace {
std::wstring wide(const std::string& text) {
  return pathOf(text).wstring();
}
}  // namespace

std::optional<std::string> variable(const char* name) {
  const std::wstring wideName = wide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // The first call counts the terminator and this one does not: for "abc" size is 4, then the
  // resize trims to 3.
  value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
  return utf8(fs::path(value));
}

void setVariable(const char* name, const std::optional<std::string>& value) {
  // A null value deletes the variable; the temporary wide strings live until the call returns.
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

#else

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void setVariable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

#endif

void temporaryDirectoryTest::SetUp() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const std::string unique = std::to_string(random()) + "-" + std::to_string(counter++);
  root = fs::temp_directory_path() / pathOf("keywright 测试 " + unique);
  fs::create_directories(root);
  savedDirectory = fs::current_path();
}

void temporaryDirectoryTest::TearDown() {
  for (const auto& [name, value] : savedVariables) setVariable(name.c_str(), value);
  std::error_code ignored;
  // Step out of the tree first, since Windows refuses to remove a current directory.
  fs::current_path(savedDirectory, ignored);
  // Permission tests may leave entries without access; give them back first.
  for (auto it = fs::recursive_directory_iterator(root, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // A directory is visited before its contents, so access is restored before the increment
    // descends into it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root, ignored);
}

void temporaryDirectoryTest::changeVariable(const char* name,
                                            const std::optional<std::string>& value) {
  // try_emplace keeps the first saved value: going from "a" to "b" to "c" still restores "a".
  savedVariables.try_emplace(name, variable(name));
  setVariable(name, value);
}

}  // namespace keywright::testsupport
