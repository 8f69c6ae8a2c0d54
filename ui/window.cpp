#include "ui/window.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "platform/platform.h"
#include "ui/commands.h"
#include "ui/procs.h"
#include "ui/text16.h"
#include "ui/window_controls.h"

namespace keywright {

uiHandles handles;

namespace {

// CreateFontW's fixed values: no width, escapement, orientation, italic, underline
// or strike-out; default character set, precisions, pitch and family; ClearType.
constexpr std::uint32_t defaultCharset = 1;
constexpr std::uint32_t clearTypeQuality = 5;
constexpr std::intptr_t redraw = 1;

// Filled once at start-up; an allocation failure there ends the program before
// any window exists, whatever catches it.
// NOLINTNEXTLINE(cert-err58-cpp)
const std::string keyHint = fillText(keyFieldHint, {{"prefix", keyPrefix}});

// What a control is; its class and style follow from it.
enum class controlKind { label, button, keyField, statusField };

// One row per control, in creation order, placed in pixels at 96 DPI. `id` is a
// button's command; `font` is the font the control ends with; `storeIn` names
// the handles field that keeps it.
// A label is as wide as its text needs in that font, and more where the space to
// its right is free: the first step's label leaves room for a gateway's own name
// (the build option allows 24 bytes), the two hints take one line each, and the
// status heading is as tall as its bold line (tests/wine: `labels`).
struct controlRow {
  controlKind kind;
  std::string_view text;
  box place;
  std::uintptr_t id;
  handle uiHandles::*font;
  handle uiHandles::*storeIn;
};

using enum controlKind;

const controlRow controls[] = {
    {label, headingText, {34, 24, 650, 38}, 0, &uiHandles::titleFont, nullptr},
    {label, introText, {36, 72, 635, 46}, 0, &uiHandles::smallFont, nullptr},
    {label, stepGetKeyText, {36, 130, 476, 26}, 0, &uiHandles::boldFont, nullptr},
    {label, stepGetKeyHint, {36, 160, 476, 22}, 0, &uiHandles::font, nullptr},
    {button, getKeyButtonText, {520, 136, 150, 34}, idOpenNewAPI, &uiHandles::font, nullptr},
    {label, stepPasteText, {36, 204, 320, 26}, 0, &uiHandles::boldFont, nullptr},
    {keyField, "", {36, 238, 635, 36}, 0, &uiHandles::font, &uiHandles::apiKey},
    {label, keyHint, {36, 282, 648, 22}, 0, &uiHandles::font, nullptr},
    {label, stepApplyText, {36, 322, 390, 26}, 0, &uiHandles::boldFont, nullptr},
    {button, applyButtonText, {36, 360, 210, 46}, idApply, &uiHandles::font, nullptr},
    {button, detectButtonText, {262, 366, 135, 34}, idDetect, &uiHandles::font, nullptr},
    {button, restoreButtonText, {412, 366, 135, 34}, idRestore, &uiHandles::font, nullptr},
    {button, openFolderButtonText, {562, 366, 110, 34}, idOpenDir, &uiHandles::font, nullptr},
    {label, statusHeadingText, {36, 426, 120, 26}, 0, &uiHandles::boldFont, nullptr},
    {statusField, "", {36, 452, 635, 42}, 0, &uiHandles::smallFont, &uiHandles::summary},
};

// Where the one command in progress stands. Everything stays on the window's
// thread: while a command waits for a program, the platform calls back here
// (platform::waitHooks) and the window takes its messages itself.
struct commandState {
  bool running = false;     // a command has not returned yet
  bool waiting = false;     // it waits for a program, the wait cursor shown
  bool closeAsked = false;  // the window was asked to close meanwhile
  bool quitSeen = false;    // a quit message was taken from the queue meanwhile
  std::uintptr_t quitCode = 0;
  handle cursorBefore = 0;
};
commandState command;

handle systemCursor(std::uintptr_t id) {
  // The system's cursors are named by their id, passed in place of a name
  // (MAKEINTRESOURCE).
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return call(procLoadCursorW, 0, reinterpret_cast<const char16_t*>(id));
}

void waitBegins() {
  // The first status line is made before the window is shown: nothing to answer yet.
  if (handles.window == 0) return;
  command.waiting = true;
  command.cursorBefore = call(procSetCursor, systemCursor(idcWait));
}

// Takes every message waiting for the thread, as the message loop does: the
// window paints, and a command it is sent is dropped (windowProc).
void messagesPending() {
  if (!command.waiting || command.quitSeen) return;
  msg message;
  while (call(procPeekMessageW, &message, 0, 0, 0, pmRemove) != 0) {
    if (message.message == wmQuit) {
      // The loop ends on it, once the command is over; posted again now, it
      // would wake this wait at once, again and again.
      command.quitSeen = true;
      command.quitCode = message.wParam;
      return;
    }
    deliverMessage(message);
  }
}

void waitEnds() {
  if (!command.waiting) return;
  command.waiting = false;
  // No cursor before (none had been set): the arrow, rather than none at all.
  call(procSetCursor, command.cursorBefore != 0 ? command.cursorBefore : systemCursor(idcArrow));
  if (command.quitSeen) {
    command.quitSeen = false;
    call(procPostQuitMessage, static_cast<std::int32_t>(command.quitCode));
  }
}

void runCommand(std::uintptr_t id) {
  switch (id) {
    case idDetect: detectStatus(); break;
    case idOpenDir: openCodexHome(); break;
    case idOpenNewAPI: openNewAPI(); break;
    case idRestore: restoreBackup(); break;
    case idApply: applyConfig(); break;
    default: break;
  }
}

// The four fonts, in creation order, with their height at 96 DPI.
struct fontRow {
  handle uiHandles::*field;
  int height;
  int weight;
};

const fontRow fonts[] = {
    {&uiHandles::font, -18, 400},
    {&uiHandles::titleFont, -30, 800},
    {&uiHandles::boldFont, -20, 700},
    {&uiHandles::smallFont, -16, 400},
};

// The controls as made, row by row (0 where the creation failed): a change of
// DPI moves each of them. The window's one thread alone uses these.
handle made[std::size(controls)] = {};
// The control that had the focus when the window was last deactivated: it gets
// it back, as in a dialog, instead of the bare window.
handle lastFocus = 0;

// SetWindowPos for a window of ours: its place and size only.
constexpr std::uint32_t placeOnly = swpNoZOrder | swpNoActivate;

handle createRow(handle hwnd, const controlRow& row, std::uint32_t dpi) {
  const box at = scaleBox(row.place, dpi);
  switch (row.kind) {
    case label: return createLabel(hwnd, row.text, at.x, at.y, at.w, at.h);
    case button: return createButton(hwnd, row.text, at.x, at.y, at.w, at.h, row.id);
    case keyField:
      return createControl(hwnd, "EDIT", row.text, at.x, at.y, at.w, at.h, keyFieldStyle, 0,
                           wsExClientEdge);
    case statusField:
      return createControl(hwnd, "EDIT", row.text, at.x, at.y, at.w, at.h, statusFieldStyle, 0);
  }
  return 0;
}

bool isControl(handle hwnd) {
  return hwnd != 0 && std::find(std::begin(made), std::end(made), hwnd) != std::end(made);
}

// What Enter presses (dialog navigation asks with DM_GETDEFID): a focused
// button presses itself, anywhere else (the key field first of all) the apply
// button is the default.
std::uintptr_t defaultCommand() {
  const handle focus = call(procGetFocus);
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    if (controls[i].kind == button && focus != 0 && made[i] == focus) return controls[i].id;
  }
  return idApply;
}

// The window moved to a monitor of another scale: the system suggests its new
// place and size; every control moves and gets fonts made for the new DPI. A
// font that cannot be made at the new size leaves the old one in use.
void relayout(handle hwnd, std::uint32_t dpi, const rect& suggested) {
  handle replaced[std::size(fonts)] = {};
  for (std::size_t i = 0; i < std::size(fonts); ++i) {
    const handle font = createFont(scaleFontToDpi(fonts[i].height, dpi), fonts[i].weight);
    if (font == 0) continue;
    replaced[i] = handles.*fonts[i].field;
    handles.*fonts[i].field = font;
  }
  handles.dpi = dpi;
  call(procSetWindowPos, hwnd, 0, suggested.left, suggested.top, suggested.right - suggested.left,
       suggested.bottom - suggested.top, placeOnly);
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    if (made[i] == 0) continue;
    const box at = scaleBox(controls[i].place, dpi);
    call(procSetWindowPos, made[i], 0, at.x, at.y, at.w, at.h, placeOnly);
    setControlFont(made[i], handles.*controls[i].font);
  }
  // No control uses the old fonts any more.
  for (const handle old : replaced) {
    if (old != 0) call(procDeleteObject, old);
  }
}

