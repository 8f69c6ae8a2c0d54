// Procedure resolution on Windows. Libraries come from the system directory only,
// so a DLL of the same name placed beside the program is never loaded.
#include <windows.h>

#include <string>

#include "ui/procs.h"

namespace keywright {

std::uintptr_t loadSystemLibrary(const char* fileName) {
  const std::string narrow(fileName);
  const std::wstring wide(narrow.begin(), narrow.end());  // library names are ASCII
  const HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return reinterpret_cast<std::uintptr_t>(module);
}

anyProc findProcedure(std::uintptr_t module, const char* name) {
  // FARPROC and anyProc are both "some procedure"; the caller casts to the real type.
  return reinterpret_cast<anyProc>(GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

}  // namespace keywright
