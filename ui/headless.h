// The window system of every build without the Windows libraries: a stand-in that
// answers the procedure records (ui/procs.h) with one plain function per row of the
// procedure list. It keeps a record of every window and control, font, message box
// and shell open, answers message boxes and GetMessageW from scripted queues, and can
// be told to fail library loads, procedure look-ups, window creations and fonts. Like
// the real system it delivers wmCreate to the window procedure from inside
// CreateWindowExW. Single-threaded; reset() before each use.
//
// It stays in ui/ rather than beside the tests because it is what stands behind the
// procedure table off Windows: there keywright_ui is this layer (ui/CMakeLists.txt),
// and the window tests, the entry library and the Windows build's own unit tests
// (run under Wine) all link the same library, next to the table whose list it follows.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ui/window.h"

namespace keywright::headless {

inline constexpr std::uint32_t wmClose = 0x10;
inline constexpr std::uint32_t wmQuit = 0x12;
inline constexpr std::int32_t idOk = 1;
inline constexpr handle moduleHandle = 0x400000;  // what GetModuleHandleW(null) gives
// What LoadCursorW gives for the system's cursor with this id, and the cursor
// shown before any SetCursor (the arrow's).
inline constexpr handle systemCursorBase = 0x70000;
inline constexpr handle arrowCursor = systemCursorBase + idcArrow;
// The frame AdjustWindowRectEx(ForDpi) puts around a client area, at 96 DPI and
// scaled by dpi / 96 (rounded down): Windows 10's for an overlapped window.
inline constexpr std::int32_t frameSide = 8;
inline constexpr std::int32_t frameTop = 31;
inline constexpr std::uint32_t swpNoSize = 0x1;

struct windowRecord {
  handle hwnd = 0;  // 0 when the creation failed
  std::uintptr_t exStyle = 0;
  std::optional<std::string> className;
  std::u16string text;    // the current text
  bool nullText = false;  // the creation passed a null text pointer
  std::uintptr_t style = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  handle parent = 0;
  std::uintptr_t id = 0;  // the menu slot
  handle instance = 0;
  std::uintptr_t param = 0;
  handle font = 0;                    // the last font set with wmSetFont
  windowProcedure wndProc = nullptr;  // from its class; null for controls
  bool destroyed = false;
  std::string textUtf8() const;
};

struct classRecord {
  wndClassEx fields;  // as passed; its text pointers are not to be followed later
  std::optional<std::string> className;
};

struct messageBoxRecord {
  handle owner = 0;
  std::optional<std::string> text;  // nullopt: a null pointer was passed
  std::optional<std::string> caption;
  std::uintptr_t style = 0;
};

struct shellOpenRecord {
  handle owner = 0;
  std::optional<std::string> verb, file, parameters, directory;
  std::intptr_t show = 0;
};

struct fontRecord {
  handle font = 0;  // 0 when the creation failed
  std::int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  std::uintptr_t italic = 0, underline = 0, strikeOut = 0, charset = 0, outPrecision = 0,
                 clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  std::optional<std::string> face;
};

struct adjustRecord {
  rect area;  // as passed in
  std::uint32_t style = 0;
  std::int32_t menu = 0;
  std::uint32_t exStyle = 0;
  std::uint32_t dpi = 0;  // 0: AdjustWindowRectEx, which takes no DPI
};

struct placementRecord {
  handle hwnd = 0;
  handle insertAfter = 0;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  std::uint32_t flags = 0;
};

struct sentMessage {
  handle hwnd = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

// One LoadImageW call.
struct imageLoad {
  handle instance = 0;
  std::uintptr_t name = 0;  // a resource id (MAKEINTRESOURCEW)
  std::uint32_t type = 0;
  std::int32_t width = 0, height = 0;
  std::uint32_t flags = 0;
  handle image = 0;  // what it returned
};

// One answer of GetMessageW: its result and the message it fills in.
struct queuedMessage {
  std::int32_t result = 1;
  msg message;
  bool forDialog = false;  // IsDialogMessageW takes this one
};

struct world {
  // Script.
  std::deque<std::int32_t> answers;  // MessageBoxW; idOk once empty
  std::deque<queuedMessage> queue;   // GetMessageW; 0 (quit) once empty
  // PeekMessageW: what arrives while a command waits for a program. A script
  // cannot say when a message comes; this queue is what comes meanwhile, the
  // one above what comes between commands.
  std::deque<queuedMessage> duringWait;
  std::set<std::string> missingLibraries;
  std::set<std::string> missingProcedures;
  std::function<bool(const windowRecord&)> failCreation;  // asked before each creation
  std::function<bool(const fontRecord&)> failFont;        // asked before each font
  std::intptr_t defWindowProcResult = 0;
  // GetSystemMetrics: the answer for an index, 0 for one not listed. The icon
  // sizes start as Windows' at 96 DPI.
  std::map<std::int32_t, std::int32_t> metrics = {{11, 32}, {12, 32}, {49, 16}, {50, 16}};
  std::function<void(std::string_view procedure)> onCall;  // at the start of every procedure
  std::uint32_t systemDpi = 96;                            // GetDpiForSystem
  std::uint32_t windowDpi = 96;                            // GetDpiForWindow, for every live window

  // Record.
  std::vector<std::string> loads;    // library file names, each load attempt
  std::vector<std::string> lookups;  // procedure names, each look-up
  std::vector<std::string> calls;    // procedure names, each call
  std::vector<classRecord> classes;
  std::deque<windowRecord> windows;  // every creation, failed ones included (hwnd 0)
  std::vector<fontRecord> fonts;
  std::vector<messageBoxRecord> messageBoxes;
  std::vector<shellOpenRecord> shellOpens;
  std::vector<sentMessage> sent;                  // SendMessageW
  std::vector<sentMessage> delivered;             // to a window procedure, by creation or dispatch
  std::vector<sentMessage> defaulted;             // DefWindowProcW
  std::vector<sentMessage> translated;            // TranslateMessage
  std::vector<std::uintptr_t> getMessageFilters;  // window, min, max of each GetMessageW
  std::vector<std::pair<handle, std::optional<std::string>>> textWrites;  // SetWindowTextW
  std::vector<std::int32_t> quitCodes;
  std::vector<std::pair<handle, std::intptr_t>> shows;  // ShowWindow
  std::vector<handle> updates;                          // UpdateWindow
  std::vector<handle> modules;                          // GetModuleHandleW results
  std::vector<imageLoad> images;                        // LoadImageW
  std::vector<initCommonControlsEx> commonControls;     // InitCommonControlsEx
  handle focus = 0;                                     // the last control given the focus
  std::size_t peeks = 0;                                // PeekMessageW calls
  handle cursor = arrowCursor;                          // the cursor shown now
  std::vector<handle> cursors;                          // SetCursor, each cursor set
  std::vector<adjustRecord> adjusts;        // AdjustWindowRectEx and AdjustWindowRectExForDpi
  std::vector<placementRecord> placements;  // SetWindowPos
  std::vector<handle> deleted;              // DeleteObject
};

world& state();
void reset();  // a fresh world; also forgets the procedure table's resolutions

// The live window or control with this handle, or null.
windowRecord* find(handle hwnd);
// The successfully created controls whose parent is `parent`, in creation order.
std::vector<const windowRecord*> childrenOf(handle parent);
// The text at a NUL-terminated UTF-16 pointer, nullopt for null.
std::optional<std::string> textAt(const char16_t* units);

}  // namespace keywright::headless
