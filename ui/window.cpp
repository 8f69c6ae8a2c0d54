#include "ui/window.h"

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

// One row per control, in creation order. `id` is a button's command; `font` is the
// font the control ends with; `storeIn` names the handles field that keeps it.
// A label is as wide as its text needs in that font, and more where the space to
// its right is free: the first step's label leaves room for a gateway's own name
// (the build option allows 24 bytes), the two hints take one line each, and the
// status heading is as tall as its bold line (tests/wine: `labels`).
struct controlRow {
  controlKind kind;
  std::string_view text;
  int x, y, w, h;
  std::uintptr_t id;
  handle uiHandles::*font;
  handle uiHandles::*storeIn;
};

using enum controlKind;

const controlRow controls[] = {
    {label, headingText, 34, 24, 650, 38, 0, &uiHandles::titleFont, nullptr},
    {label, introText, 36, 72, 635, 46, 0, &uiHandles::smallFont, nullptr},
    {label, stepGetKeyText, 36, 130, 476, 26, 0, &uiHandles::boldFont, nullptr},
    {label, stepGetKeyHint, 36, 160, 476, 22, 0, &uiHandles::font, nullptr},
    {button, getKeyButtonText, 520, 136, 150, 34, idOpenNewAPI, &uiHandles::font, nullptr},
    {label, stepPasteText, 36, 204, 320, 26, 0, &uiHandles::boldFont, nullptr},
    {keyField, "", 36, 238, 635, 36, 0, &uiHandles::font, &uiHandles::apiKey},
    {label, keyHint, 36, 282, 648, 22, 0, &uiHandles::font, nullptr},
    {label, stepApplyText, 36, 322, 390, 26, 0, &uiHandles::boldFont, nullptr},
    {button, applyButtonText, 36, 360, 210, 46, idApply, &uiHandles::font, nullptr},
    {button, detectButtonText, 262, 366, 135, 34, idDetect, &uiHandles::font, nullptr},
    {button, restoreButtonText, 412, 366, 135, 34, idRestore, &uiHandles::font, nullptr},
    {button, openFolderButtonText, 562, 366, 110, 34, idOpenDir, &uiHandles::font, nullptr},
    {label, statusHeadingText, 36, 426, 120, 26, 0, &uiHandles::boldFont, nullptr},
    {statusField, "", 36, 452, 635, 42, 0, &uiHandles::smallFont, &uiHandles::summary},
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
    if (call(procIsDialogMessageW, handles.window, &message) != 0) continue;
    call(procTranslateMessage, &message);
    call(procDispatchMessageW, &message);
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

handle createRow(handle hwnd, const controlRow& row) {
  switch (row.kind) {
    case label: return createLabel(hwnd, row.text, row.x, row.y, row.w, row.h);
    case button: return createButton(hwnd, row.text, row.x, row.y, row.w, row.h, row.id);
    case keyField:
      return createControl(hwnd, "EDIT", row.text, row.x, row.y, row.w, row.h, keyFieldStyle, 0);
    case statusField:
      return createControl(hwnd, "EDIT", row.text, row.x, row.y, row.w, row.h, statusFieldStyle, 0);
  }
  return 0;
}

}  // namespace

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
                     int w, int h, std::uintptr_t style, std::uintptr_t id) {
  const utf16Buffer classUnits = utf16Ptr(className);
  const utf16Buffer textUnits = utf16Ptr(text);
  // CreateWindowExW takes the style as a DWORD; every style here fits in it.
  const handle control = call(procCreateWindowExW, 0, classUnits.get(), textUnits.get(),
                              static_cast<std::uint32_t>(style), x, y, w, h, hwnd, id, 0, nullptr);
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
  handles.font = createFont(-18, 400);
  handles.titleFont = createFont(-30, 800);
  handles.boldFont = createFont(-20, 700);
  handles.smallFont = createFont(-16, 400);
  for (const controlRow& row : controls) {
    const handle control = createRow(hwnd, row);
    if (row.storeIn != nullptr) handles.*row.storeIn = control;
    if (control == 0) continue;
    // createControl already gave it the default font.
    if (row.font != &uiHandles::font) setControlFont(control, handles.*row.font);
  }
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
