#include "platform/system_library.h"

namespace keywright::platform {

// Each result is stored before its `tried` flag, so a thread that sees the flag
// set also sees what was found.
anyProc resolve(procedureRecord& proc) {
  if (proc.tried) return proc.address;
  library& lib = *proc.lib;
  if (!lib.tried) {
    lib.module = lib.loader->load(lib.fileName);
    lib.tried = true;
  }
  const std::uintptr_t module = lib.module;
  const anyProc address = module == 0 ? nullptr : lib.loader->find(module, proc.name);
  proc.address = address;
  proc.tried = true;
  return address;
}

void forget(library& lib) {
  lib.module = 0;
  lib.tried = false;
}

void forget(procedureRecord& proc) {
  proc.address = nullptr;
  proc.tried = false;
}

}  // namespace keywright::platform
