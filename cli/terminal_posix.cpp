#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "cli/terminal.h"

namespace keywright::terminal {
namespace {

constexpr std::array<int, 4> restoringSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The terminal mode before echo was turned off, for the signal handler.
termios savedMode;

void restoreAndReraise(int signalNumber) {
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string readOneLine() {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::vector<std::string> arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

void writeOut(std::string_view text) {
  writeAll(STDOUT_FILENO, text);
}
void writeErr(std::string_view text) {
  writeAll(STDERR_FILENO, text);
}

bool inputIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::string readAllInput() {
  std::string data;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return data;
}

std::string readLine(std::string_view prompt, bool hidden) {
  if (!hidden || tcgetattr(STDIN_FILENO, &savedMode) != 0) {
    writeErr(prompt);
    return readOneLine();
  }
  std::array<struct sigaction, restoringSignals.size()> previous{};
  struct sigaction restoring {};
  restoring.sa_handler = restoreAndReraise;
  sigemptyset(&restoring.sa_mask);
  for (std::size_t i = 0; i < restoringSignals.size(); ++i) {
    sigaction(restoringSignals[i], &restoring, &previous[i]);
  }

  // Echo goes off before the prompt appears, so nothing typed after it shows.
  // ECHONL still echoes the final line feed, keeping later output on its own line.
  termios quiet = savedMode;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  writeErr(prompt);
  std::string line = readOneLine();
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);

  for (std::size_t i = 0; i < restoringSignals.size(); ++i) {
    sigaction(restoringSignals[i], &previous[i], nullptr);
  }
  return line;
}

}  // namespace keywright::terminal
