#include <windows.h>
// shellapi.h uses the types that windows.h declares, so it comes second.
#include <shellapi.h>

#include <array>

#include "cli/terminal.h"
#include "config/rules/text.h"
#include "platform/platform.h"

namespace keywright::terminal {
namespace {

// The console input mode before echo was turned off, for the Ctrl+C handler.
DWORD savedMode = 0;

// Ctrl+D and Ctrl+Z end a console read at once, without Enter, and cancel the
// line as Ctrl+D does on a POSIX terminal.
constexpr wchar_t ctrlD = 0x04;
constexpr wchar_t ctrlZ = 0x1A;
constexpr ULONG endOfInputWakeup = (1UL << ctrlD) | (1UL << ctrlZ);

BOOL WINAPI restoreOnInterrupt(DWORD) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(input);  // a half-typed key stays away from the shell
  SetConsoleMode(input, savedMode);
  return FALSE;  // let the default handler end the process
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// A console shows UTF-16 whatever its code page; anything else gets the bytes,
// with no line-break translation.
// The first write that failed, for outputError.
std::string firstOutputError;

void noteFailure(DWORD which, DWORD code) {
  if (!firstOutputError.empty()) return;
  firstOutputError = std::string("write ") +
                     (which == STD_OUTPUT_HANDLE ? "<standard output>" : "<standard error>") +
                     ": " + platform::systemMessage(static_cast<int>(code));
}

void writeTo(DWORD which, std::string_view text) {
  const HANDLE handle = GetStdHandle(which);
  if (isConsole(handle)) {
    const std::wstring wide = platform::wideFromUtf8(text);
    DWORD written = 0;
    if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      noteFailure(which, GetLastError());
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      noteFailure(which, written == 0 ? GetLastError() : ERROR_WRITE_FAULT);
      return;
    }
    text.remove_prefix(written);
  }
}

typedLine readConsoleLine(HANDLE input) {
  std::wstring line;
  std::array<wchar_t, 256> buffer{};
  CONSOLE_READCONSOLE_CONTROL control = {};
  control.nLength = sizeof control;
  control.dwCtrlWakeupMask = endOfInputWakeup;
  typedLine result;
  for (;;) {
    DWORD got = 0;
    if (!ReadConsoleW(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &control) ||
        got == 0) {
      result.endOfInput = true;
      break;
    }
    line.append(buffer.data(), got);
    const std::size_t stop = line.find_first_of(L"\n\x04\x1A");
    if (stop == std::wstring::npos) continue;
    result.endOfInput = line[stop] != L'\n';
    line.resize(stop);
    break;
  }
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  result.text = platform::utf8FromWide(line);
  return result;
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(platform::utf8FromWide(wide[i]));
  LocalFree(wide);
  return args;
}

void writeOut(std::string_view text) {
  writeTo(STD_OUTPUT_HANDLE, text);
}
void writeErr(std::string_view text) {
  writeTo(STD_ERROR_HANDLE, text);
}

std::string outputError() {
  return firstOutputError;
}

bool inputIsTerminal() {
  return isConsole(GetStdHandle(STD_INPUT_HANDLE));
}

std::string readAllInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  std::string data;
  std::array<char, 65536> buffer{};
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) ||
        got == 0)
      break;
    data.append(buffer.data(), got);
  }
  return data;
}

typedLine readLine(std::string_view prompt, bool hidden) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!hidden || !GetConsoleMode(input, &savedMode)) {
    writeErr(prompt);
    typedLine line = readConsoleLine(input);
    if (line.endOfInput) writeErr("\n");  // Enter echoed its line break; Ctrl+D did not
    return line;
  }
  SetConsoleCtrlHandler(restoreOnInterrupt, TRUE);
  SetConsoleMode(input, savedMode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  writeErr(prompt);
  typedLine line = readConsoleLine(input);
  while (!line.endOfInput && trim(line.text).empty()) line = readConsoleLine(input);
  // The rest of a paste is still in the console's input; the shell would read it.
  FlushConsoleInputBuffer(input);
  SetConsoleMode(input, savedMode);
  SetConsoleCtrlHandler(restoreOnInterrupt, FALSE);
  writeErr("\n");  // the Enter key was not echoed either
  return line;
}

}  // namespace keywright::terminal
