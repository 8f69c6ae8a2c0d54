// The procedure table: every window-system, drawing, shell and common-controls procedure (and
// GetModuleHandleW) is reached through a named record instead of the import table,
// so keywright.exe imports nothing but KERNEL32 and the C runtime. The records are
// the platform's lazily resolved system procedures (platform/system_library.h): a
// record's library is loaded (from the system directory only) at the first call of
// any of its procedures, and the procedure's address is looked up by name at its
// own first call; both are kept. A record that cannot be resolved stays unresolved:
// calling it does nothing and returns a zero result, so a missing procedure never
// becomes a call to a null address.
//
//   auto text = utf16Ptr("Keywright");
//   call(procSetWindowTextW, hwnd, text.get());
//
// KEYWRIGHT_PROCEDURES below is the only list of the procedures. Each row names the
// library, the result and the Win32 name, and carries the Win32 prototype written in
// this program's types; every record, the headless stand-ins (ui/headless.cpp) and
// the check against the system's own headers (procs_windows.cpp) are made from it,
// so a call with a wrong argument list does not compile. Built for 64-bit Windows,
// where the Win32 calling convention is the only one.
#pragma once

#include <cstdint>

#include "platform/system_library.h"

namespace keywright {

using handle = std::uintptr_t;  // a platform handle, 0 meaning none

using windowProcedure = std::intptr_t (*)(handle hwnd, std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam);

// The platform's WNDCLASSEXW, in its order and widths.
struct wndClassEx {
  std::uint32_t size = 0;
  std::uint32_t style = 0;
  windowProcedure wndProc = nullptr;
  std::int32_t clsExtra = 0;
  std::int32_t wndExtra = 0;
  handle instance = 0;
  handle icon = 0;
  handle cursor = 0;
  handle background = 0;
  const char16_t* menuName = nullptr;
  const char16_t* className = nullptr;
  handle iconSm = 0;
};

// The platform's POINT and MSG.
struct point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct msg {
  handle hwnd = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::uint32_t time = 0;
  point pt;
};

// The platform's RECT: edges, right and bottom exclusive.
struct rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
};

// The platform's INITCOMMONCONTROLSEX: its own size, and which classes to register.
struct initCommonControlsEx {
  std::uint32_t size = 0;
  std::uint32_t classes = 0;
};

static_assert(sizeof(void*) != 8 || sizeof(wndClassEx) == 80, "WNDCLASSEXW is 80 bytes on 64-bit");
static_assert(sizeof(void*) != 8 || sizeof(msg) == 48, "MSG is 48 bytes on 64-bit");

// The Win32 types, as this program writes them: HWND, HMENU, HINSTANCE, HMODULE,
// HFONT, HGDIOBJ, HICON, HCURSOR and HANDLE are `handle`; RECT is `rect`; DWORD and
// UINT std::uint32_t; int and BOOL std::int32_t; ATOM std::uint16_t; WPARAM
// std::uintptr_t; LPARAM and LRESULT std::intptr_t; LPCWSTR const char16_t* and
// LPWSTR char16_t*; a resource name passed as a number (MAKEINTRESOURCEW)
// std::uintptr_t.
#define KEYWRIGHT_LIBRARIES(X) X(user32) X(kernel32) X(gdi32) X(shell32) X(comctl32)

