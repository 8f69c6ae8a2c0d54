// The procedure table: every window-system, drawing and shell procedure is reached
// through a named record instead of the import table. A record's library is loaded
// (from the system directory only) at the first call of any of its procedures, and
// the procedure's address is looked up by name at its own first call; both are kept.
// A record that cannot be resolved stays unresolved: calling it does nothing and
// returns 0, so a missing procedure never becomes a call to a null address.
// Single-threaded: the window's thread is the only user.
//
//   auto text = utf16Ptr("Keywright");
//   call(procSetWindow, hwnd, text.get());
//
// The Windows build resolves through LoadLibraryExW/GetProcAddress (procs_windows.cpp);
// other builds through the headless window system (headless.cpp).
#pragma once

#include <cstdint>
#include <type_traits>

namespace keywright {

// Any procedure address; cast to the calling type at the call.
using anyProc = void (*)();

struct library {
  const char* fileName;
  std::uintptr_t module = 0;  // 0 until loaded
  bool tried = false;
};

struct procedure {
  const char* name;
  library* lib;
  anyProc address = nullptr;  // null until resolved
  bool tried = false;
};

extern library user32;
extern library kernel32;
extern library gdi32;
extern library shell32;

extern procedure procCreateWindow;
extern procedure procDefWndProc;
extern procedure procDispatchMsg;
extern procedure procGetMessage;
extern procedure procPostQuit;
extern procedure procRegister;
extern procedure procShowWindow;
extern procedure procUpdateWindow;
extern procedure procMessageBox;
extern procedure procSetWindow;
extern procedure procGetWindow;
extern procedure procGetTextLen;
extern procedure procSendMessage;
extern procedure procCreateFont;
extern procedure procShellExecute;
extern procedure procTranslateMsg;
extern procedure procIsDialogMsg;

// The address of the procedure, resolving it on first use; null when the library
// or the procedure cannot be found (then it is not tried again).
anyProc resolve(procedure& proc);

// Forgets every library handle and resolved address (nothing is unloaded), so the
// next call resolves again. Used by tests that change what can be resolved.
void resetProcedureTable();

// Implemented once per build: load a library by file name (0 on failure) and look
// up an exported procedure by name (null on failure).
std::uintptr_t loadSystemLibrary(const char* fileName);
anyProc findProcedure(std::uintptr_t module, const char* name);

// Arguments travel as machine words in the order of the platform's prototype.
template <typename T>
std::uintptr_t toWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<std::uintptr_t>(value);
  } else if constexpr (std::is_signed_v<T>) {
    // Sign-extended, so a negative 32-bit value keeps its low 32 bits.
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
  } else {
    return static_cast<std::uintptr_t>(value);
  }
}

template <typename T>
using wordOf = std::uintptr_t;

// Calls the procedure with the arguments as machine words and returns its result
// as a machine word; an unresolved procedure returns 0. A result the platform
// declares as a 32-bit integer must be narrowed by the caller (the upper half of
// the register is undefined then).
template <typename... Args>
std::uintptr_t call(procedure& proc, Args... args) {
  const anyProc address = resolve(proc);
  if (address == nullptr) return 0;
  using target = std::uintptr_t (*)(wordOf<Args>...);
  return reinterpret_cast<target>(address)(toWord(args)...);
}

}  // namespace keywright
