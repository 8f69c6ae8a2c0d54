// The procedure table on Windows: the system's loader, which takes libraries from
// the system directory only, and the list checked against the system's headers.
//
// The program is built for Windows 7 and later, but the list also names Windows
// 10's DPI procedures (the window falls back to 96 DPI where they are missing).
// Their declarations are only visible for Windows 10; they are read here for the
// check alone, which imports nothing.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // NOLINT(bugprone-reserved-identifier)
#undef WINVER
#define WINVER 0x0A00
#include <windows.h>
// shellapi.h uses the types that windows.h declares, so it comes second; it is
// here for ShellExecuteW's declaration, which the list is checked against.
#include <shellapi.h>
// commctrl.h likewise, for InitCommonControlsEx.
#include <commctrl.h>

#include <cstddef>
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
    // The widths of the parameters themselves are compared, pointers included.
    // NOLINTNEXTLINE(bugprone-sizeof-expression)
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

const platform::libraryLoader windowLoader = platform::systemLoader;

}  // namespace keywright
