/*
 * Checks the one-line summary of config file, backups and running Codex, and the running check by
 * itself, against real folders and processes. A test fills the fixture's home and its folder of
 * programs, points PATH at the programs and then asks, so that a planted fake tasklist, steered by
 * environment variables, can answer. Where rows need different disk states, the fixture is rebuilt
 * or the rights are changed for each. The last test, left out on Windows, starts real processes
 * named codex that differ in their environment.
 */
#include "config/store/status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "config/catalogue/messages.h"
#include "config/store/backup.h"
#include "config/store/path.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/tools/fake_tasklist.h"

namespace keywright {
namespace {

using testkit::writeBytes;

#ifdef _WIN32
constexpr char pathListSeparator = ';';
#else
constexpr char pathListSeparator = ':';
#endif

// A Codex home plus a directory of programs that the test puts on PATH: empty
// (no task-list command at all) or holding the fake one.
class Status : public testkit::TempHome {
 public:
  // Also called by hand from the tables below, so it must give a fresh state each time it follows
  // a TearDown. The folder name has a space and non-ASCII letters, so lookups through PATH have to
  // cope with both.
  void SetUp() override {
    TempHome::SetUp();
    programs = at("程序 bin");
    testkit::makeDirs(programs);
  }
  std::string programs;
};

TEST_F(Status, SummaryWithoutATaskList) {
  struct summaryCase {
    const char* name;
    // Gets the fixture when the row runs, after the row's SetUp; the paths are read then, not when
    // the table is built.
    std::function<void(const Status&)> setUp;
    std::string expected;  // "{home}" stands for the Codex home
  };
  const summaryCase cases[] = {
      {"home does not exist: named", [](const Status&) {},
       "未发现配置文件（Codex 目录不存在：{home}）    暂无备份    Codex 未运行"},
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
      {"a directory named config.toml is named: the apply cannot use it",
       [](const Status& t) { testkit::makeDirs(t.configPath); },
       "config.toml 是一个文件夹，不是配置文件    暂无备份    Codex 未运行"},
      {"empty backup directory", [](const Status& t) { testkit::makeDirs(backupDirFor(t.home)); },
       "未发现配置文件    暂无备份    Codex 未运行"},
      {"several backups: only the newest file name",
       [](const Status& t) {
         const std::string dir = backupDirFor(t.home);
         testkit::makeDirs(dir);
         writeBytes(t.configPath, "a = 1\n");
         // The newer backup is written first, so the order of writing cannot be what picks it:
         // 090504 beats 090503 by name. The .pre-restore file has the latest time, 090505, and
         // still does not count as a backup.
         writeBytes(joinPath(dir, "config.toml.20250307-090504.bak"), "2");
         writeBytes(joinPath(dir, "config.toml.20250307-090503.bak"), "1");
         writeBytes(joinPath(dir, "config.toml.20250307-090505.pre-restore"), "0");
       },
       "已发现配置文件    已有备份：config.toml.20250307-090504.bak    Codex 未运行"},
      {"config.toml.bak is the newest",
       [](const Status& t) {
         const std::string dir = backupDirFor(t.home);
         testkit::makeDirs(dir);
         writeBytes(joinPath(dir, "config.toml.20250307-090504.bak"), "2");
         writeBytes(joinPath(dir, "config.toml.bak"), "1");
       },
       "未发现配置文件    已有备份：config.toml.bak    Codex 未运行"},
  };
  // Set once, though the rows rebuild the folder: empty or gone, it offers no task-list command,
  // and that reads as not running.
  testkit::scopedEnv path("PATH", programs);
  for (const summaryCase& row : cases) {
    SCOPED_TRACE(row.name);
    // GoogleTest makes one fixture for the whole test, so each row clears and remakes it. The
    // framework's own SetUp before the loop and TearDown after it keep the calls in pairs.
    TearDown();
    SetUp();
    row.setUp(*this);
    std::string expected = row.expected;
    // The 6 is the length of "{home}". The line shows the cleaned path, so the expected text does
    // too; rows without the mark stay as they are.
    if (const std::size_t at = expected.find("{home}"); at != std::string::npos) {
      expected.replace(at, 6, cleanPath(home));
    }
    EXPECT_EQ(summaryFor(home), expected);
  }
}

// The answer is yes when the command exits with 0 and its output holds "Codex.exe" in any letter
// case, even inside other text. Standard and error output count together: "Codex" on the first and
// ".exe" on the second make a match. With an exit code of 1 or -1 the answer is no, although the
// name was printed.
TEST_F(Status, RunningTestReadsTheTaskListOutput) {
  testtools::plantFakeTasklist(testkit::fsPath(programs));
  struct runCase {
    const char* name;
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
      // Windows finds image names in any letter case; the npm package's program
      // is codex.exe, and it reads the configuration as the desktop app does.
      {"other letter case", "codex.exe 4242\r\nCODEX.EXE 4243\r\n", std::nullopt, std::nullopt,
       true},
      {"name cut short", "Codex.ex", std::nullopt, std::nullopt, false},
      {"non-zero exit with the name", "Codex.exe 4242\r\n", std::nullopt, "1", false},
      {"negative exit with the name", "Codex.exe", "Codex.exe", "-1", false},
      {"name only on the error output", std::nullopt, "Codex.exe", "0", true},
      {"name written half to each output", "Codex", ".exe", std::nullopt, true},
  };
  // A folder that was not made follows the real one, so such an entry in PATH must not upset the
  // search.
  testkit::scopedEnv path(
      "PATH", programs + pathListSeparator + testkit::utf8(testkit::fsPath(programs) / "missing"));
  for (const runCase& row : cases) {
    SCOPED_TRACE(row.name);
    testkit::scopedEnv out("KEYWRIGHT_FAKE_STDOUT", row.out);
    testkit::scopedEnv err("KEYWRIGHT_FAKE_STDERR", row.err);
    testkit::scopedEnv code("KEYWRIGHT_FAKE_EXIT", row.exitCode);
    EXPECT_EQ(isCodexRunning(home), row.expected);
  }
}

// The filter has spaces inside but must reach the command whole. Split at the spaces, the log
// would have four lines instead of two.
TEST_F(Status, TaskListGetsTheFilterAsTwoArguments) {
  testtools::plantFakeTasklist(testkit::fsPath(programs));
  const std::string log = at("args.log");
  testkit::scopedEnv path("PATH", programs);
  testkit::scopedEnv argsLog("KEYWRIGHT_FAKE_ARGS_LOG", log);
  testkit::scopedEnv out("KEYWRIGHT_FAKE_STDOUT", std::nullopt);
  testkit::scopedEnv err("KEYWRIGHT_FAKE_STDERR", std::nullopt);
  testkit::scopedEnv code("KEYWRIGHT_FAKE_EXIT", std::nullopt);
  EXPECT_FALSE(isCodexRunning(home));
  EXPECT_EQ(testkit::readBytes(log), "/FI\nIMAGENAME eq Codex.exe\n");
}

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

// A folder that is there but cannot be read is named with the system's
// message, not reported as "not found" or "no backups".
TEST_F(Status, SummaryNamesAFolderItCannotRead) {
  struct row {
    const char* name;
    std::function<void(const Status&)> setUp;
    // Split in two because the system's message between the parts differs from one platform to
    // another.
    std::string first;   // the line's beginning, up to the system's message
    std::string second;  // what follows it
  };
  const row rows[] = {
      {"a file where the backup folder belongs",
       [](const Status& t) {
         testkit::makeDirs(joinPath(t.home, "backups"));
         writeBytes(t.configPath, "a = 1\n");
         writeBytes(backupDirFor(t.home), "not a folder");
       },
       "已发现配置文件    无法读取备份文件夹（open {backups}: ", "）    Codex 未运行"},
      {"a file where the Codex home belongs",
       [](const Status& t) {
         testkit::makeDirs(t.at("用户张三"));
         writeBytes(t.home, "not a folder");
       },
       "无法读取 Codex 目录（open {home}: ", "）    "},
  };
  testkit::scopedEnv path("PATH", programs);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    r.setUp(*this);
    // Compared again after both calls: asking for the summary must not change the disk, not even
    // to repair what it cannot read.
    const testkit::tree before = testkit::snapshot(root);
    const statusSummary summary = summarize(home);
    const std::string first = fillText(r.first, {{"home", home}, {"backups", backupDirFor(home)}});
    EXPECT_TRUE(summary.line.starts_with(first)) << summary.line;
    // Searches from the end of the first part, so the closing text has to come after it.
    EXPECT_NE(summary.line.find(r.second, first.size()), std::string::npos) << summary.line;
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(summaryFor(home), summary.line);
    EXPECT_EQ(testkit::snapshot(root), before);
  }
}

#ifndef _WIN32
// The same for folders whose rights keep the user out (run as another user
// when the test runs as root, who is never kept out).
TEST_F(Status, SummaryNamesFoldersWithoutRights) {
  testkit::makeDirs(backupDirFor(home));
  writeBytes(configPath, "a = 1\n");
  writeBytes(joinPath(backupDirFor(home), "config.toml.20250307-090504.bak"), "1");
  testkit::childConditions rights;
  rights.dropToNobody = ::geteuid() == 0;
  rights.giveToNobody = {root};
  struct row {
    const char* name;
    std::string lockedFolder;
    std::string expected;
  };
  // Locking the home blocks both readings, as the backup folder lies below it and opening that
  // needs the right to pass through the home. Locking the backup folder alone leaves config.toml
  // visible.
  const row rows[] = {
      {"backup folder", backupDirFor(home),
       "已发现配置文件    无法读取备份文件夹（open " + backupDirFor(home) +
           ": Permission denied）    Codex 未运行"},
      {"Codex home", home,
       "无法读取 Codex 目录（open " + home + ": Permission denied）    无法读取备份文件夹（open " +
           backupDirFor(home) + ": Permission denied）    Codex 未运行"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::filesystem::permissions(testkit::fsPath(r.lockedFolder), std::filesystem::perms::none);
    // Only text comes back from the child, so the complete flag travels as a suffix. PATH is set
    // inside the child, where the summary is made.
    const std::string line = testkit::textInChild(rights, [&] {
      testkit::scopedEnv path("PATH", programs);
      const statusSummary summary = summarize(home);
      return summary.line + (summary.complete ? "" : " (incomplete)");
    });
    // Given back before the skip or a check can leave the loop; otherwise the clean-up would meet
    // a folder it cannot enter.
    std::filesystem::permissions(testkit::fsPath(r.lockedFolder),
                                 std::filesystem::perms::owner_all);
    // A text that begins with "child:" is not taken as a summary. The skip ends the whole test, so
    // later rows do not run.
    if (line.starts_with("child:")) GTEST_SKIP() << line;
    EXPECT_EQ(line, r.expected + " (incomplete)");
  }
}

// A process named codex counts when it reads this Codex home: its CODEX_HOME,
// else .codex in its HOME, whichever name (a symbolic link, "." and "..")
// either side gives the folder. Codex processes of other homes (another
// user's, a test's) do not.
TEST_F(Status, RunningCodexIsTheOneThatReadsThisHome) {
  namespace fs = std::filesystem;
  // A copy of sleep under the name codex: the process table takes the name from the program file,
  // and the process just waits.
  const std::string program = joinPath(programs, "codex");
  fs::copy_file("/bin/sleep", testkit::fsPath(program));
  // The folder Codex reads here: ".codex" under a user's home.
  const std::string userHome = at("用户");
  const std::string ownHome = joinPath(userHome, ".codex");
  const std::string unmade = joinPath(at("未建"), ".codex");  // never made: compared as written
  // A home that runs, another one, and links to each of them and to the user.
  const std::string run = at("x/run");
  const std::string other = at("x/other");
  const std::string link = at("x/link");
  const std::string otherLink = at("x/other link");
  const std::string userLink = at("用户 link");
  testkit::makeDirs(ownHome);
  testkit::makeDirs(run);
  testkit::makeDirs(other);
  fs::create_directory_symlink(testkit::fsPath(run), testkit::fsPath(link));
  fs::create_directory_symlink("other", testkit::fsPath(otherLink));  // relative to its folder
  fs::create_directory_symlink(testkit::fsPath(userHome), testkit::fsPath(userLink));
  struct row {
    const char* name;
    // The whole environment of the process; nothing is inherited, so a CODEX_HOME or HOME of the
    // test run cannot slip in.
    std::vector<std::string> env;
    std::string asked;  // the home the check is asked about
    bool expected;
  };
  // The first two rows show that CODEX_HOME wins over HOME, for a yes and for a no. In the row
  // with ".." the link leads to x/run, whose parent is x, so link/../other is x/other.
  const row rows[] = {
      {"CODEX_HOME is this home", {"CODEX_HOME=" + ownHome + "/", "HOME=/nowhere"}, ownHome, true},
      {"CODEX_HOME is another home",
       {"CODEX_HOME=" + at("other"), "HOME=" + userHome},
       ownHome,
       false},
      {"no CODEX_HOME, HOME holds this home as .codex", {"HOME=" + userHome}, ownHome, true},
      {"no CODEX_HOME, another HOME", {"HOME=" + at("else")}, ownHome, false},
      {"neither home is made, same name", {"CODEX_HOME=" + unmade + "/."}, unmade, true},
      {"CODEX_HOME is a link to this home", {"CODEX_HOME=" + link}, run, true},
      {"this home is asked by a link, CODEX_HOME names the folder",
       {"CODEX_HOME=" + run + "/"},
       link + "/",
       true},
      {"both through the same link", {"CODEX_HOME=" + link}, link, true},
      {"HOME is a link to the user's home", {"HOME=" + userLink}, ownHome, true},
      {"CODEX_HOME with .. after a link", {"CODEX_HOME=" + link + "/../other"}, other, true},
      {"a link to another home is not this home", {"CODEX_HOME=" + otherLink}, run, false},
      {"this home asked by a link, Codex reads another", {"CODEX_HOME=" + other}, link, false},
  };
  testkit::scopedEnv path("PATH", programs);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // posix_spawn wants pointers to writable characters, and r is const, so the entries are
    // copied. The pointers stay good as long as env is not changed.
    std::vector<std::string> env = r.env;
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string seconds = "30";
    char* argv[] = {const_cast<char*>(program.c_str()), seconds.data(), nullptr};
    pid_t pid = 0;
    // Must stop here on failure: pid could still be 0, and kill with 0 signals the whole process
    // group, the test included.
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // The process table shows the new name and environment once the program
    // has started.
    bool seen = false;
    // At most 200 tries with 10 ms between them, about 2 seconds, well within the 30 the process
    // sleeps.
    for (int i = 0; i < 200 && !seen; ++i) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      seen = std::getline(comm, name) && name == "codex" &&
             !testkit::readBytes("/proc/" + std::to_string(pid) + "/environ").empty();
      if (!seen) ::usleep(10000);
    }
    // Does not return on failure, so the process is still killed and reaped below.
    EXPECT_TRUE(seen);
    EXPECT_EQ(isCodexRunning(r.asked), r.expected);
    EXPECT_EQ(summaryFor(r.asked).ends_with(r.expected ? "Codex 正在运行，配置后建议重启"
                                                       : "Codex 未运行"),
              true);
    ::kill(pid, SIGKILL);
    // Reaping matters for the next row: a killed process stays in the table as a zombie until
    // waitpid, still under the name codex.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
}
#endif

}  // namespace
}  // namespace keywright
