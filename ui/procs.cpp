#include "ui/procs.h"

namespace keywright {

library user32{"user32.dll"};
library kernel32{"kernel32.dll"};
library gdi32{"gdi32.dll"};
library shell32{"shell32.dll"};

procedure procCreateWindow{"CreateWindowExW", &user32};
procedure procDefWndProc{"DefWindowProcW", &user32};
procedure procDispatchMsg{"DispatchMessageW", &user32};
procedure procGetMessage{"GetMessageW", &user32};
procedure procPostQuit{"PostQuitMessage", &user32};
procedure procRegister{"RegisterClassExW", &user32};
procedure procShowWindow{"ShowWindow", &user32};
procedure procUpdateWindow{"UpdateWindow", &user32};
procedure procMessageBox{"MessageBoxW", &user32};
procedure procSetWindow{"SetWindowTextW", &user32};
procedure procGetWindow{"GetWindowTextW", &user32};
procedure procGetTextLen{"GetWindowTextLengthW", &user32};
procedure procSendMessage{"SendMessageW", &user32};
procedure procCreateFont{"CreateFontW", &gdi32};
procedure procShellExecute{"ShellExecuteW", &shell32};
procedure procTranslateMsg{"TranslateMessage", &user32};
procedure procIsDialogMsg{"IsDialogMessageW", &user32};

namespace {

procedure* const table[] = {
    &procCreateWindow, &procDefWndProc,  &procDispatchMsg,  &procGetMessage, &procPostQuit,
    &procRegister,     &procShowWindow,  &procUpdateWindow, &procMessageBox, &procSetWindow,
    &procGetWindow,    &procGetTextLen,  &procSendMessage,  &procCreateFont, &procShellExecute,
    &procTranslateMsg, &procIsDialogMsg,
};

library* const libraries[] = {&user32, &kernel32, &gdi32, &shell32};

}  // namespace

anyProc resolve(procedure& proc) {
  if (proc.tried) return proc.address;
  proc.tried = true;
  library& lib = *proc.lib;
  if (!lib.tried) {
    lib.tried = true;
    lib.module = loadSystemLibrary(lib.fileName);
  }
  if (lib.module == 0) return nullptr;
  proc.address = findProcedure(lib.module, proc.name);
  return proc.address;
}

void resetProcedureTable() {
  for (procedure* proc : table) {
    proc->address = nullptr;
    proc->tried = false;
  }
  for (library* lib : libraries) {
    lib->module = 0;
    lib->tried = false;
  }
}

}  // namespace keywright
