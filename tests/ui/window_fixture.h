// The fixture of the window tests: a fresh headless window system, empty UI
// handles, a Codex home in a temporary directory (CODEX_HOME) and a search path
// holding only the fake task-list program, which logs its arguments so a test
// can count how often the process test ran.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "ui/headless.h"

namespace keywright::uitest {

namespace fs = std::filesystem;

class windowTest : public testkit::temporaryDirectoryTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // The next runs of the task-list program report Codex as running (or not).
  void codexRunning(bool running);
  // How often the task-list program has run so far.
  int tasklistRuns() const;
  // Runs the process entry up to its message loop, which ends at once (the
  // script has no messages), then forgets everything recorded so far.
  void startWindow();
  // Forgets what the headless system recorded (the windows stay).
  void forgetRecords();
  // Whether the status field's text was set since the last forgetRecords().
  bool summaryRefreshed() const;

  headless::world& system() { return headless::state(); }

  std::string home;  // the Codex home (CODEX_HOME); not created
  fs::path argsLog;
};

}  // namespace keywright::uitest
