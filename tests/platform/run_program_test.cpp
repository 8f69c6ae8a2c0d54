// Running a program by its bare name, with the fake task-list program planted in
// temporary directories and PATH pointed at them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/tools/fake_tasklist.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_procedures.h"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keywright {
namespace {

using namespace testkit;
namespace platform = keywright::platform;
using testtools::plantFakeTasklist;
using testtools::tasklistFileName;

const char* const fakeVariables[] = {
    "KEYWRIGHT_FAKE_ARGS_LOG",  "KEYWRIGHT_FAKE_STDOUT",   "KEYWRIGHT_FAKE_REPEAT",
    "KEYWRIGHT_FAKE_STDERR",    "KEYWRIGHT_FAKE_SEQUENCE", "KEYWRIGHT_FAKE_EXIT",
    "KEYWRIGHT_FAKE_STDIN_LOG", "KEYWRIGHT_FAKE_ABORT",    "KEYWRIGHT_FAKE_SHOW",
    "KEYWRIGHT_FAKE_PID_LOG",   "KEYWRIGHT_FAKE_CHILD",    "KEYWRIGHT_FAKE_SLEEP_MS",
};

const std::vector<std::string> tasklistArgs = {"/FI", "IMAGENAME eq Codex.exe"};

fs::path thisProgram() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path);
#else
  return fs::read_symlink("/proc/self/exe");
#endif
}

class RunProgram : public temporaryDirectoryTest {
 protected:
  void SetUp() override {
    temporaryDirectoryTest::SetUp();
    for (const char* name : fakeVariables) changeVariable(name, std::nullopt);
    changeVariable("PATH", std::nullopt);
    changeVariable("PATHEXT", std::nullopt);
    bin = root / fsPath("程序 bin");
    empty = root / "empty";
    fs::create_directories(bin);
    fs::create_directories(empty);
    plantFakeTasklist(bin);
  }

  void usePath(const std::vector<std::string>& entries) {
    std::string value;
    for (const std::string& entry : entries)
      value += (value.empty() ? "" : std::string(1, pathListSeparator)) + entry;
    changeVariable("PATH", value);
  }

  // Runs "tasklist" with the two arguments the status check passes.
  platform::processResult runTasklist() { return platform::runProgram("tasklist", tasklistArgs); }

  fs::path bin;
  fs::path empty;
};

TEST_F(RunProgram, CapturesBothOutputsInWriteOrderAndTheExitCode) {
  usePath({utf8(empty), utf8(bin)});
  struct row {
    const char* name;
    std::vector<std::pair<const char*, std::string>> variables;
    std::string output;
    int exitCode;
  };
  const std::string line = "Codex.exe                    4242 Console    1     51,200 K\r\n";
  std::string many;
  for (int i = 0; i < 20000; ++i) many += line;
  const row rows[] = {
      {"nothing", {}, "", 0},
      {"standard output", {{"KEYWRIGHT_FAKE_STDOUT", line}}, line, 0},
      {"error output only",
       {{"KEYWRIGHT_FAKE_STDERR", "信息: 没有运行的任务匹配指定标准。\r\n"}},
       "信息: 没有运行的任务匹配指定标准。\r\n",
       0},
      {"interleaved",
       {{"KEYWRIGHT_FAKE_SEQUENCE", "o:one |e:two |o:three |e:four"}},
       "one two three four",
       0},
      {"more than a pipe holds",
       {{"KEYWRIGHT_FAKE_STDOUT", line}, {"KEYWRIGHT_FAKE_REPEAT", "20000"}},
       many,
       0},
      {"exit code with output",
       {{"KEYWRIGHT_FAKE_STDOUT", "Codex.exe"}, {"KEYWRIGHT_FAKE_EXIT", "3"}},
       "Codex.exe",
       3},
      {"large exit code", {{"KEYWRIGHT_FAKE_EXIT", "255"}}, "", 255},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (const char* name : fakeVariables) setVariable(name, std::nullopt);
    for (const auto& [name, value] : r.variables) setVariable(name, value);
    const platform::processResult result = runTasklist();
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, r.exitCode);
    EXPECT_EQ(result.output.size(), r.output.size());
    EXPECT_TRUE(result.output == r.output) << result.output.substr(0, 200);
  }
}

