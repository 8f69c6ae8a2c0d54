// The one-line status summary and the running-Codex test.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

// "<exists>    <backup>    <running>", never failing. `complete` is false when
// a piece could not be looked at (a folder that cannot be read), which the
// line then names with the system's message, and when the configuration file
// is something the apply cannot use (a folder, a pipe, a device).
struct statusSummary {
  std::string line;
  bool complete = true;
};
statusSummary summarize(std::string_view codexHome);
std::string summaryFor(std::string_view codexHome);  // summarize(codexHome).line

// Whether a Codex process that reads the configuration in `codexHome` runs:
// the status line, the doctor and the question before a write all ask this.
// `tasklist /FI "IMAGENAME eq Codex.exe"` exits 0 and its output names
// codex.exe in any letter case (the command-line Codex, its app-server and the
// desktop app alike); elsewhere also a process named codex whose CODEX_HOME,
// else HOME/.codex, is `codexHome` (or whose environment is unknown), both
// sides compared by the folder they name once links are followed.
bool isCodexRunning(std::string_view codexHome);

}  // namespace keywright
