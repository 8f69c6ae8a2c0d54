// The status line and the running-Codex test. Neither reports a failure: every
// failure turns into one of the fixed texts.
#include "config/status.h"

#include <vector>

#include "config/backup.h"
#include "config/path.h"
#include "config/update.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view pieceSeparator = "    ";
constexpr std::string_view configFound = "已发现配置文件";
constexpr std::string_view configMissing = "未发现配置文件";
constexpr std::string_view backupFound = "已有备份：";
constexpr std::string_view backupMissing = "暂无备份";
constexpr std::string_view codexRunning = "Codex 正在运行，配置后建议重启";
constexpr std::string_view codexNotRunning = "Codex 未运行";

constexpr std::string_view taskListProgram = "tasklist";
constexpr std::string_view codexImage = "Codex.exe";

}  // namespace

std::string summaryFor(std::string_view codexHome) {
  std::string line(platform::exists(joinPath(codexHome, configFileName)) ? configFound
                                                                         : configMissing);
  line += pieceSeparator;
  if (result<std::string> latest = latestBackup(codexHome); latest.ok()) {
    line += backupFound;
    line += baseName(latest.value);
  } else {
    line += backupMissing;
  }
  line += pieceSeparator;
  line += isCodexRunning() ? codexRunning : codexNotRunning;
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
