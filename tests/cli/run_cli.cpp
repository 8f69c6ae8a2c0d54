/*
 * Starts the command-line program as a child process and collects its outputs and exit status for
 * a test to compare. The Windows and POSIX halves define the same two functions, but the terminal
 * one on Windows just returns defaults. On POSIX both start the child through spawnCli, close
 * their copies of the child's descriptors, run a poll loop until the outputs end or the child
 * hangs, and get the status from waitFor. Closing those copies before reading is what lets the
 * reads come to an end.
 */
#include "tests/cli/run_cli.h"

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keywright::clitest {

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The usual quoting of the C runtime's command-line parser.
std::wstring quoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    out += c;
  }
  // The loop has already copied a trailing run of backslashes; adding the same number doubles it,
  // so that the closing quote is not read as escaped. `C:\my dir\` becomes `"C:\my dir\\"`.
  out.append(slashes, L'\\');
  out += L'"';
  return out;
}

// A path that starts with a slash is a POSIX one, which Wine shows under drive Z: `/opt/cli.exe`
// becomes `Z:\opt\cli.exe`.
std::string cliPath() {
  std::string path = KEYWRIGHT_CLI;
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) c = c == '/' ? '\\' : c;
    path = "Z:" + path;
  }
  return path;
}

// Reads until ReadFile fails, as it does once the last write handle is closed and the data used
// up. The caller must have closed its own write handle first.
std::string drain(HANDLE pipe) {
  std::string data;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  return data;
}

}  // namespace

