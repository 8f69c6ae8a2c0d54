// Shared helpers of the file tests: a unique temporary Codex home (with a
// Chinese path element, so the Windows run goes through UTF-16 paths), byte
// level file access that does not go through the code under test, a snapshot
// of everything below a directory, scoped environment variables, and (POSIX)
// running a piece of a test in a child with fewer rights or a file-size limit.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace keywright::testing {

std::filesystem::path fsPath(const std::string& utf8);
std::string utf8(const std::filesystem::path& path);

// Test-side file access; a failure to write fails the test.
std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, std::string_view data);
void makeDir(const std::string& path);
bool isDirectory(const std::string& path);

// Everything below `root`: relative path ('/'-separated) -> file bytes (in
// shortForm), or dirMark for a directory.
inline constexpr std::string_view dirMark = "<dir>";
using tree = std::map<std::string, std::string>;
// Contents up to 256 bytes as they are, longer ones as their size and a hash.
std::string shortForm(std::string content);
tree snapshot(const std::string& root);
// Adds what taking the Codex home's lock leaves to a snapshot: the backup
// directory and the empty lock file in it. `homeRel` is the home's key prefix
// ("" when the snapshot was taken of the home itself).
void addLockFile(tree& t, const std::string& homeRel);

// Sets (or, given nullopt, removes) an environment variable for the scope.
struct scopedEnv {
  scopedEnv(const char* name, std::optional<std::string> value);
  ~scopedEnv();
  scopedEnv(const scopedEnv&) = delete;
  scopedEnv& operator=(const scopedEnv&) = delete;
  std::string name;
  std::optional<std::string> previous;
};

// A fresh directory tree per test: root/用户张三/.codex is the Codex home,
// not created up front.
class TempHome : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;
  // `relative` uses '/' and is taken below root.
  std::string at(std::string_view relative) const;
  std::string root;
  std::string home;
  std::string configPath;
};

#ifndef _WIN32
struct childRights {
  bool dropToNobody = false;  // only when running as root; chowns `giveToNobody` first
  std::vector<std::string> giveToNobody;
  long long fileSizeLimit = -1;  // bytes; writes beyond it fail (EFBIG) instead of signalling
};
// Runs `body` in a forked child with those rights and returns the text it
// returned, or a text beginning with "child:" if the child did not finish.
std::string inChild(const childRights& rights, const std::function<std::string()>& body);
#endif

}  // namespace keywright::testing
