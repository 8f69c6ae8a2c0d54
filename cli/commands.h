// The command line's commands: argument handling and messages around the
// configuration core, with no configuration logic of their own. The texts are
// the window's texts, printed instead of shown in message boxes.
#pragma once

#include <string>
#include <vector>

namespace keywright {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;  // the core failed, or the user declined
inline constexpr int exitUsage = 2;    // unknown command or option, missing value
// apply wrote the file (or found it current), but Codex will still refuse it
// or go around the gateway: the window's warnings are on standard error.
inline constexpr int exitWrittenButBlocked = 3;
// apply or restore changed the files, but standard output failed, so the
// report did not reach its reader: standard error names what was changed.
inline constexpr int exitChangedButUnreported = 4;

// What the arguments ask for. `usageError` is set (and nothing else counts)
// when they cannot be understood.
struct cliOptions {
  std::string command;
  std::string home;     // empty: defaultCodexHome()
  std::string baseURL;  // apply and preview
  std::string providerID;
  std::string providerName;
  bool yes = false;
  bool json = false;    // doctor
  bool online = false;  // doctor
  bool remove = false;  // preview: what remove would do
  std::string codex;    // doctor: the Codex program to ask (empty: codex on the search path)
  // restore FILE: a file from the `backups` list instead of the newest backup.
  std::string restoreFile;
  bool restoreFileGiven = false;
  bool help = false;
  bool version = false;
  std::string usageError;
};
cliOptions parseArguments(const std::vector<std::string>& args);

// The text of --help, and of a usage error after its message.
std::string usageText();

// Runs the program on its arguments (without the program name) and returns the
// exit status.
int runCli(const std::vector<std::string>& args);

}  // namespace keywright
