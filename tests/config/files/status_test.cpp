/*
 * Checks the one-line status summary and the test for a running Codex against real directories and
 * a controlled PATH. The fixture supplies a programs directory, which stays empty when no
 * task-list command should be found and otherwise holds a fake one. Environment variables tell the
 * fake what to print, which code to exit with and where to log its arguments. They are set through
 * scoped objects, so each test or row has to keep those objects alive until its call has returned.
 */
#include "config/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "config/backup.h"
#include "config/path.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/tools/fake_tasklist.h"

namespace keywright {
namespace {

using testkit::writeBytes;

#ifdef _WIN32
// PATH entries are divided by a semicolon on Windows, where a colon already follows the drive
// letter.
constexpr char pathListSeparator = ';';
#else
constexpr char pathListSeparator = ':';
#endif

// A Codex home plus a directory of programs that the test puts on PATH: empty
// (no task-list command at all) or holding the fake one.
class Status : public testkit::TempHome {
 public:
  // The base class has to run first, because at() builds its path from the root made there. The
  // non-ASCII name with a space also tests that the command is found and started from such a path.
  void SetUp() override {
    TempHome::SetUp();
    programs = at("程序 bin");
    testkit::makeDirs(programs);
  }
  std::string programs;
};

// With no task-list command to be found, the last part of the summary must always read as not
// running, so the rows differ only in the config and backup parts.
TEST_F(Status, SummaryWithoutATaskList) {
  struct summaryCase {
    const char* name;
    std::function<void(const Status&)> setUp;
    const char* expected;
  };
  const summaryCase cases[] = {
      {"home does not exist", [](const Status&) {}, "未发现配置文件    暂无备份    Codex 未运行"},
      {"config without backup directory",
       [](const Status& t) {
         testkit::makeDirs(t.home);
         writeBytes(t.configPath, "a = 1\n");
       },
       "已发现配置文件    暂无备份    Codex 未运行"},
      {"empty config counts as found",
       [](const Status& t) {
         testkit::makeDirs(t.home);
         writeBytes(t.configPath, "");
       },
       "已发现配置文件    暂无备份    Codex 未运行"},
      {"directory named config.toml counts as found",
       [](const Status& t) { testkit::makeDirs(t.configPath); },
       "已发现配置文件    暂无备份    Codex 未运行"},
      {"empty backup directory", [](const Status& t) { testkit::makeDirs(backupDirFor(t.home)); },
       "未发现配置文件    暂无备份    Codex 未运行"},
      {"several backups: only the newest file name",
       [](const Status& t) {
         const std::string dir = backupDirFor(t.home);
         testkit::makeDirs(dir);
         writeBytes(t.configPath, "a = 1\n");
         writeBytes(joinPath(dir, "config.toml.20250307-090504.bak"), "2");
         // Written after the newer-stamped file, so picking the backup written last would give
         // 090503 and fail the row.
         writeBytes(joinPath(dir, "config.toml.20250307-090503.bak"), "1");
         // Has the latest stamp of the three but is a copy kept by a restore, not a .bak file. The
         // summary is expected to pass over it and name 090504.
         writeBytes(joinPath(dir, "config.toml.20250307-090505.pre-restore"), "0");
       },
       "已发现配置文件    已有备份：config.toml.20250307-090504.bak    Codex 未运行"},
      {"config.toml.bak is the newest",
       [](const Status& t) {
         const std::string dir = backupDirFor(t.home);
         testkit::makeDirs(dir);
         writeBytes(joinPath(dir, "config.toml.20250307-090504.bak"), "2");
         // A name without a time stamp is expected to win over a stamped one. This row has no
         // config.toml either, so a backup must be reported even when the config is missing.
         writeBytes(joinPath(dir, "config.toml.bak"), "1");
       },
       "未发现配置文件    已有备份：config.toml.bak    Codex 未运行"},
  };
  // Set once, before the rows rebuild the fixture. The rows need no more from this value than that
  // it leads to no task-list command.
  testkit::scopedEnv path("PATH", programs);
  for (const summaryCase& row : cases) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    row.setUp(*this);
    EXPECT_EQ(summaryFor(home), row.expected);
  }
}

// Feeds chosen output and exit codes to the running test. The rows settle that the match is
// case-sensitive and finds the name inside other text, that both outputs count, and that a
// non-zero exit means not running whatever was printed.
TEST_F(Status, RunningTestReadsTheTaskListOutput) {
  testtools::plantFakeTasklist(testkit::fsPath(programs));
  struct runCase {
    const char* name;
    // In these three fields no value means that the variable is removed, so the fake is not told
    // anything about that output or code.
    std::optional<std::string> out;
    std::optional<std::string> err;
    std::optional<std::string> exitCode;
    bool expected;
  };
  const runCase cases[] = {
      {"listed",
       "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
       "========================= ======== ================ =========== ============\r\n"
       "Codex.exe                     4242 Console                    1     81,232 K\r\n",
       std::nullopt, std::nullopt, true},
      {"not listed", "INFO: No tasks are running which match the specified criteria.\r\n",
       std::nullopt, std::nullopt, false},
      {"no output at all", std::nullopt, std::nullopt, std::nullopt, false},
      {"name inside other text", "xxCodex.exeyy", std::nullopt, std::nullopt, true},
      {"other letter case", "codex.exe 4242\r\nCODEX.EXE 4243\r\n", std::nullopt, std::nullopt,
       false},
      {"name cut short", "Codex.ex", std::nullopt, std::nullopt, false},
      {"non-zero exit with the name", "Codex.exe 4242\r\n", std::nullopt, "1", false},
      {"negative exit with the name", "Codex.exe", "Codex.exe", "-1", false},
      {"name only on the error output", std::nullopt, "Codex.exe", "0", true},
      {"name written half to each output", "Codex", ".exe", std::nullopt, true},
  };
  // The second entry names a directory that does not exist, so the lookup also has to cope with a
  // dead PATH entry.
  testkit::scopedEnv path(
      "PATH", programs + pathListSeparator + testkit::utf8(testkit::fsPath(programs) / "missing"));
  for (const runCase& row : cases) {
    SCOPED_TRACE(row.name);
    // These objects end with each pass of the loop and put the old values back, so no row sees the
    // output set for the one before.
    testkit::scopedEnv out("KEYWRIGHT_FAKE_STDOUT", row.out);
    testkit::scopedEnv err("KEYWRIGHT_FAKE_STDERR", row.err);
    testkit::scopedEnv code("KEYWRIGHT_FAKE_EXIT", row.exitCode);
    EXPECT_EQ(isCodexRunning(), row.expected);
  }
}

TEST_F(Status, TaskListGetsTheFilterAsTwoArguments) {
  testtools::plantFakeTasklist(testkit::fsPath(programs));
  const std::string log = at("args.log");
  testkit::scopedEnv path("PATH", programs);
  testkit::scopedEnv argsLog("KEYWRIGHT_FAKE_ARGS_LOG", log);
  // Removed explicitly, so values already present in the environment of the test run cannot change
  // what the fake does.
  testkit::scopedEnv out("KEYWRIGHT_FAKE_STDOUT", std::nullopt);
  testkit::scopedEnv err("KEYWRIGHT_FAKE_STDERR", std::nullopt);
  testkit::scopedEnv code("KEYWRIGHT_FAKE_EXIT", std::nullopt);
  EXPECT_FALSE(isCodexRunning());
  // The log has one argument per line. The filter contains spaces and must arrive whole; if it
  // were split at them, the log would show IMAGENAME, eq and Codex.exe on lines of their own.
  EXPECT_EQ(testkit::readBytes(log), "/FI\nIMAGENAME eq Codex.exe\n");
}

// Joins the two halves: the config and backup parts come from the disk and the last part from the
// fake's output, which also brings in the advice to restart.
TEST_F(Status, SummaryWithCodexRunning) {
  testtools::plantFakeTasklist(testkit::fsPath(programs));
  testkit::makeDirs(backupDirFor(home));
  writeBytes(configPath, "a = 1\n");
  writeBytes(joinPath(backupDirFor(home), "config.toml.20250307-090503.bak"), "1");
  testkit::scopedEnv path("PATH", programs);
  testkit::scopedEnv out("KEYWRIGHT_FAKE_STDOUT", "Codex.exe  4242 Console  1  81,232 K\r\n");
  testkit::scopedEnv err("KEYWRIGHT_FAKE_STDERR", std::nullopt);
  testkit::scopedEnv code("KEYWRIGHT_FAKE_EXIT", std::nullopt);
  EXPECT_EQ(summaryFor(home),
            "已发现配置文件    已有备份：config.toml.20250307-090503.bak    "
            "Codex 正在运行，配置后建议重启");
}

}  // namespace
}  // namespace keywright
