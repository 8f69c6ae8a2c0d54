// The status line and the running-Codex test. Neither reports a failure: every
// failure turns into one of the fixed texts, or names what could not be read.
#include "config/store/status.h"

#include <vector>

#include "config/catalogue/messages.h"
#include "config/rules/text.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/path.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view taskListProgram = "tasklist";
constexpr std::string_view codexImage = "Codex.exe";
#ifndef _WIN32
// The program of the npm package, of the IDE extensions and the desktop app's
// app-server: each reads the configuration of its own Codex home.
constexpr std::string_view codexProgram = "codex";
const char* const userHomeVariable = "HOME";
#endif

// Windows compares image names without letter case: the filter finds
// "codex.exe" (the npm package) as well as "Codex.exe", and so must the
// reading of its output.
bool taskListNamesCodex() {
  const std::vector<std::string> args{"/FI", "IMAGENAME eq " + std::string(codexImage)};
  platform::processResult run = platform::runProgram(std::string(taskListProgram), args);
  // A failed run says nothing about Codex, whatever it printed.
  if (!run.started || run.exitCode != 0) return false;
  return lowerAscii(run.output).find(lowerAscii(codexImage)) != std::string::npos;
}

}  // namespace

statusSummary summarize(std::string_view codexHome) {
  statusSummary summary;
  std::string& line = summary.line;
  const std::string configPath = joinPath(codexHome, configFileName);
  if (platform::exists(configPath)) {
    // Found only where the apply could use it: a folder, a pipe or a device
    // under the name (or a link to one) is named, as the apply refuses it.
    switch (platform::diagnose(configPath)) {
      case platform::fileProblem::isDirectory: line = configIsFolderText; break;
      case platform::fileProblem::notRegular: line = configNotRegularText; break;
      default: line = configFoundText; break;
    }
    summary.complete = line == configFoundText;
  } else if (std::string error = unreadableFolder(cleanPath(codexHome)); !error.empty()) {
    line = fillText(homeUnreadableText, {{"error", error}});
    summary.complete = false;
  } else if (!platform::missing(configPath)) {
    line = fillText(configUnreadableText, {{"error", platform::readFile(configPath).error}});
    summary.complete = false;
  } else if (const std::string folder = cleanPath(codexHome); platform::missing(folder)) {
    line = fillText(homeMissingText, {{"home", folder}});
  } else {
    line = configMissingText;
  }
  line += pieceSeparator;
  if (result<std::string> latest = latestBackup(codexHome); latest.ok()) {
    line += fillText(backupFoundText, {{"name", baseName(latest.value)}});
  } else if (std::string error = unreadableFolder(backupDirFor(codexHome)); !error.empty()) {
    line += fillText(backupsUnreadableText, {{"error", error}});
    summary.complete = false;
  } else {
    line += backupMissingText;
  }
  line += pieceSeparator;
  line += isCodexRunning(codexHome) ? codexRunningText : codexNotRunningText;
  return summary;
}

std::string summaryFor(std::string_view codexHome) {
  return summarize(codexHome).line;
}

#ifndef _WIN32
namespace {

// The folder a home names once its links are followed: a Codex started with
// CODEX_HOME=/x/link reads /x/run when the link points there. A home that
// cannot be resolved (not there yet) is compared as written, cleaned.
std::string folderOf(std::string_view home) {
  const std::string cleaned = cleanPath(home);
  std::string resolved = platform::resolvedPath(cleaned);
  return resolved.empty() ? cleaned : resolved;
}

}  // namespace
#endif

bool isCodexRunning([[maybe_unused]] std::string_view codexHome) {
  if (taskListNamesCodex()) return true;
#ifndef _WIN32
  const std::string home = folderOf(codexHome);
  for (const platform::runningProcess& process :
       platform::findProcesses(codexProgram, {codexHomeVariable, userHomeVariable})) {
    if (!process.environmentKnown) return true;
    const std::string& fromVariable = process.values[0];
    const std::string& userHome = process.values[1];
    // Codex takes CODEX_HOME when set, else .codex in the user's home; with
    // neither it finds no home at all.
    if (fromVariable.empty() && userHome.empty()) continue;
    const std::string reads =
        folderOf(fromVariable.empty() ? joinPath(userHome, codexHomeName) : fromVariable);
    if (reads == home) return true;
  }
#endif
  return false;
}

}  // namespace keywright
