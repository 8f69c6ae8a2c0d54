// The five commands of the main window and the dialogs and control-text helpers
// they share. Each command runs to its end on the window's thread, reports in a
// modal box owned by handles.window and refreshes the status field only after a
// successful change (or when asked to, command 1001).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/window.h"

namespace keywright {

inline constexpr std::string_view dialogCaption = "Keywright";
inline constexpr std::string_view shellVerb = "open";

inline constexpr std::uintptr_t mbOK = 0;
inline constexpr std::uintptr_t mbIconInfo = 64;
inline constexpr std::uintptr_t mbIconError = 16;
inline constexpr std::uintptr_t mbYesNo = 4;
inline constexpr std::uintptr_t mbIconQuestion = 32;
inline constexpr std::int32_t idYes = 6;

inline constexpr std::string_view emptyKeyMessage = "请先把 API Key 粘贴到输入框里。";
inline constexpr std::string_view codexRunningQuestion =
    "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n\n要继续吗？";
inline constexpr std::string_view applyFailedPrefix = "配置失败：\n";
inline constexpr std::string_view restoreFailedPrefix = "恢复失败：\n";

// "这个 API Key 看起来不是以 sk- 开头。..." with the key prefix in the middle.
std::string prefixQuestion();

void applyConfig();
void restoreBackup();
void refreshSummary();
void openCodexHome();
void openNewAPI();

void showInfo(handle hwnd, std::string_view text);
void showError(handle hwnd, std::string_view text);
std::int32_t askYesNo(std::string_view text);

std::string getText(handle hwnd);
void setText(handle hwnd, std::string_view text);

}  // namespace keywright
