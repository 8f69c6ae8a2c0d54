// The texts both front ends (the window and keywright-cli) show for the same
// outcome, kept in one place so the two never drift apart.
#pragma once

#include <string>
#include <string_view>

#include "config/gateway.h"
#include "config/update.h"

namespace keywright {

inline constexpr std::string_view applyFailedPrefix = "配置失败：\n";
inline constexpr std::string_view restoreFailedPrefix = "恢复失败：\n";
inline constexpr std::string_view codexRunningQuestion =
    "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n\n要继续吗？";

// "这个 API Key 看起来不是以 sk- 开头。..." with the key prefix in the middle.
inline std::string prefixQuestion() {
  return "这个 API Key 看起来不是以 " + std::string(keyPrefix) +
         " 开头。\n\n如果你确认它是 NewAPI 生成的 Key，可以继续配置。\n\n要继续吗？";
}

// The success report of an apply: the written file and the backup note.
inline std::string applySuccessText(const applyResult& result) {
  const std::string backupNote = result.backupPath.empty()
                                     ? std::string("这是首次创建配置文件。")
                                     : "旧配置已备份到：\n" + result.backupPath;
  std::string text = "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n" +
                     result.configPath + "\n\n" + backupNote;
  for (const std::string& warning : result.warnings) text += "\n\n注意：" + warning;
  return text;
}

inline std::string restoreSuccessText(std::string_view backupPath) {
  return "已恢复最近备份：\n" + std::string(backupPath) + "\n\n请重启 Codex。";
}

}  // namespace keywright