#ifdef _WIN32
// The window program starts the task list: the child must get no console window
// of its own, and its output and exit status must come back as before. The
// system's CreateProcessW is reached through its record, so a spy can stand in
// front of it and see the flags as passed.
DWORD flagsSeen = 0;
int startsSeen = 0;

BOOL WINAPI creationSpy(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES process,
                        LPSECURITY_ATTRIBUTES thread, BOOL inherit, DWORD flags, LPVOID environment,
                        LPCWSTR directory, LPSTARTUPINFOW startup,
                        LPPROCESS_INFORMATION information) {
  flagsSeen = flags;
  ++startsSeen;
  return CreateProcessW(application, commandLine, process, thread, inherit, flags, environment,
                        directory, startup, information);
}

TEST_F(RunProgram, TheChildIsStartedWithoutAConsoleWindow) {
  usePath({utf8(bin)});
  changeVariable("KEYWRIGHT_FAKE_STDOUT", "Codex.exe    4242 Console\r\n");
  changeVariable("KEYWRIGHT_FAKE_EXIT", "3");
  flagsSeen = 0;
  startsSeen = 0;
  platform::procCreateProcessW.address = reinterpret_cast<platform::anyProc>(&creationSpy);
  platform::procCreateProcessW.tried = true;

  const platform::processResult result = runTasklist();

  platform::forget(platform::procCreateProcessW);
  EXPECT_EQ(startsSeen, 1);
  EXPECT_EQ(flagsSeen & CREATE_NO_WINDOW, static_cast<DWORD>(CREATE_NO_WINDOW));
  EXPECT_EQ(flagsSeen & (CREATE_NEW_CONSOLE | DETACHED_PROCESS), 0u)
      << "either would override CREATE_NO_WINDOW";
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(result.output, "Codex.exe    4242 Console\r\n");
}
#endif

TEST_F(RunProgram, EachArgumentArrivesWhole) {
  usePath({utf8(bin)});
  const fs::path log = root / fsPath("参数.log");
  changeVariable("KEYWRIGHT_FAKE_ARGS_LOG", utf8(log));
  const std::vector<std::string> args = {
      "/FI",
      "IMAGENAME eq Codex.exe",
      "",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "ends with backslash\\",
      "C:\\dir with space\\",
      "back\\\\\"slashes",
      "中文 参数",
      "a\\b\\c",
  };
  const platform::processResult result = platform::runProgram("tasklist", args);
  ASSERT_TRUE(result.started);
  std::string expected;
  for (const std::string& arg : args) expected += arg + "\n";
  EXPECT_EQ(readBytes(log), expected);
}

TEST_F(RunProgram, StatusCheckArgumentsAreExactlyTwo) {
  usePath({utf8(bin)});
  const fs::path log = root / "args.log";
  changeVariable("KEYWRIGHT_FAKE_ARGS_LOG", utf8(log));
  ASSERT_TRUE(runTasklist().started);
  EXPECT_EQ(readBytes(log), "/FI\nIMAGENAME eq Codex.exe\n");
}

