/*
 * Gives each test a scratch directory and undoes its changes afterwards: SetUp records the
 * starting state, TearDown restores it and deletes the tree.
 */
#include "tests/support/fixtures.h"

#include <system_error>

namespace keywright::testkit {

void temporaryDirectoryTest::SetUp() {
  root = fsPath(makeScratch("dir"));
  savedDirectory = fs::current_path();
}

void temporaryDirectoryTest::TearDown() {
  for (const auto& [name, value] : savedVariables) setVariable(name, value);
  std::error_code ignored;
  // The working directory is left before removal, since Windows refuses to delete a directory in
  // use.
  fs::current_path(savedDirectory, ignored);
  removeScratch(root);
}

void temporaryDirectoryTest::changeVariable(const char* name,
                                            const std::optional<std::string>& value) {
  // try_emplace keeps the first saved value, so changing a variable twice still restores the
  // original.
  savedVariables.try_emplace(name, variable(name));
  setVariable(name, value);
}

void TempHome::SetUp() {
  root = makeScratch("home");
  home = utf8(fsPath(root) / fsPath("用户张三") / ".codex");
  configPath = utf8(fsPath(home) / "config.toml");
}

void TempHome::TearDown() {
  removeScratch(root);
}

std::string TempHome::at(std::string_view relative) const {
  return utf8(fsPath(root) / fsPath(relative));
}

}  // namespace keywright::testkit
