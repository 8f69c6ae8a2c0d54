// Keywright's window program: one top-level window, one thread, exit status 0.
#include "app/main.h"

#include <cstdint>

#include "ui/commands.h"
#include "ui/procs.h"
#include "ui/text16.h"
#include "ui/window.h"

namespace keywright {

namespace {

void runMessageLoop() {
  msg message;
  const std::uintptr_t none = 0;
  while (true) {
    // GetMessageW returns a BOOL: 0 for the quit message, -1 for an error.
    const auto got = static_cast<std::int32_t>(call(procGetMessage, &message, none, none, none));
    if (got <= 0) return;
    // Dialog navigation (Tab between the controls) handles some keys itself.
    if (static_cast<std::int32_t>(call(procIsDialogMsg, handles.window, &message)) != 0) continue;
    // Without the translation the key field would receive no characters (nor Ctrl+V).
    call(procTranslateMsg, &message);
    call(procDispatchMsg, &message);
  }
}

}  // namespace

void main() {
  procedure procModuleHandle{"GetModuleHandleW", &kernel32};
  const char16_t* const ownModule = nullptr;
  const handle instance = call(procModuleHandle, ownModule);

  const utf16Buffer className = utf16Ptr(windowClassName);
  wndClassEx windowClass = {};
  windowClass.size = sizeof(wndClassEx);
  windowClass.style = 0;
  windowClass.wndProc = windowProc;
  windowClass.instance = instance;
  windowClass.background = classBackground;
  windowClass.className = className.get();
  call(procRegister, &windowClass);

  const utf16Buffer title = utf16Ptr(windowTitle);
  const std::uintptr_t none = 0;
  const handle window =
      call(procCreateWindow, none, className.get(), title.get(), mainWindowStyle, cwUseDefault,
           cwUseDefault, windowWidth, windowHeight, none, none, instance, none);
  if (window == 0) {
    showError(0, windowCreationFailed);
    return;
  }
  handles.window = window;
  call(procShowWindow, window, swShow);
  call(procUpdateWindow, window);
  runMessageLoop();
}

}  // namespace keywright

#ifndef KEYWRIGHT_ENTRY_LIBRARY
int main() {
  keywright::main();
  return 0;
}
#endif
