// Procedure resolution on Windows. Libraries come from the system directory only,
// so a DLL of the same name placed beside the program is never loaded.
#include <windows.h>
// shellapi.h uses the types that windows.h declares, so it comes second; it is
// here for ShellExecuteW's declaration, which the list is checked against.
#include <shellapi.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "ui/procs.h"

namespace keywright {

namespace {

template <typename T>
constexpr std::size_t sizeOf = sizeof(T);
template <>
constexpr std::size_t sizeOf<void> = 0;

// Whether a prototype of the list passes and returns what the system's own
// declaration does: as many parameters, each of the same width, and a result of
// the same width. On 64-bit Windows that is all the calling convention looks at.
template <typename OurResult, typename... Ours, typename TheirResult, typename... Theirs>
constexpr bool sameShape(std::type_identity<OurResult(Ours...)>,
                         std::type_identity<TheirResult(Theirs...)>) {
  if constexpr (sizeof...(Ours) != sizeof...(Theirs)) {
    return false;
  } else {
    return sizeOf<OurResult> == sizeOf<TheirResult> && ((sizeof(Ours) == sizeof(Theirs)) && ...);
  }
}

// decltype only: naming the system's procedures here adds nothing to the imports.
#define KEYWRIGHT_CHECK_PROTOTYPE(lib, result, name, parameters)                           \
  static_assert(sameShape(std::type_identity<result parameters>{},                         \
                          std::type_identity<std::remove_pointer_t<decltype(&::name)>>{}), \
                #name " differs from the system's prototype");
KEYWRIGHT_PROCEDURES(KEYWRIGHT_CHECK_PROTOTYPE)
#undef KEYWRIGHT_CHECK_PROTOTYPE

}  // namespace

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
