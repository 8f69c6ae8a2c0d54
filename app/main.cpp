// Keywright's window program: one top-level window, one thread, exit status 0.
#include "app/main.h"

#include <cstdint>

#include "ui/commands.h"
#include "ui/procs.h"
#include "ui/resources.h"
#include "ui/text16.h"
#include "ui/window.h"

namespace keywright {

namespace {

void runMessageLoop() {
  msg message;
  while (true) {
    // GetMessageW returns a BOOL: 0 for the quit message, -1 for an error.
    const std::int32_t got = call(procGetMessageW, &message, 0, 0, 0);
    if (got <= 0) return;
    deliverMessage(message);
  }
}

}  // namespace

void main() {
  const handle instance = call(procGetModuleHandleW, nullptr);  // the program's own module
  // Before the first control: the themed classes must be registered when they are
  // created. Without them the controls are drawn in the classic style.
  initCommonControls();
  const appIcons icons = loadAppIcons(instance);

  const utf16Buffer className = utf16Ptr(windowClassName);
  wndClassEx windowClass = {};
  windowClass.size = sizeof(wndClassEx);
  windowClass.style = 0;
  windowClass.wndProc = windowProc;
  windowClass.instance = instance;
  windowClass.icon = icons.big;
  windowClass.iconSm = icons.small;
  windowClass.background = classBackground;
  windowClass.className = className.get();
  call(procRegisterClassExW, &windowClass);

  // Sized so that its client area holds the layout at the system's scale, where
  // a new window normally opens.
  const std::uint32_t dpi = systemDpi();
  const windowSize size = windowSizeFor(dpi);
  const utf16Buffer title = utf16Ptr(windowTitle);
  const handle window =
      call(procCreateWindowExW, 0, className.get(), title.get(), mainWindowStyle, cwUseDefault,
           cwUseDefault, size.width, size.height, 0, 0, instance, nullptr);
  if (window == 0) {
    showError(0, windowCreationFailed);
    return;
  }
  handles.window = window;
  // Opened on a monitor of another scale, the window laid itself out for that
  // one (buildUI); its size follows.
  if (handles.dpi != dpi) {
    const windowSize fitted = windowSizeFor(handles.dpi);
    call(procSetWindowPos, window, 0, 0, 0, fitted.width, fitted.height,
         swpNoMove | swpNoZOrder | swpNoActivate);
  }
  call(procShowWindow, window, swShow);
  call(procUpdateWindow, window);
  // Ready for a paste: the key field has the focus from the start.
  if (handles.apiKey != 0) call(procSetFocus, handles.apiKey);
  runMessageLoop();
}

}  // namespace keywright

#ifndef KEYWRIGHT_ENTRY_LIBRARY
int main() {
  keywright::main();
  return 0;
}
#endif
