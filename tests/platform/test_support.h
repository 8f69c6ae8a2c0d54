// Shared pieces of the platform tests: a fixture with a fresh temporary directory
// whose name holds Chinese characters and a space (so every file test also runs
// through non-ASCII paths), UTF-8 path conversion, and environment changes that
// are undone after each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace keywright::testsupport {

namespace fs = std::filesystem;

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

std::string utf8(const fs::path& path);
fs::path pathOf(const std::string& utf8Path);

// Whole-file helpers that do not go through the code under test.
std::string fileBytes(const fs::path& path);
void putFile(const fs::path& path, const std::string& bytes);

std::optional<std::string> variable(const char* name);
void setVariable(const char* name, const std::optional<std::string>& value);

class temporaryDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets an environment variable (or removes it, given nullopt) for this test only.
  void changeVariable(const char* name, const std::optional<std::string>& value);
  // UTF-8 path of `name` inside the temporary directory.
  std::string at(const std::string& name) const { return utf8(root / pathOf(name)); }

  fs::path root;

 private:
  std::map<std::string, std::optional<std::string>> savedVariables;
  fs::path savedDirectory;
};

}  // namespace keywright::testsupport
