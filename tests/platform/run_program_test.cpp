// Running a program by its bare name, with the fake task-list program planted in
// temporary directories and PATH pointed at them.
#include <gtest/gtest.h>

#include <string>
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
    "KEYWRIGHT_FAKE_STDIN_LOG", "KEYWRIGHT_FAKE_ABORT",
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