// X(library, result, name, (parameters))
#define KEYWRIGHT_PROCEDURES(X)                                                                    \
  X(kernel32, handle, GetModuleHandleW, (const char16_t* moduleName))                              \
  X(user32, std::uint16_t, RegisterClassExW, (const wndClassEx* windowClass))                      \
  X(user32, handle, CreateWindowExW,                                                               \
    (std::uint32_t exStyle, const char16_t* className, const char16_t* windowName,                 \
     std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, \
     handle parent, handle menu, handle instance, void* param))                                    \
  X(user32, std::int32_t, ShowWindow, (handle hwnd, std::int32_t command))                         \
  X(user32, std::int32_t, SetWindowPos,                                                            \
    (handle hwnd, handle insertAfter, std::int32_t x, std::int32_t y, std::int32_t width,          \
     std::int32_t height, std::uint32_t flags))                                                    \
  X(user32, std::int32_t, AdjustWindowRectEx,                                                      \
    (rect * area, std::uint32_t style, std::int32_t menu, std::uint32_t exStyle))                  \
  X(user32, std::int32_t, AdjustWindowRectExForDpi,                                                \
    (rect * area, std::uint32_t style, std::int32_t menu, std::uint32_t exStyle,                   \
     std::uint32_t dpi))                                                                           \
  X(user32, std::uint32_t, GetDpiForWindow, (handle hwnd))                                         \
  X(user32, std::uint32_t, GetDpiForSystem, ())                                                    \
  X(user32, std::int32_t, UpdateWindow, (handle hwnd))                                             \
  X(user32, std::int32_t, GetMessageW,                                                             \
    (msg * message, handle hwnd, std::uint32_t filterMin, std::uint32_t filterMax))                \
  X(user32, std::int32_t, PeekMessageW,                                                            \
    (msg * message, handle hwnd, std::uint32_t filterMin, std::uint32_t filterMax,                 \
     std::uint32_t remove))                                                                        \
  X(user32, std::int32_t, IsDialogMessageW, (handle dialog, msg * message))                        \
  X(user32, std::int32_t, TranslateMessage, (const msg* message))                                  \
  X(user32, std::intptr_t, DispatchMessageW, (const msg* message))                                 \
  X(user32, std::intptr_t, DefWindowProcW,                                                         \
    (handle hwnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam))             \
  X(user32, void, PostQuitMessage, (std::int32_t exitCode))                                        \
  X(user32, std::int32_t, MessageBoxW,                                                             \
    (handle owner, const char16_t* text, const char16_t* caption, std::uint32_t style))            \
  X(user32, std::int32_t, SetWindowTextW, (handle hwnd, const char16_t* text))                     \
  X(user32, std::int32_t, GetWindowTextLengthW, (handle hwnd))                                     \
  X(user32, std::int32_t, GetWindowTextW, (handle hwnd, char16_t* buffer, std::int32_t capacity))  \
  X(user32, handle, SetFocus, (handle hwnd))                                                       \
  X(user32, handle, GetFocus, ())                                                                  \
  X(user32, std::int32_t, GetSystemMetrics, (std::int32_t index))                                  \
  X(user32, handle, LoadImageW,                                                                    \
    (handle instance, std::uintptr_t name, std::uint32_t type, std::int32_t width,                 \
     std::int32_t height, std::uint32_t flags))                                                    \
  X(user32, handle, LoadCursorW, (handle instance, const char16_t* name))                          \
  X(user32, handle, SetCursor, (handle cursor))                                                    \
  X(user32, std::intptr_t, SendMessageW,                                                           \
    (handle hwnd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam))             \
  X(gdi32, handle, CreateFontW,                                                                    \
    (std::int32_t height, std::int32_t width, std::int32_t escapement, std::int32_t orientation,   \
     std::int32_t weight, std::uint32_t italic, std::uint32_t underline, std::uint32_t strikeOut,  \
     std::uint32_t charset, std::uint32_t outPrecision, std::uint32_t clipPrecision,               \
     std::uint32_t quality, std::uint32_t pitchAndFamily, const char16_t* face))                   \
  X(gdi32, std::int32_t, DeleteObject, (handle object))                                            \
  X(shell32, handle, ShellExecuteW,                                                                \
    (handle owner, const char16_t* verb, const char16_t* file, const char16_t* parameters,         \
     const char16_t* directory, std::int32_t show))                                                \
  X(comctl32, std::int32_t, InitCommonControlsEx, (const initCommonControlsEx* controls))

using platform::anyProc;
using platform::call;
using platform::library;
using platform::procedure;
using platform::procedureRecord;
using platform::resolve;

// What the table's libraries are loaded with, one per build: the system's
// loader (procs_windows.cpp) or the headless window system (headless.cpp).
extern const platform::libraryLoader windowLoader;

#define KEYWRIGHT_DECLARE_LIBRARY(lib) extern library lib;
KEYWRIGHT_LIBRARIES(KEYWRIGHT_DECLARE_LIBRARY)
#undef KEYWRIGHT_DECLARE_LIBRARY

#define KEYWRIGHT_DECLARE_PROCEDURE(lib, result, name, parameters) \
  extern procedure<result parameters> proc##name;
KEYWRIGHT_PROCEDURES(KEYWRIGHT_DECLARE_PROCEDURE)
#undef KEYWRIGHT_DECLARE_PROCEDURE

// Forgets every library handle and resolved address of the table (nothing is
// unloaded), so the next call resolves again. Used by tests that change what can
// be resolved.
void resetProcedureTable();

}  // namespace keywright