TEST_F(RunProgram, IsFoundOnlyThroughAbsoluteSearchPathEntries) {
  // Copies in the current directory, in a relative directory below it and next
  // to this test program must never be run.
  fs::current_path(root);
  plantFakeTasklist(root);
  fs::create_directories(root / "rel");
  plantFakeTasklist(root / "rel");
  const fs::path besideProgram = plantFakeTasklist(thisProgram().parent_path());
  changeVariable("KEYWRIGHT_FAKE_STDOUT", "ran");

  struct row {
    const char* name;
    std::optional<std::vector<std::string>> path;
  };
  const row rows[] = {
      {"PATH unset", std::nullopt},
      {"PATH empty", std::vector<std::string>{}},
      {"only directories without it", std::vector<std::string>{utf8(empty)}},
      {"empty entries", std::vector<std::string>{"", utf8(empty), ""}},
      {"dot", std::vector<std::string>{".", utf8(empty)}},
      {"relative directory", std::vector<std::string>{"rel", "./rel"}},
#ifdef _WIN32
      {"drive-relative and rooted entries", std::vector<std::string>{"C:rel", "\\rel"}},
#endif
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.path) {
      usePath(*r.path);
    } else {
      setVariable("PATH", std::nullopt);
    }
    const platform::processResult result = runTasklist();
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.output, "");
  }
  std::error_code ignored;
  fs::remove(besideProgram, ignored);

  // The same copy is found as soon as its directory is given absolutely.
  usePath({utf8(root)});
  const platform::processResult found = runTasklist();
  EXPECT_TRUE(found.started);
  EXPECT_EQ(found.output, "ran");
}

TEST_F(RunProgram, SkipsEntriesThatCannotRun) {
  const fs::path first = root / "first";
  fs::create_directories(first);
  const fs::path second = root / "second";
  fs::create_directories(second / tasklistFileName);  // a directory of that name
#ifdef _WIN32
  // A script would run through the command shell: never taken.
  writeBytes(first / "tasklist.bat", "@echo Codex.exe\r\n");
  writeBytes(first / "tasklist.cmd", "@echo Codex.exe\r\n");
  changeVariable("PATHEXT", ".BAT;.CMD;.EXE");
#else
  writeBytes(first / tasklistFileName, "#!/bin/sh\necho Codex.exe\n");  // not executable
#endif
  usePath({utf8(first), utf8(second), utf8(bin)});
  changeVariable("KEYWRIGHT_FAKE_STDOUT", "the real one");
  const platform::processResult result = runTasklist();
  EXPECT_TRUE(result.started);
  EXPECT_EQ(result.output, "the real one");
}

TEST_F(RunProgram, NamesWithSeparatorsAreNotLookedUp) {
  usePath({utf8(bin)});
  for (const std::string& name :
       {utf8(bin / tasklistFileName), std::string("./tasklist"), std::string(""),
        std::string("程序 bin") + platform::separator + "tasklist"}) {
    SCOPED_TRACE(name);
    fs::current_path(root);
    EXPECT_FALSE(platform::runProgram(name, tasklistArgs).started);
  }
}

#ifdef _WIN32
TEST_F(RunProgram, UsesOnlyProgramExtensionsOfPathext) {
  usePath({utf8(bin)});
  changeVariable("KEYWRIGHT_FAKE_STDOUT", "ran");
  struct row {
    const char* name;
    std::optional<std::string> pathext;
    std::string program;
    bool started;
  };
  const row rows[] = {
      {"default list", std::nullopt, "tasklist", true},
      {"lower case", ".bat;.exe", "tasklist", true},
      {"no program extension", ".BAT;.CMD", "tasklist", false},
      {"extension given", ".COM", "tasklist.exe", true},
      {"script extension given", std::nullopt, "tasklist.bat", false},
  };
  writeBytes(bin / "tasklist.bat", "@echo Codex.exe\r\n");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    setVariable("PATHEXT", r.pathext);
    const platform::processResult result = platform::runProgram(r.program, tasklistArgs);
    EXPECT_EQ(result.started, r.started);
    EXPECT_EQ(result.output, r.started ? "ran" : "");
  }
}
#endif

