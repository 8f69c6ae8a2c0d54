// Runs the built keywright-cli as a user would: chosen arguments, standard input
// from a pipe (or a pseudo-terminal), a chosen environment, and captured
// standard output, standard error and exit status.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace keywright::clitest {

struct runResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// `environment` is the child's whole environment.
runResult runCli(const std::vector<std::string>& args, const std::string& input,
                 const std::map<std::string, std::string>& environment);

// One exchange with the program on a terminal: wait until the terminal shows
// `waitFor`, then type `type`.
struct terminalStep {
  std::string waitFor;
  std::string type;
};
struct terminalResult {
  int exitCode = -1;
  std::string out;       // standard output (a pipe)
  std::string screen;    // everything the terminal showed: prompts, echo, errors
  bool stalled = false;  // a prompt did not appear before the program ended
};
// Standard input and standard error are a pseudo-terminal. POSIX only.
terminalResult runCliOnTerminal(const std::vector<std::string>& args,
                                const std::vector<terminalStep>& steps,
                                const std::map<std::string, std::string>& environment);

// Every entry below `root`: relative path -> kind, size, content and write time,
// so two snapshots differ when anything was created, removed or rewritten.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

std::string readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::string& data);

// A UTF-8 text as a path and back, on every platform.
std::filesystem::path u8path(const std::string& text);
std::string pathText(const std::filesystem::path& path);

}  // namespace keywright::clitest