// Activation gives the focus back to the control that had it, or to the key
// field; DefWindowProcW would give it to the bare window, where nothing can be
// typed or pasted.
std::intptr_t activate(handle hwnd, std::uintptr_t wParam, std::intptr_t lParam) {
  const bool minimized = (wParam >> 16 & 0xFFFF) != 0;
  if ((wParam & 0xFFFF) == waInactive) {
    const handle focus = call(procGetFocus);
    if (isControl(focus)) lastFocus = focus;
  } else if (!minimized) {
    const handle target = lastFocus != 0 ? lastFocus : handles.apiKey;
    if (target != 0) {
      call(procSetFocus, target);
      return 0;
    }
  }
  return call(procDefWindowProcW, hwnd, wmActivate, wParam, lParam);
}

}  // namespace

int scaleToDpi(int length, std::uint32_t dpi) {
  const std::int64_t product = static_cast<std::int64_t>(length) * dpi;
  const std::int64_t half = defaultDpi / 2;
  const std::int64_t rounded =
      product >= 0 ? (product + half) / defaultDpi : (product - half) / defaultDpi;
  return static_cast<int>(rounded);
}

int scaleFontToDpi(int height, std::uint32_t dpi) {
  return static_cast<int>(static_cast<std::int64_t>(height) * dpi / defaultDpi);
}

