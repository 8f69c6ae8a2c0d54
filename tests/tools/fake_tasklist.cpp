// fake_tasklist: a stand-in for the system's task-list command in tests.
//
// Tests copy this program into a temporary directory under the name "tasklist"
// ("tasklist.exe" on Windows), put that directory first on PATH and set its
// behaviour through environment variables, which the child inherits:
//
//   KEYWRIGHT_FAKE_ARGS_LOG   file to which every argument after the program name
//                             is appended, each followed by "\n" (UTF-8), so a test
//                             can prove what arrived: "/FI" and "IMAGENAME eq Codex.exe"
//   KEYWRIGHT_FAKE_STDOUT     text written to standard output
//   KEYWRIGHT_FAKE_REPEAT     how many times KEYWRIGHT_FAKE_STDOUT is written (default 1)
//   KEYWRIGHT_FAKE_STDERR     text written to standard error, after standard output
//   KEYWRIGHT_FAKE_SEQUENCE   chunks written after the above, in order: "o:text|e:text|..."
//                             where "o:" goes to standard output and "e:" to standard
//                             error (the texts cannot hold "|")
//   KEYWRIGHT_FAKE_STDIN_LOG  file that receives whatever standard input holds, read
//                             to its end before anything is written
//   KEYWRIGHT_FAKE_EXIT       exit code (decimal, default 0)
//   KEYWRIGHT_FAKE_ABORT      when set, ends by abort() instead of exiting
//   KEYWRIGHT_FAKE_SHOW       a variable's name: "NAME=value\n" (or "NAME unset\n")
//                             is written to standard output, first
//   KEYWRIGHT_FAKE_PID_LOG    file to which the process id is appended ("<id>\n")
//   KEYWRIGHT_FAKE_CHILD      milliseconds: starts this program once more, which
//                             sleeps that long (KEYWRIGHT_FAKE_SLEEP_MS; without this
//                             variable, so only once), logs its id to
//                             KEYWRIGHT_FAKE_PID_LOG, and leaves it running
//   KEYWRIGHT_FAKE_SLEEP_MS   milliseconds to sleep before exiting, after the rest
//
// Planted as "codex" ("codex.exe"), it answers the three questions the doctor
// asks, before and instead of all of the above (the variables are Codex's only,
// and those arguments Codex's only, so the task-list copy in the same
// folder behaves as before):
//
//   KEYWRIGHT_FAKE_CODEX_LOG      file to which "<first argument>\n" is appended
//   KEYWRIGHT_FAKE_CODEX_VERSION  first argument "--version": this line, exit 0
//   KEYWRIGHT_FAKE_CODEX_REFUSAL  first argument "features": this text on standard
//                                 error, exit 1 (unset: nothing, exit 0)
//   KEYWRIGHT_FAKE_CODEX_MODELS   first argument "debug": this text on standard
//                                 output, exit 0 (unset: nothing, exit 0)
//   KEYWRIGHT_FAKE_CODEX_HOLD     first argument "features": before answering, waits
//                                 until this file exists (at most a minute), so a
//                                 test decides when Codex has finished reading
//
// Every chunk goes straight to the system (no stream buffering), so when both
// outputs share one pipe the bytes arrive in exactly the order above.
//
// CMake: link a test target with `keywright_fake_tasklist` to get the compile
// definition KEYWRIGHT_FAKE_TASKLIST (the path of this program, as the build
// system sees it) and fake_tasklist.h, whose fakeTasklistPath() turns it into a
// path the test program can open on its own platform.
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32

std::string toUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring toWide(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

bool variable(const char* name, std::string& value) {
  const std::wstring wideName = toWide(name);
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return false;
  std::wstring wide(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), wide.data(), size);
  wide.resize(length);
  value = toUtf8(wide);
  return true;
}

void writeTo(HANDLE handle, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &written,
                   nullptr) ||
        written == 0)
      return;
    done += written;
  }
}

void writeOutput(bool error, const std::string& bytes) {
  writeTo(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), bytes);
}

void appendToFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  writeTo(file, bytes);
  CloseHandle(file);
}

