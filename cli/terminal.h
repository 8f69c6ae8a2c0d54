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

// True when standard input is an interactive terminal (a console on Windows).
bool inputIsTerminal();

// All of standard input as raw bytes (empty when it cannot be read).
std::string readAllInput();

// Shows `prompt` on standard error and reads one line from the terminal,
// without its line break. `hidden` turns echo off while the line is typed; the
// previous mode comes back afterwards, also when the program is interrupted.
std::string readLine(std::string_view prompt, bool hidden);

}  // namespace keywright::terminal
