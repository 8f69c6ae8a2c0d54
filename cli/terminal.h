// The console as the command line needs it: arguments and output in UTF-8,
// standard input read whole, and prompts on a terminal, one of them without
// echo. One implementation per system: terminal_posix.cpp, terminal_windows.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keywright::terminal {

// The program's arguments (without the program name) as UTF-8. On Windows they
// come from the wide command line, so non-ASCII paths survive any code page.
std::vector<std::string> arguments(int argc, char** argv);

// Writes UTF-8 text to standard output / standard error. A Windows console gets
// it as UTF-16; files and pipes get the bytes unchanged.
void writeOut(std::string_view text);
void writeErr(std::string_view text);

// The first failed write to either output, as "write <standard output>:
// <the system's message>"; "" while every write has gone through.
std::string outputError();

// True when standard input is an interactive terminal (a console on Windows).
bool inputIsTerminal();

// All of standard input as raw bytes (empty when it cannot be read).
std::string readAllInput();

// One line read at a prompt, without its line break. `endOfInput` is set when
// the input ended before a line break (Ctrl+D, or Ctrl+Z then Enter on a
// Windows console); `text` then holds what was typed before it.
struct typedLine {
  std::string text;
  bool endOfInput = false;
};

// Shows `prompt` on standard error and reads one line from the terminal. The
// cursor is left at the start of a new line however the line ended.
//
// `hidden` is the key prompt: echo is off while the line is typed, lines of
// nothing but white space are skipped (a key copied from a web page often
// begins with a line break), and once the line is read everything else still
// pending in the terminal's input is discarded, so the rest of a paste never
// reaches the shell. The previous mode comes back on every way out, an
// interrupt or a kill included, and before the program stops on Ctrl+Z; echo
// goes off again when it is continued.
typedLine readLine(std::string_view prompt, bool hidden);

}  // namespace keywright::terminal