box scaleBox(box at96, std::uint32_t dpi) {
  const int left = scaleToDpi(at96.x, dpi);
  const int top = scaleToDpi(at96.y, dpi);
  return {left, top, scaleToDpi(at96.x + at96.w, dpi) - left,
          scaleToDpi(at96.y + at96.h, dpi) - top};
}

std::uint32_t systemDpi() {
  const std::uint32_t dpi = call(procGetDpiForSystem);
  return dpi != 0 ? dpi : defaultDpi;
}

std::uint32_t windowDpi(handle hwnd) {
  const std::uint32_t dpi = call(procGetDpiForWindow, hwnd);
  return dpi != 0 ? dpi : systemDpi();
}

windowSize windowSizeFor(std::uint32_t dpi) {
  rect area{0, 0, scaleToDpi(clientWidth, dpi), scaleToDpi(clientHeight, dpi)};
  const auto style = static_cast<std::uint32_t>(mainWindowStyle);
  // Before Windows 10 (1607) there is no DPI but the system's, which the older
  // call assumes.
  if (resolve(procAdjustWindowRectExForDpi) != nullptr) {
    call(procAdjustWindowRectExForDpi, &area, style, 0, 0, dpi);
  } else {
    call(procAdjustWindowRectEx, &area, style, 0, 0);
  }
  return {area.right - area.left, area.bottom - area.top};
}

handle createFont(int height, int weight) {
  const utf16Buffer face = utf16Ptr(fontFace);
  return call(procCreateFontW, height, 0, 0, 0, weight, 0, 0, 0, defaultCharset, 0, 0,
              clearTypeQuality, 0, face.get());
}

void setControlFont(handle hwnd, handle font) {
  if (hwnd == 0 || font == 0) return;
  call(procSendMessageW, hwnd, wmSetFont, font, redraw);
}

handle createControl(handle hwnd, std::string_view className, std::string_view text, int x, int y,
                     int w, int h, std::uintptr_t style, std::uintptr_t id,
                     std::uintptr_t exStyle) {
  const utf16Buffer classUnits = utf16Ptr(className);
  const utf16Buffer textUnits = utf16Ptr(text);
  // CreateWindowExW takes the styles as DWORDs; every style here fits in one.
  const handle control =
      call(procCreateWindowExW, static_cast<std::uint32_t>(exStyle), classUnits.get(),
           textUnits.get(), static_cast<std::uint32_t>(style), x, y, w, h, hwnd, id, 0, nullptr);
  if (control == 0) return 0;
  setControlFont(control, handles.font);
  return control;
}