TEST_F(RunProgram, InputIsTheNullDevice) {
  usePath({utf8(bin)});
  const fs::path log = root / "stdin.log";
  changeVariable("KEYWRIGHT_FAKE_STDIN_LOG", utf8(log));
  // Give this process an input that holds data, which the child must not see.
  const std::string data = "this must not reach the child";
#ifdef _WIN32
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  DWORD written = 0;
  WriteFile(writeEnd, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  CloseHandle(writeEnd);
  HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, readEnd);
  const platform::processResult result = runTasklist();
  SetStdHandle(STD_INPUT_HANDLE, savedInput);
  CloseHandle(readEnd);
#else
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  const int savedInput = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  const platform::processResult result = runTasklist();
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
#endif
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(fs::exists(log));
  EXPECT_EQ(readBytes(log), "");
}

TEST_F(RunProgram, AbnormalEndIsAFailureExitCode) {
  usePath({utf8(bin)});
  changeVariable("KEYWRIGHT_FAKE_SEQUENCE", "o:Codex.exe");
  changeVariable("KEYWRIGHT_FAKE_ABORT", "1");
  const platform::processResult result = runTasklist();
  EXPECT_TRUE(result.started);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_EQ(result.output.substr(0, 9), "Codex.exe");
}

// A bounded run of another program: its output and exit code, the variables it
// is given, and the bound, which ends it and whatever it started.
bool processAlive(unsigned long id) {
#ifdef _WIN32
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return false;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
#else
  if (::kill(static_cast<pid_t>(id), 0) != 0) return false;
  // A zombie has ended; only its parent has not collected it.
  const std::string stat = readBytes("/proc/" + std::to_string(id) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close + 2, 1, "Z") != 0;
#endif
}

