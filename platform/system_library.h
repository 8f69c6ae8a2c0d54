// Procedures of the system's own libraries, reached by name at their first
// call instead of through the import table: a program imports only what it
// needs to start, and a missing library or procedure is a failure to handle,
// never a call to a null address. This is the one way the programs load a
// system library lazily (the window's procedure table, WinHTTP, the known-folder
// query, ReplaceFileW; libcurl on Linux, which keywright-cli does without
// where it is not installed).
//
// A record's library is loaded by its loader at the first call of any of its
// procedures, and the procedure's address is looked up by name at its own first
// call; both are kept, and what failed is not tried again. On Windows the loader
// is `systemLoader`, which takes a library from the system folder only; the
// headless window system of the tests brings a loader of its own.
//
//   library kernel32{"kernel32.dll", &systemLoader};
//   procedureLike<decltype(&::ReplaceFileW)> procReplaceFileW{{"ReplaceFileW", &kernel32}};
//   if (resolve(procReplaceFileW) == nullptr) ...;  // not on this system
//   call(procReplaceFileW, target, replacement, ...);
//
// Records may be resolved from several threads: two that race both load and
// look up, and store the same handle and address.
#pragma once

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace keywright::platform {

// Any procedure address; cast to its prototype at the call.
using anyProc = void (*)();

// How a library is loaded and a procedure looked up in it.
struct libraryLoader {
  std::uintptr_t (*load)(const char* fileName);              // 0 when it cannot be loaded
  anyProc (*find)(std::uintptr_t module, const char* name);  // null when it is not there
};

struct library {
  const char* fileName;  // ASCII, "user32.dll"
  const libraryLoader* loader;
  std::atomic<std::uintptr_t> module{0};  // 0 until loaded
  std::atomic<bool> tried{false};
};

// What a record keeps, whatever its prototype.
struct procedureRecord {
  const char* name;
  library* lib;
  std::atomic<anyProc> address{nullptr};  // null until resolved
  std::atomic<bool> tried{false};
};

// A record together with the prototype of its procedure.
template <typename Prototype>
struct procedure : procedureRecord {};

// A record typed from the system's own declaration, given as
// decltype(&::Name): decltype only, so the name adds nothing to the imports.
template <typename Pointer>
using procedureLike = procedure<std::remove_pointer_t<Pointer>>;

// The address of the procedure, resolving it on first use; null when the
// library or the procedure cannot be found (then it is not tried again).
anyProc resolve(procedureRecord& proc);

// Forget what was found (nothing is unloaded), so the next call resolves
// again. For tests that change what can be found.
void forget(library& lib);
void forget(procedureRecord& proc);

// Calls the procedure with arguments checked against its prototype; an
// unresolved procedure returns a zero result.
template <typename Result, typename... Parameters>
Result call(procedure<Result(Parameters...)>& proc, std::type_identity_t<Parameters>... args) {
  const anyProc address = resolve(proc);
  if (address == nullptr) return Result();
  return reinterpret_cast<Result (*)(Parameters...)>(address)(args...);
}

#ifdef _WIN32
// The system's loader: LoadLibraryExW with the system folder as the only
// place searched, so a DLL of the same name beside the program or in the
// current folder is never loaded; GetProcAddress for the procedures.
std::uintptr_t loadSystemLibrary(const char* fileName);
anyProc findProcedure(std::uintptr_t module, const char* name);
inline constexpr libraryLoader systemLoader{loadSystemLibrary, findProcedure};
#else
// The dynamic linker's loader: dlopen by file name (the system's search path,
// as for a library the program was linked with), dlsym for the procedures.
std::uintptr_t loadSystemLibrary(const char* fileName);
anyProc findProcedure(std::uintptr_t module, const char* name);
inline constexpr libraryLoader systemLoader{loadSystemLibrary, findProcedure};
#endif

}  // namespace keywright::platform