handle createLabel(handle hwnd, std::string_view text, int x, int y, int w, int h) {
  return createControl(hwnd, "STATIC", text, x, y, w, h, labelStyle, 0);
}

handle createButton(handle hwnd, std::string_view text, int x, int y, int w, int h,
                    std::uintptr_t id) {
  return createControl(hwnd, "BUTTON", text, x, y, w, h, buttonStyle, id);
}

void buildUI(handle hwnd) {
  const std::uint32_t dpi = windowDpi(hwnd);
  handles.dpi = dpi;
  for (const fontRow& row : fonts) {
    handles.*row.field = createFont(scaleFontToDpi(row.height, dpi), row.weight);
  }
  lastFocus = 0;
  for (std::size_t i = 0; i < std::size(controls); ++i) {
    const controlRow& row = controls[i];
    const handle control = createRow(hwnd, row, dpi);
    made[i] = control;
    if (row.storeIn != nullptr) handles.*row.storeIn = control;
    if (control == 0) continue;
    // createControl already gave it the default font.
    if (row.font != &uiHandles::font) setControlFont(control, handles.*row.font);
  }
}

bool takeKey(const msg& message) {
  // Edit controls before Windows 10 take Ctrl+A as a character they cannot type.
  if (message.message != wmChar || message.wParam != ctrlA) return false;
  if (handles.apiKey == 0 || message.hwnd != handles.apiKey) return false;
  call(procSendMessageW, handles.apiKey, emSetSel, 0, -1);
  return true;
}

void deliverMessage(msg& message) {
  if (takeKey(message)) return;
  // Dialog navigation (Tab between the controls, Enter for the default button)
  // handles some keys itself.
  if (call(procIsDialogMessageW, handles.window, &message) != 0) return;
  // Without the translation the key field would receive no characters (nor Ctrl+V).
  call(procTranslateMessage, &message);
  call(procDispatchMessageW, &message);
}

std::intptr_t windowProc(handle hwnd, std::uint32_t message, std::uintptr_t wParam,
                         std::intptr_t lParam) {
  switch (message) {
    case wmCreate:
      buildUI(hwnd);
      refreshSummary();
      platform::setWaitHooks({waitBegins, messagesPending, waitEnds});
      return 0;
    case wmDestroy: call(procPostQuitMessage, 0); return 0;
    case wmActivate: return activate(hwnd, wParam, lParam);
    case dmGetDefId: return static_cast<std::intptr_t>(dcHasDefId << 16 | defaultCommand());
    case wmDpiChanged: {
      // The new DPI is in both words of wParam; lParam points at the suggested
      // outer rectangle, in the new scale.
      const auto dpi = static_cast<std::uint32_t>(wParam & 0xFFFF);
      // The platform passes the rectangle's address as the message's lParam.
      // NOLINTNEXTLINE(performance-no-int-to-ptr)
      const auto* suggested = reinterpret_cast<const rect*>(lParam);
      if (dpi != 0 && suggested != nullptr) relayout(hwnd, dpi, *suggested);
      return 0;
    }
    case wmCommand:
      // One command at a time: a click that arrives while one waits is dropped,
      // not kept for later (the user sees the first one still at work).
      if (command.running) return 0;
      command.running = true;
      runCommand(wParam & 0xFFFF);
      command.running = false;
      if (command.closeAsked) {
        command.closeAsked = false;
        call(procDefWindowProcW, hwnd, wmClose, 0, 0);
      }
      return 0;
    case wmClose:
      if (command.running) {
        command.closeAsked = true;
        return 0;
      }
      return call(procDefWindowProcW, hwnd, message, wParam, lParam);
    case wmSetCursor:
      if (command.waiting) {
        call(procSetCursor, systemCursor(idcWait));
        return 1;  // set: the control under the pointer keeps its own cursor away
      }
      return call(procDefWindowProcW, hwnd, message, wParam, lParam);
    default: return call(procDefWindowProcW, hwnd, message, wParam, lParam);
  }
}

}  // namespace keywright