runResult runCli(const std::vector<std::string>& args, const std::string& input,
                 const std::map<std::string, std::string>& environment) {
  SECURITY_ATTRIBUTES inherit = {};
  inherit.nLength = sizeof inherit;
  inherit.bInheritHandle = TRUE;
  HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
  // Large buffers: the outputs are read one after the other.
  constexpr DWORD pipeSize = 1 << 20;
  CreatePipe(&inRead, &inWrite, &inherit, pipeSize);
  CreatePipe(&outRead, &outWrite, &inherit, pipeSize);
  CreatePipe(&errRead, &errWrite, &inherit, pipeSize);
  // The parent's ends must not reach the child: if it inherited `inWrite`, its standard input
  // would stay open and never come to an end.
  SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  const std::wstring program = wide(cliPath());
  std::wstring commandLine = quoteArgument(program);
  for (const std::string& arg : args) commandLine += L" " + quoteArgument(wide(arg));
  // The environment is one string of entries, each ended by a null, with one more null to close
  // the list: A=1 and B=2 give `A=1\0B=2\0\0`.
  std::wstring block;
  for (const auto& [name, value] : environment) block += wide(name) + L"=" + wide(value) + L'\0';
  block += L'\0';

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process = {};
  runResult result;
  const BOOL started =
      CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
  CloseHandle(inRead);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    CloseHandle(inWrite);
    CloseHandle(outRead);
    CloseHandle(errRead);
    result.err = "cannot start " + cliPath();
    return result;
  }
  DWORD written = 0;
  if (!input.empty())
    WriteFile(inWrite, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  CloseHandle(inWrite);
  result.out = drain(outRead);
  result.err = drain(errRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exitCode = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(outRead);
  CloseHandle(errRead);
  return result;
}

// Nothing is run here: the caller gets exitCode -1, empty texts and stalled false.
terminalResult runCliOnTerminal(const std::vector<std::string>&, const std::vector<terminalStep>&,
                                const std::map<std::string, std::string>&) {
  return {};
}

#else

namespace {

// A guard against a hung child, not a measurement: far above any real run.
constexpr int hangGuardMilliseconds = 30000;

// The pointers lead into the caller's strings, which must outlive the result unchanged. The null
// at the end is how posix_spawn finds the end of the array.
std::vector<char*> cStrings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

struct spawned {
  pid_t pid = -1;
  bool ok = false;
};

// Starts the program with the given descriptors as its 0, 1 and 2.
spawned spawnCli(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& environment, int in, int out, int err,
                 const std::vector<int>& closeInChild) {
  std::vector<std::string> argv = {KEYWRIGHT_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp;
  for (const auto& [name, value] : environment) envp.push_back(name + "=" + value);
  std::vector<char*> argvPtrs = cStrings(argv);
  std::vector<char*> envPtrs = cStrings(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so 0, 1 and 2 stay open in the program
  // while pipe ends made with O_CLOEXEC close by themselves.
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  for (int fd : closeInChild) posix_spawn_file_actions_addclose(&actions, fd);
  spawned child;
  child.ok = posix_spawn(&child.pid, argv[0].c_str(), &actions, nullptr, argvPtrs.data(),
                         envPtrs.data()) == 0;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Retries when a signal interrupts the wait. A child ended by a signal is reported as shells do
// it, 128 plus the signal: SIGKILL is 9, so a child killed for hanging gives 137.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

runResult runCli(const std::vector<std::string>& args, const std::string& input,
                 const std::map<std::string, std::string>& environment) {
  int inPipe[2], outPipe[2], errPipe[2];
  runResult result;
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 ||
      pipe2(errPipe, O_CLOEXEC) != 0) {
    result.err = "pipe failed";
    return result;
  }
  const spawned child = spawnCli(args, environment, inPipe[0], outPipe[1], errPipe[1], {});
  // These copies must go before the loop; with `outPipe[1]` still open here, reading the output
  // would never reach its end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (!child.ok) {
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    result.err = "cannot start keywright-cli";
    return result;
  }

  // Feed standard input and collect both outputs together, so that no pipe
  // fills up while the other is waited for.
  signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  int inFd = inPipe[1];
  if (input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    // POLLOUT promises only some room, so a blocking write of a long input could stall here while
    // the child waits for its output to be read.
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  while (outFd >= 0 || errFd >= 0) {
    // poll skips a negative descriptor and sets its revents to 0, so a closed stream keeps its
    // place and the indexes below stay valid.
    pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {inFd, POLLOUT, 0}};
    // The limit applies to each wait, not to the whole run. After a kill, the code below the loop
    // still closes the descriptors and collects the child.
    if (poll(fds, 3, hangGuardMilliseconds) <= 0) {
      kill(child.pid, SIGKILL);
      result.err += "\n[hung: killed]";
      break;
    }
    // POLLERR appears when the child has closed its input; the write then fails instead of raising
    // SIGPIPE, and feeding stops while the outputs are still read.
    if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = write(inFd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 || fed == input.size()) {
        close(inFd);
        inFd = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : errFd;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fd);
        fd = -1;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  if (inFd >= 0) close(inFd);
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  result.exitCode = waitFor(child.pid);
  return result;
}

terminalResult runCliOnTerminal(const std::vector<std::string>& args,
                                const std::vector<terminalStep>& steps,
                                const std::map<std::string, std::string>& environment) {
  terminalResult result;
  int master = -1, slave = -1;
  int outPipe[2];
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const spawned child = spawnCli(args, environment, slave, outPipe[1], slave, {});
  close(slave);
  close(outPipe[1]);
  if (!child.ok) {
    close(master);
    close(outPipe[0]);
    return result;
  }

  std::size_t step = 0;
  // Position in `screen` just after the last prompt matched. A prompt of 2 characters found at 10
  // moves it to 12, so a second step with the same text needs a second appearance.
  std::size_t searchFrom = 0;
  int outFd = outPipe[0];
  int screenFd = master;
  while (outFd >= 0 || screenFd >= 0) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {screenFd, POLLIN, 0}};
    if (poll(fds, 2, hangGuardMilliseconds) <= 0) {
      kill(child.pid, SIGKILL);
      result.stalled = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? outFd : screenFd;
      if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) {  // a pseudo-terminal reports EIO once the child is gone
        close(fd);
        fd = -1;
        continue;
      }
      if (i == 0) {
        result.out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      // The terminal turns each line feed into CR LF; keep the program's own form.
      for (ssize_t j = 0; j < n; ++j) {
        if (buffer[j] != '\r') result.screen += buffer[j];
      }
    }
    // One read may bring several prompts, so steps are taken until one is not on the screen yet.
    // The text is typed as given, with no line feed added, and its echo can match the next step.
    while (step < steps.size() && screenFd >= 0) {
      const std::size_t at = result.screen.find(steps[step].waitFor, searchFrom);
      if (at == std::string::npos) break;
      searchFrom = at + steps[step].waitFor.size();
      const std::string& text = steps[step].type;
      if (write(master, text.data(), text.size()) < 0) break;
      ++step;
    }
  }
  if (outFd >= 0) close(outFd);
  if (screenFd >= 0) close(screenFd);
  result.exitCode = waitFor(child.pid);
  // A child that ends by itself with steps left over counts as stalled too.
  result.stalled = result.stalled || step < steps.size();
  return result;
}

#endif

}  // namespace keywright::clitest