std::string readInput() {
  std::string bytes;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[4096];
  DWORD got = 0;
  while (input != nullptr && input != INVALID_HANDLE_VALUE &&
         ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

unsigned long processID() {
  return GetCurrentProcessId();
}

bool fileExists(const std::string& path) {
  return GetFileAttributesW(toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void sleepMilliseconds(long ms) {
  Sleep(static_cast<DWORD>(ms));
}

// This program again, with the same environment less KEYWRIGHT_FAKE_CHILD;
// its handles are closed at once, and it keeps running.
unsigned long startChild(const std::string& sleep) {
  SetEnvironmentVariableW(L"KEYWRIGHT_FAKE_CHILD", nullptr);
  SetEnvironmentVariableW(L"KEYWRIGHT_FAKE_SLEEP_MS", toWide(sleep).c_str());
  wchar_t self[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process))
    return 0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return process.dwProcessId;
}

#else

bool variable(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

void writeTo(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void writeOutput(bool error, const std::string& bytes) {
  writeTo(error ? STDERR_FILENO : STDOUT_FILENO, bytes);
}

void appendToFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  writeTo(fd, bytes);
  ::close(fd);
}

std::string readInput() {
  std::string bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  return bytes;
}

unsigned long processID() {
  return static_cast<unsigned long>(::getpid());
}

bool fileExists(const std::string& path) {
  return ::access(path.c_str(), F_OK) == 0;
}

void sleepMilliseconds(long ms) {
  ::usleep(static_cast<useconds_t>(ms) * 1000);
}

unsigned long startChild(const std::string& sleep) {
  ::unsetenv("KEYWRIGHT_FAKE_CHILD");
  ::setenv("KEYWRIGHT_FAKE_SLEEP_MS", sleep.c_str(), 1);
  char self[4096] = {};
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    char* argv[] = {self, nullptr};
    ::execv(self, argv);
    ::_exit(127);
  }
  return child > 0 ? static_cast<unsigned long>(child) : 0;
}

#endif

// The doctor's three questions to Codex; false when this run is not one of them.
bool answerAsCodex(const std::vector<std::string>& args, int& exitCode) {
  std::string version;
  if (!variable("KEYWRIGHT_FAKE_CODEX_VERSION", version) || args.empty() ||
      (args[0] != "--version" && args[0] != "features" && args[0] != "debug"))
    return false;
  std::string value;
  if (variable("KEYWRIGHT_FAKE_CODEX_LOG", value)) appendToFile(value, args[0] + "\n");
  exitCode = 0;
  if (args[0] == "features" && variable("KEYWRIGHT_FAKE_CODEX_HOLD", value)) {
    constexpr long holdPauseMilliseconds = 20;
    constexpr long holdMilliseconds = 60000;
    for (long waited = 0; !fileExists(value) && waited < holdMilliseconds;
         waited += holdPauseMilliseconds) {
      sleepMilliseconds(holdPauseMilliseconds);
    }
  }
  if (args[0] == "--version") {
    writeOutput(false, version + "\n");
  } else if (args[0] == "features" && variable("KEYWRIGHT_FAKE_CODEX_REFUSAL", value)) {
    writeOutput(true, value);
    exitCode = 1;
  } else if (args[0] == "debug" && variable("KEYWRIGHT_FAKE_CODEX_MODELS", value)) {
    writeOutput(false, value);
  }
  return true;
}

int run(const std::vector<std::string>& args) {
  std::string value;
  if (int exitCode = 0; answerAsCodex(args, exitCode)) return exitCode;
  if (variable("KEYWRIGHT_FAKE_SHOW", value)) {
    std::string shown;
    writeOutput(false,
                variable(value.c_str(), shown) ? value + "=" + shown + "\n" : value + " unset\n");
  }
  std::string pidLog;
  if (variable("KEYWRIGHT_FAKE_PID_LOG", pidLog)) {
    appendToFile(pidLog, std::to_string(processID()) + "\n");
  }
  std::string sleep;
  const bool hasSleep = variable("KEYWRIGHT_FAKE_SLEEP_MS", sleep);
  if (variable("KEYWRIGHT_FAKE_CHILD", value)) {
    const unsigned long child = startChild(value);
    if (child != 0 && !pidLog.empty()) appendToFile(pidLog, std::to_string(child) + "\n");
  }
  if (variable("KEYWRIGHT_FAKE_ARGS_LOG", value)) {
    std::string lines;
    for (const std::string& arg : args) lines += arg + "\n";
    appendToFile(value, lines);
  }
  if (variable("KEYWRIGHT_FAKE_STDIN_LOG", value)) appendToFile(value, readInput());
  if (variable("KEYWRIGHT_FAKE_STDOUT", value)) {
    std::string count;
    const long repeat =
        variable("KEYWRIGHT_FAKE_REPEAT", count) ? std::strtol(count.c_str(), nullptr, 10) : 1;
    for (long i = 0; i < repeat; ++i) writeOutput(false, value);
  }
  if (variable("KEYWRIGHT_FAKE_STDERR", value)) writeOutput(true, value);
  if (variable("KEYWRIGHT_FAKE_SEQUENCE", value)) {
    std::size_t start = 0;
    while (start <= value.size()) {
      std::size_t end = value.find('|', start);
      if (end == std::string::npos) end = value.size();
      const std::string chunk = value.substr(start, end - start);
      if (chunk.size() >= 2 && chunk[1] == ':') writeOutput(chunk[0] == 'e', chunk.substr(2));
      start = end + 1;
    }
  }
  if (variable("KEYWRIGHT_FAKE_ABORT", value)) std::abort();
  if (hasSleep) sleepMilliseconds(std::strtol(sleep.c_str(), nullptr, 10));
  return variable("KEYWRIGHT_FAKE_EXIT", value)
             ? static_cast<int>(std::strtol(value.c_str(), nullptr, 10))
             : 0;
}

}  // namespace

#ifdef _WIN32
// A wide entry point (linked with -municode): the C runtime splits the command
// line by the usual rules, as it does for the real command, without a code page.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(toUtf8(argv[i]));
  return run(args);
}
#else
int main(int argc, char** argv) {
  return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
