// The texts both front ends (the window and keywright-cli) show for the same
// outcome, kept in one place so the two never drift apart.
#pragma once

#include <string>
#include <string_view>

#include "config/backup.h"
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

// Hint lines the core adds to a file error when the system shows the cause.
inline constexpr std::string_view directoryHint =
    "提示：这里有一个同名的文件夹，配置文件写不到它的位置上。请把这个文件夹移走或改名后再试。";
inline constexpr std::string_view readOnlyHint =
    "提示：这个文件是只读的。请在文件属性里去掉“只读”（或给自己写入权限）后再试。";
inline constexpr std::string_view inUseHint =
    "提示：另一个程序正占用这个文件。请关闭它（例如 Codex 或编辑器）后再试。";

inline constexpr std::string_view ownerOnlyNote =
    "配置文件里保存着 API Key，已把它改为只有你自己能读写（权限 0600）。";

// The success report of an apply: the written file and the backup note, or
// that nothing needed writing.
inline std::string applySuccessText(const applyResult& result) {
  std::string text;
  if (result.unchanged) {
    text =
        "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n" + result.configPath;
  } else {
    const std::string backupNote = result.backupPath.empty()
                                       ? std::string("这是首次创建配置文件。")
                                       : "旧配置已备份到：\n" + result.backupPath;
    text = "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n" +
           result.configPath + "\n\n" + backupNote;
  }
  if (result.madeOwnerOnly) text += "\n\n" + std::string(ownerOnlyNote);
  for (const std::string& warning : result.warnings) text += "\n\n注意：" + warning;
  return text;
}

// The success report of a restore: the restored file and where the replaced
// config.toml was kept. `newest` when it was the newest backup, not a chosen file.
inline std::string restoreSuccessText(const restoreResult& result, bool newest = true) {
  std::string text = (newest ? "已恢复最近备份：\n" : "已恢复备份：\n") + result.backupPath;
  if (!result.keptPath.empty()) text += "\n\n恢复前的配置已另存为：\n" + result.keptPath;
  return text + "\n\n请重启 Codex。";
}

}  // namespace keywright
