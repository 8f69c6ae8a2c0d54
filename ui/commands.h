// The five commands of the main window and the dialogs and control-text helpers
// they share. Each command runs to its end on the window's thread, reports in a
// modal box owned by handles.window and refreshes the status field only after a
// successful change (or when asked to, command 1001).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/catalogue/messages.h"
#include "ui/window.h"

namespace keywright {

inline constexpr std::string_view shellVerb = "open";

inline constexpr std::uintptr_t mbOK = 0;
inline constexpr std::uintptr_t mbIconInfo = 64;
inline constexpr std::uintptr_t mbIconError = 16;
inline constexpr std::uintptr_t mbIconWarning = 48;
inline constexpr std::uintptr_t mbYesNo = 4;
inline constexpr std::uintptr_t mbIconQuestion = 32;
inline constexpr std::int32_t idYes = 6;

void applyConfig();
void restoreBackup();
void refreshSummary();
// Command 1001: refreshes the status line, then answers in a box: what would
// stop Codex from loading a config.toml that Keywright wrote or from using the
// gateway, or else that Codex will work through the gateway (its host and the
// key's last characters).
void detectStatus();
void openCodexHome();
void openNewAPI();

void showInfo(handle hwnd, std::string_view text);
void showError(handle hwnd, std::string_view text);
std::int32_t askYesNo(std::string_view text);

std::string getText(handle hwnd);
void setText(handle hwnd, std::string_view text);

}  // namespace keywright