// A kill takes effect a moment after it is sent: the process is given up to
// a few seconds to be gone, and looked at again and again until then.
bool endsSoon(unsigned long id) {
  for (int i = 0; i < 500; ++i) {
    if (!processAlive(id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<unsigned long> loggedIDs(const fs::path& log) {
  std::vector<unsigned long> ids;
  if (!fs::exists(log)) return ids;
  const std::string text = readBytes(log);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    ids.push_back(std::stoul(text.substr(at, end - at)));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return ids;
}

class RunBounded : public RunProgram {
 protected:
  platform::boundedRun fake(std::vector<std::pair<std::string, std::string>> environment,
                            int timeoutMilliseconds = 60000) {
    platform::boundedRun run;
    run.program = utf8(bin / tasklistFileName);
    run.args = {"one", "two words"};
    run.environment = std::move(environment);
    run.timeoutMilliseconds = timeoutMilliseconds;
    run.outputLimit = 1 << 20;
    return run;
  }
};

TEST_F(RunBounded, OutputExitCodeArgumentsAndVariables) {
  const fs::path log = root / fsPath("参数.log");
  changeVariable("KEYWRIGHT_FAKE_STDERR", "inherited and removed");
  changeVariable("KEYWRIGHT_TEST_INHERITED", "kept");
  struct row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string output;
    int exitCode;
  };
  const row rows[] = {
      {"a variable set, one removed, the rest inherited",
       {{"KEYWRIGHT_FAKE_STDERR", ""},
        {"KEYWRIGHT_FAKE_SHOW", "KEYWRIGHT_TEST_INHERITED"},
        {"KEYWRIGHT_FAKE_SEQUENCE", "o:out |e:err"},
        {"KEYWRIGHT_FAKE_EXIT", "4"}},
       "KEYWRIGHT_TEST_INHERITED=kept\nout err",
       4},
      {"a variable set to a Chinese value",
       {{"KEYWRIGHT_FAKE_STDERR", ""},
        {"KEYWRIGHT_FAKE_SHOW", "KEYWRIGHT_TEST_NEW"},
        {"KEYWRIGHT_TEST_NEW", "中文 值"}},
       "KEYWRIGHT_TEST_NEW=中文 值\n",
       0},
      {"a removed variable is unset",
       {{"KEYWRIGHT_FAKE_SHOW", "KEYWRIGHT_FAKE_STDERR"}, {"KEYWRIGHT_FAKE_STDERR", ""}},
       "KEYWRIGHT_FAKE_STDERR unset\n",
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::pair<std::string, std::string>> environment = r.environment;
    environment.emplace_back("KEYWRIGHT_FAKE_ARGS_LOG", utf8(log));
    std::error_code ignored;
    fs::remove(log, ignored);
    const platform::boundedResult result = platform::runBounded(fake(environment));
    EXPECT_TRUE(result.started);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, r.exitCode);
    EXPECT_EQ(result.output, r.output);
    EXPECT_EQ(readBytes(log), "one\ntwo words\n");
  }
}

TEST_F(RunBounded, KeepsAtMostTheLimitAndStillReadsToTheEnd) {
  platform::boundedRun run = fake({{"KEYWRIGHT_FAKE_STDOUT", std::string(1000, 'x')},
                                   {"KEYWRIGHT_FAKE_REPEAT", "1000"},
                                   {"KEYWRIGHT_FAKE_EXIT", "7"}});
  run.outputLimit = 100;
  const platform::boundedResult result = platform::runBounded(run);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 7);
  EXPECT_EQ(result.output, std::string(100, 'x'));
}

TEST_F(RunBounded, TheBoundEndsTheProgramAndWhatItStarted) {
  const fs::path log = root / "pids.log";
  struct row {
    const char* name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::size_t processes;
  };
  const row rows[] = {
      {"hangs alone", {{"KEYWRIGHT_FAKE_SLEEP_MS", "120000"}}, 1},
      // The child inherits the sleep and the log: both hang, both are ended.
      {"hangs with a child",
       {{"KEYWRIGHT_FAKE_SLEEP_MS", "120000"}, {"KEYWRIGHT_FAKE_CHILD", "120000"}},
       2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ignored;
    fs::remove(log, ignored);
    std::vector<std::pair<std::string, std::string>> environment = r.environment;
    environment.emplace_back("KEYWRIGHT_FAKE_PID_LOG", utf8(log));
    environment.emplace_back("KEYWRIGHT_FAKE_STDOUT", "before the hang");
    const platform::boundedResult result = platform::runBounded(fake(environment, 1500));
    EXPECT_TRUE(result.started);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.output.substr(0, 15), "before the hang");
    std::vector<unsigned long> ids = loggedIDs(log);
    // The child logs itself too when it got that far: each counts once.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.size(), r.processes);
    for (const unsigned long id : ids) EXPECT_TRUE(endsSoon(id)) << id;
  }
}

TEST_F(RunBounded, WhatTheProgramLeavesRunningIsEnded) {
  const fs::path log = root / "pids.log";
  // The program ends at once; the child it started would sleep on, holding
  // the output pipe: the run ends with the program, not at the bound.
  const platform::boundedResult result = platform::runBounded(
      fake({{"KEYWRIGHT_FAKE_CHILD", "120000"}, {"KEYWRIGHT_FAKE_PID_LOG", utf8(log)}}, 60000));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  const std::vector<unsigned long> ids = loggedIDs(log);
  EXPECT_GE(ids.size(), 2u);  // the program, and the child it logged
  for (const unsigned long id : ids) EXPECT_TRUE(endsSoon(id)) << id;
}

#ifdef __linux__
// Processes that leave the program's group: a grandchild in a session of its
// own (setsid), and a daemon's double fork, whose last process has no parent
// of the run left. Each script writes the id of the process that would live
// on to a file, and goes on (hangs or exits) once it is there. When the run
// returns, that process is gone, and a child this test started before the run
// is still there.
TEST_F(RunBounded, EndsWhatLeftTheProcessGroup) {
  const fs::path pidFile = root / "grandchild.pid";
  const fs::path leaf = root / "leaf.sh";
  const fs::path daemon = root / "daemon.sh";
  // The process that would live on: logs its own id, then sleeps as itself.
  writeBytes(leaf,
             "echo $$ > \"$KW_PID_FILE.tmp\"; mv \"$KW_PID_FILE.tmp\" \"$KW_PID_FILE\"\n"
             "exec sleep 120\n");
  writeBytes(daemon, "sh \"$KW_DIR/leaf.sh\" &\nexit 0\n");
  const std::string waitForIt = "while [ ! -s \"$KW_PID_FILE\" ]; do sleep 0.01; done\n";
  struct row {
    const char* name;
    std::string start;  // how the script starts the process that would live on
    bool hangs;         // the script then sleeps past the bound, or exits at once
  };
  const row rows[] = {
      {"a grandchild in a session of its own, at the bound", "setsid sh \"$KW_DIR/leaf.sh\" &\n",
       true},
      {"a grandchild in the program's group, at the bound", "sh \"$KW_DIR/leaf.sh\" &\n", true},
      {"a grandchild in a session of its own, after a normal exit",
       "setsid sh \"$KW_DIR/leaf.sh\" &\n", false},
      {"a double fork in a session of its own, after a normal exit",
       "setsid sh \"$KW_DIR/daemon.sh\" &\n", false},
      {"a double fork in a session of its own, at the bound", "setsid sh \"$KW_DIR/daemon.sh\" &\n",
       true},
  };
  // Not the run's: a child of this process from before it.
  pid_t bystander = 0;
  char sleepName[] = "sleep";
  char sleepTime[] = "120";
  char* sleepArgs[] = {sleepName, sleepTime, nullptr};
  ASSERT_EQ(::posix_spawnp(&bystander, "sleep", nullptr, nullptr, sleepArgs, environ), 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::error_code ignored;
    fs::remove(pidFile, ignored);
    const fs::path script = root / "program.sh";
    writeBytes(script,
               "#!/bin/sh\n" + r.start + waitForIt + (r.hangs ? "exec sleep 120\n" : "exit 0\n"));
    fs::permissions(script, fs::perms::owner_all);
    platform::boundedRun run;
    run.program = utf8(script);
    run.environment = {{"KW_PID_FILE", utf8(pidFile)}, {"KW_DIR", utf8(root)}};
    run.timeoutMilliseconds = r.hangs ? 1500 : 60000;
    run.outputLimit = 1 << 16;

    const platform::boundedResult result = platform::runBounded(run);

    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.timedOut, r.hangs);
    EXPECT_EQ(result.exitCode, r.hangs ? 128 + SIGKILL : 0);
    const std::vector<unsigned long> ids = loggedIDs(pidFile);
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_FALSE(processAlive(ids[0])) << "still running: " << ids[0];
    EXPECT_TRUE(processAlive(static_cast<unsigned long>(bystander)));
    // A failing row leaves nothing behind for the next.
    ::kill(static_cast<pid_t>(ids[0]), SIGKILL);
  }
  ::kill(bystander, SIGKILL);
  ::waitpid(bystander, nullptr, 0);
}
#endif

// What the wait hooks saw, in order: 'b' the wait began, 'p' pending, 'e' it
// ended. The first pending call lets the held program go on, so a run can
// end only if the hooks were called while it ran.
std::string hookCalls;
fs::path releaseFile;

void hookBegin() {
  hookCalls += 'b';
}
void hookPending() {
  hookCalls += 'p';
  if (!fs::exists(releaseFile)) writeBytes(releaseFile, "");
}
void hookEnd() {
  hookCalls += 'e';
}

// The hooks are the process's: set for one test only.
struct installedHooks {
  installedHooks() { platform::setWaitHooks({hookBegin, hookPending, hookEnd}); }
  ~installedHooks() { platform::setWaitHooks({}); }
  installedHooks(const installedHooks&) = delete;
  installedHooks& operator=(const installedHooks&) = delete;
};

TEST_F(RunBounded, WaitHooksAreCalledWhileTheProgramRuns) {
  releaseFile = root / "release";
  usePath({utf8(bin)});
  // As Codex, the fake answers "features" only once the release file is there.
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 9.9.9");
  changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", "Error: held\n");
  changeVariable("KEYWRIGHT_FAKE_CODEX_HOLD", utf8(releaseFile));
  const installedHooks hooks;
  struct row {
    const char* name;
    bool bounded;
    std::string program;  // runProgram: a bare name; runBounded: a path
    bool started;
  };
  const row rows[] = {
      {"a run by bare name", false, "tasklist", true},
      {"a bounded run", true, utf8(bin / tasklistFileName), true},
      {"a bare name not found", false, "missing", false},
      {"a bounded run of nothing", true, utf8(root / "missing"), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    hookCalls.clear();
    fs::remove(releaseFile);
    platform::boundedRun run = fake({});
    run.program = r.program;
    run.args = {"features"};
    bool started = false;
    int exitCode = -1;
    std::string output;
    if (r.bounded) {
      const platform::boundedResult got = platform::runBounded(run);
      std::tie(started, exitCode, output) = std::tuple(got.started, got.exitCode, got.output);
    } else {
      const platform::processResult got = platform::runProgram(r.program, run.args);
      std::tie(started, exitCode, output) = std::tuple(got.started, got.exitCode, got.output);
    }
    EXPECT_EQ(started, r.started);
    if (!r.started) {
      EXPECT_EQ(hookCalls, "") << "no hook for a program that did not start";
      continue;
    }
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(output, "Error: held\n");
    ASSERT_GE(hookCalls.size(), 3u);
    EXPECT_EQ(hookCalls.front(), 'b');
    EXPECT_EQ(hookCalls[1], 'p') << "called back at once";
    EXPECT_EQ(hookCalls.back(), 'e');
    EXPECT_EQ(std::count(hookCalls.begin(), hookCalls.end(), 'b'), 1);
    EXPECT_EQ(std::count(hookCalls.begin(), hookCalls.end(), 'e'), 1);
  }
}

TEST_F(RunBounded, AProgramThatIsNotThereIsNotStarted) {
  platform::boundedRun run = fake({});
  for (const std::string& program : {utf8(root / "missing"), std::string(""), utf8(empty)}) {
    SCOPED_TRACE(program);
    run.program = program;
    const platform::boundedResult result = platform::runBounded(run);
    EXPECT_FALSE(result.started);
    EXPECT_FALSE(result.timedOut);
  }
}

TEST_F(RunBounded, FindsAFileOnTheSearchPathByItsFullName) {
  writeBytes(empty / "codex.cmd", "@echo off\r\n");
  usePath({"relative", utf8(empty), utf8(bin)});
  EXPECT_EQ(platform::findInSearchPath(tasklistFileName), utf8(bin / tasklistFileName));
#ifdef _WIN32
  // The npm shim counts on Windows, where it is found to reach its program.
  EXPECT_EQ(platform::findInSearchPath("codex.cmd"), utf8(empty / "codex.cmd"));
#else
  EXPECT_EQ(platform::findInSearchPath("codex.cmd"), "");  // not executable
#endif
  EXPECT_EQ(platform::findInSearchPath("missing"), "");
  EXPECT_EQ(platform::findInSearchPath(utf8(bin / tasklistFileName)), "");
}

#ifndef _WIN32
// The process table lists this test program under its own name, cut to the 15
// bytes the kernel keeps; a made-up name is not listed.
TEST(ProcessTable, FindsARunningProgramByItsName) {
  const std::string self = thisProgram().filename().string().substr(0, 15);
  EXPECT_TRUE(platform::processRunning(self));
  EXPECT_FALSE(platform::processRunning("kw-no-such-prog"));
  EXPECT_FALSE(platform::processRunning(""));
}
#endif

}  // namespace
}  // namespace keywright
