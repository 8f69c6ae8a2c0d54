#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>

#include "cli/terminal.h"
#include "config/rules/text.h"
#include "platform/platform.h"

namespace keywright::terminal {
namespace {

// Signals that end the program: the terminal gets its mode back first.
constexpr std::array<int, 4> endingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// After the key line, input still arriving this long is the rest of the same
// paste (terminals may hand a long paste over in pieces) and is discarded too.
// The unit is the terminal's: tenths of a second.
constexpr cc_t pasteSettleTenths = 1;
// A bound on that discarding, for input that never pauses.
constexpr int pasteSettleRounds = 20;

// The mode before echo was turned off, the quiet mode of the prompt and the
// mode the prompt is in now (quiet, or draining after the line), for the
// signal handlers. Set before the handlers are installed.
termios savedMode;
termios quietMode;
termios drainingMode;
const termios* volatile wantedMode = &quietMode;

void handle(int signalNumber, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(signalNumber, &action, previous);
}

// Discarding pending input before giving the terminal back keeps a half-typed
// key out of the shell's reach.
void giveTerminalBack() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
}

void restoreAndReraise(int signalNumber) {
  giveTerminalBack();
  (void)signal(signalNumber, SIG_DFL);
  (void)raise(signalNumber);
}

bool inForeground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Ctrl+Z: the shell gets the terminal as it was, then the program stops. A job
// shell sets its own mode while it waits and does not bring ours back on `fg`,
// so the continue handler turns echo off again.
void restoreAndStop(int) {
  const int savedErrno = errno;
  giveTerminalBack();
  (void)signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  (void)raise(SIGTSTP);  // stopped here until continued
  handle(SIGTSTP, restoreAndStop, nullptr);
  errno = savedErrno;
}

// Also after a stop the program could not catch (SIGSTOP). In the background
// the mode cannot be set (that would stop the program again); the read then
// stops it, and the `fg` that follows comes back here in the foreground.
void quietAgain(int) {
  const int savedErrno = errno;
  if (inForeground()) tcsetattr(STDIN_FILENO, TCSANOW, wantedMode);
  errno = savedErrno;
}

// The first write that failed, for outputError.
std::string firstOutputError;

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (firstOutputError.empty()) {
        firstOutputError = std::string("write ") +
                           (fd == STDOUT_FILENO ? "<standard output>" : "<standard error>") + ": " +
                           platform::systemMessage(n < 0 ? errno : EIO);
      }
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line from the terminal. In canonical mode a read returns at most one
// line, so a read that does not end in a line feed was ended by the
// end-of-file character (Ctrl+D) after some text; a read of nothing is Ctrl+D
// at the start of a line. Outside canonical mode reads carry no such meaning
// and the line simply runs to a line feed or the end of the input.
typedLine readTerminalLine(bool canonical) {
  typedLine line;
  std::array<char, 4096> buffer{};
  const std::size_t chunk = canonical ? buffer.size() : 1;
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      line.endOfInput = true;
      break;
    }
    line.text.append(buffer.data(), static_cast<std::size_t>(n));
    if (line.text.back() == '\n') {
      line.text.pop_back();
      break;
    }
    if (canonical && static_cast<std::size_t>(n) < buffer.size()) {
      line.endOfInput = true;
      break;
    }
  }
  if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  return line;
}

// Discards what is pending, then whatever follows it without a pause: read in
// non-canonical mode, so even a last line without its line feed goes.
void discardPendingInput() {
  tcflush(STDIN_FILENO, TCIFLUSH);
  drainingMode = quietMode;
  drainingMode.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  drainingMode.c_cc[VMIN] = 0;
  drainingMode.c_cc[VTIME] = pasteSettleTenths;
  wantedMode = &drainingMode;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &drainingMode) != 0) return;
  std::array<char, 4096> buffer{};
  for (int round = 0; round < pasteSettleRounds; ++round) {
    const ssize_t n = read(STDIN_FILENO, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
}

struct installedHandlers {
  std::array<struct sigaction, endingSignals.size()> ending{};
  struct sigaction stop {};
  struct sigaction resume {};
};

installedHandlers installHandlers() {
  installedHandlers previous;
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    handle(endingSignals[i], restoreAndReraise, &previous.ending[i]);
  }
  handle(SIGTSTP, restoreAndStop, &previous.stop);
  handle(SIGCONT, quietAgain, &previous.resume);
  return previous;
}

void uninstallHandlers(const installedHandlers& previous) {
  for (std::size_t i = 0; i < endingSignals.size(); ++i) {
    sigaction(endingSignals[i], &previous.ending[i], nullptr);
  }
  sigaction(SIGTSTP, &previous.stop, nullptr);
  sigaction(SIGCONT, &previous.resume, nullptr);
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

std::string outputError() {
  return firstOutputError;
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

typedLine readLine(std::string_view prompt, bool hidden) {
  termios current{};
  const bool isTerminal = tcgetattr(STDIN_FILENO, &current) == 0;
  if (!hidden || !isTerminal) {
    writeErr(prompt);
    typedLine line = readTerminalLine(isTerminal && (current.c_lflag & ICANON) != 0);
    // Enter echoed a line feed; Ctrl+D echoes nothing.
    if (line.endOfInput) writeErr("\n");
    return line;
  }

  // Echo goes off before the prompt appears, so nothing typed after it shows.
  // ECHONL still echoes the line feed of Enter, keeping later output on its
  // own line. Canonical mode is asked for, whatever the terminal was in, so
  // that Ctrl+D can be told from a line.
  savedMode = current;
  quietMode = current;
  quietMode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quietMode.c_lflag |= ECHONL | ICANON;
  wantedMode = &quietMode;
  const installedHandlers previous = installHandlers();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quietMode);
  writeErr(prompt);

  typedLine line = readTerminalLine(true);
  while (!line.endOfInput && trim(line.text).empty()) line = readTerminalLine(true);
  if (line.endOfInput) writeErr("\n");
  discardPendingInput();
  tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);

  uninstallHandlers(previous);
  return line;
}

}  // namespace keywright::terminal
