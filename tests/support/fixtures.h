// Test fixtures over a scratch directory, removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace keywright::testkit {

// A fresh directory per test. Environment variables changed through
// changeVariable and the working directory are restored afterwards.
class temporaryDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets an environment variable (or removes it, given nullopt) for this test only.
  void changeVariable(const char* name, const std::optional<std::string>& value);
  // UTF-8 path of `name` ('/'-separated) inside the temporary directory.
  std::string at(std::string_view name) const { return utf8(root / fsPath(name)); }

  fs::path root;

 private:
  std::map<std::string, std::optional<std::string>> savedVariables;
  fs::path savedDirectory;
};

// A fresh directory tree per test: root/用户张三/.codex is the Codex home, not
// created up front. Paths are UTF-8 texts, as the configuration core takes them.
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

}  // namespace keywright::testkit
