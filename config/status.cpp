// The status line and the running-Codex test. Neither reports a failure: every
// failure turns into one of the fixed texts.
#include "config/status.h"

#include <vector>

#include "config/backup.h"
#include "config/messages.h"
#include "config/path.h"
#include "config/update.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view taskListProgram = "tasklist";
constexpr std::string_view codexImage = "Codex.exe";

}  // namespace

std::string summaryFor(std::string_view codexHome) {
  std::string line(platform::exists(joinPath(codexHome, configFileName)) ? configFoundText
                                                                         : configMissingText);
  line += pieceSeparator;
  if (result<std::string> latest = latestBackup(codexHome); latest.ok()) {
    line += fillText(backupFoundText, {{"name", baseName(latest.value)}});
  } else {
    line += backupMissingText;
  }
  line += pieceSeparator;
  line += isCodexRunning() ? codexRunningText : codexNotRunningText;
  return line;
}

bool isCodexRunning() {
  const std::vector<std::string> args{"/FI", "IMAGENAME eq " + std::string(codexImage)};
  platform::processResult run = platform::runProgram(std::string(taskListProgram), args);
  // A failed run says nothing about Codex, whatever it printed.
  if (!run.started || run.exitCode != 0) return false;
  return run.output.find(codexImage) != std::string::npos;
}

}  // namespace keywright
