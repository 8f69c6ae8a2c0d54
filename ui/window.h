// The main window: the platform's values it uses, the UI handles it fills, the
// window procedure and the functions that build the fonts and the fifteen controls.
// Every platform call goes through the procedure table (ui/procs.h).
//
// The layout is written in pixels at 96 DPI and drawn at the window's DPI: the
// controls, their four fonts and the window itself are scaled by dpi / 96 when
// the window is built and again when it moves to a monitor of another scale.
#pragma once

#include <cstdint>
#include <string_view>

#include "config/catalogue/messages.h"
#include "ui/procs.h"

namespace keywright {

// Filled once: `window` by the process entry, the rest by buildUI. Never cleared.
struct uiHandles {
  handle window = 0;
  handle apiKey = 0;
  handle summary = 0;
  handle font = 0;
  handle titleFont = 0;
  handle boldFont = 0;
  handle smallFont = 0;
  std::uint32_t dpi = 0;  // what the layout and the fonts were made for; 0 before buildUI
};
extern uiHandles handles;

inline constexpr std::uintptr_t wsOverlappedWindow = 0x00CF0000;
inline constexpr std::uintptr_t wsVisible = 0x10000000;
inline constexpr std::uintptr_t wsChild = 0x40000000;
inline constexpr std::uintptr_t wsTabStop = 0x00010000;
inline constexpr std::uintptr_t wsVScroll = 0x00200000;
inline constexpr std::uintptr_t esLeft = 0;
inline constexpr std::uintptr_t esPassword = 0x20;
inline constexpr std::uintptr_t esMultiline = 0x4;
inline constexpr std::uintptr_t esAutovscroll = 0x40;
inline constexpr std::uintptr_t esReadonly = 0x800;
inline constexpr std::uintptr_t bsPushbutton = 0;
inline constexpr std::uintptr_t ssLeft = 0;
inline constexpr std::int32_t cwUseDefault = INT32_MIN;  // 0x80000000
inline constexpr std::uintptr_t swShow = 5;
inline constexpr std::uint32_t wmCreate = 1;
inline constexpr std::uint32_t wmDestroy = 2;
inline constexpr std::uint32_t wmCommand = 273;
inline constexpr std::uint32_t wmSetFont = 48;
inline constexpr std::uint32_t emSetSel = 0xB1;  // EM_SETSEL: from 0 to -1 selects everything
inline constexpr std::uint32_t wmClose = 0x10;
inline constexpr std::uint32_t wmQuit = 0x12;
inline constexpr std::uint32_t wmSetCursor = 0x20;
inline constexpr std::uint32_t pmRemove = 1;  // PeekMessageW takes the message it returns
// The system's cursors, passed to LoadCursorW as their ids in place of a name.
inline constexpr std::uintptr_t idcArrow = 32512;
inline constexpr std::uintptr_t idcWait = 32514;
inline constexpr std::uint32_t wmActivate = 6;
inline constexpr std::uint32_t waInactive = 0;  // WM_ACTIVATE's low word when deactivated
inline constexpr std::uint32_t wmChar = 0x102;
inline constexpr std::uintptr_t ctrlA = 1;            // the character Ctrl+A types
inline constexpr std::uint32_t dmGetDefId = 0x400;    // DM_GETDEFID, asked by dialog navigation
inline constexpr std::uintptr_t dcHasDefId = 0x534B;  // DC_HASDEFID, DM_GETDEFID's high word
inline constexpr std::uint32_t wmDpiChanged = 0x2E0;
inline constexpr std::uintptr_t wsExClientEdge = 0x200;  // a sunken edge: the field looks like one
inline constexpr std::uint32_t swpNoZOrder = 0x4;
inline constexpr std::uint32_t swpNoActivate = 0x10;
inline constexpr std::uint32_t swpNoMove = 0x2;

inline constexpr std::uintptr_t idDetect = 1001;
inline constexpr std::uintptr_t idOpenDir = 1002;
inline constexpr std::uintptr_t idOpenNewAPI = 1003;
inline constexpr std::uintptr_t idRestore = 1004;
inline constexpr std::uintptr_t idApply = 1005;

inline constexpr std::uintptr_t labelStyle = wsChild | wsVisible | ssLeft;
inline constexpr std::uintptr_t buttonStyle = wsChild | wsVisible | wsTabStop | bsPushbutton;
inline constexpr std::uintptr_t keyFieldStyle =
    wsChild | wsVisible | wsTabStop | esLeft | esPassword;
inline constexpr std::uintptr_t statusFieldStyle =
    wsChild | wsVisible | wsVScroll | esLeft | esMultiline | esAutovscroll | esReadonly;
inline constexpr std::uintptr_t mainWindowStyle = wsOverlappedWindow | wsVisible;

inline constexpr std::string_view windowClassName = "KeywrightWindow";
// The client area at 96 DPI: the layout with the margins it sets itself. Its
// widest rows end at x 684, so the right margin is the left one (36); the title
// starts at y 24 and the status field ends at 494, so 24 is left below it too.
inline constexpr int clientWidth = 720;
inline constexpr int clientHeight = 518;
inline constexpr std::uint32_t defaultDpi = 96;
inline constexpr std::uintptr_t classBackground = 5;  // system colour index 4 (COLOR_MENU) + 1
inline constexpr std::string_view fontFace = "Microsoft YaHei UI";

// A command runs to its end before the next one starts. While it waits for a
// program (the task list, Codex), the window keeps answering its messages:
// it paints, shows the wait cursor and drops every command that arrives
// meanwhile; a close asked for then comes once the command has ended.
std::intptr_t windowProc(handle hwnd, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam);
void buildUI(handle hwnd);

// The window's outer width and height for the layout at `dpi`: the scaled client
// area with the caption and frame that the system gives the main window's style.
struct windowSize {
  int width = 0;
  int height = 0;
  bool operator==(const windowSize&) const = default;
};
windowSize windowSizeFor(std::uint32_t dpi);

// The DPI of the system (96 where it cannot say) and of a window (the system's
// where it cannot say).
std::uint32_t systemDpi();
std::uint32_t windowDpi(handle hwnd);

// Keys the window answers itself before dialog navigation sees them: Ctrl+A in
// the key field selects its whole text. True when the message was taken.
bool takeKey(const msg& message);

// One message taken from the queue, as the message loop and a command's wait
// both hand it on: the window's own keys, dialog navigation, then the usual
// translation and dispatch.
void deliverMessage(msg& message);

}  // namespace keywright
