// Every text Keywright shows its user, in one place: the window and its boxes,
// the status line, keywright-cli, and the errors and findings of the core. The
// sections follow the user's path: the window, the questions before a write,
// the results, then the errors and findings by where they arise.
//
// A text that varies holds named places such as {path}; fillText puts the
// values in, so that each sentence is read here whole. Texts with parts that
// come and go are put together in messages.cpp, from the pieces here. The system's own file
// errors ("open <path>: <the system's message>") come from the platform layer
// and are not repeated here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace keywright {

// One named place of a text and the value that goes there.
struct textValue {
  std::string_view name;
  std::string_view value;
};

// `text` with each "{name}" of `values` replaced by its value, in one pass: an
// inserted value is never searched again. Braces that name no given value stay
// as they are (TOML's "{ ... }" appears in some texts).
std::string fillText(std::string_view text, std::initializer_list<textValue> values);

// ---------------------------------------------------------------------------
// The window

// ---------------------------------------------------------------------------
// Questions asked before a write, and their answers on the command line

inline constexpr std::string_view codexRunningQuestion =
    "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n\n要继续吗？";

inline constexpr std::string_view prefixQuestionText =
    "这个 API Key 看起来不是以 {prefix} 开头。\n\n如果你确认它是 NewAPI 生成的 Key，可以继续配置。"
    "\n\n要继续吗？";
// prefixQuestionText with the key prefix in its place.
std::string prefixQuestion();

// ---------------------------------------------------------------------------
// The results of apply and restore

inline constexpr std::string_view applyFailedPrefix = "配置失败：\n";
inline constexpr std::string_view restoreFailedPrefix = "恢复失败：\n";

inline constexpr std::string_view ownerOnlyNote =
    "配置文件里保存着 API Key，已把它改为只有你自己能读写（权限 0600）。";

inline constexpr std::string_view appliedText =
    "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n{config}\n\n{backup}";
inline constexpr std::string_view backupMadeNote = "旧配置已备份到：\n{backup}";
inline constexpr std::string_view firstConfigNote = "这是首次创建配置文件。";
inline constexpr std::string_view unchangedText =
    "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n{config}";
// Each warning of a successful apply, after the report.
inline constexpr std::string_view warningNote = "\n\n注意：{warning}";

inline constexpr std::string_view restoredNewestText = "已恢复最近备份：\n{backup}";
inline constexpr std::string_view restoredChosenText = "已恢复备份：\n{backup}";
inline constexpr std::string_view keptBeforeRestoreNote = "\n\n恢复前的配置已另存为：\n{kept}";
inline constexpr std::string_view restartAfterRestore = "\n\n请重启 Codex。";

struct applyResult;
struct restoreResult;

// The success report of an apply: the written file and the backup note, or
// that nothing needed writing.
std::string applySuccessText(const applyResult& result);

// The success report of a restore: the restored file and where the replaced
// config.toml was kept. `newest` when it was the newest backup, not a chosen file.
std::string restoreSuccessText(const restoreResult& result, bool newest = true);

// ---------------------------------------------------------------------------
// Hints added to a file error when the system shows its cause

inline constexpr std::string_view directoryHint =
    "提示：这里有一个同名的文件夹，配置文件写不到它的位置上。请把这个文件夹移走或改名后再试。";
inline constexpr std::string_view readOnlyHint =
    "提示：这个文件是只读的。请在文件属性里去掉“只读”（或给自己写入权限）后再试。";
inline constexpr std::string_view inUseHint =
    "提示：另一个程序正占用这个文件。请关闭它（例如 Codex 或编辑器）后再试。";

// ---------------------------------------------------------------------------
// The status line

// ---------------------------------------------------------------------------
// The inputs: key, address, provider id

// ---------------------------------------------------------------------------
// The Codex home

// ---------------------------------------------------------------------------
// The guard: a merge whose result Codex would refuse

// ---------------------------------------------------------------------------
// Backups and the lock

// ---------------------------------------------------------------------------
// Findings of the doctor (keywright-cli doctor, and the window's warnings)

// ---------------------------------------------------------------------------
// The online check (keywright-cli doctor --online)

// ---------------------------------------------------------------------------
// keywright-cli

}  // namespace keywright
