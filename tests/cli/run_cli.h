// Runs the built keywright-cli as a user would: chosen arguments, standard input
// from a pipe (or a pseudo-terminal), a chosen environment, and captured
// standard output, standard error and exit status.
#pragma once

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

}  // namespace keywright::clitest
