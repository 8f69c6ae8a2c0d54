#include "ui/procs.h"

namespace keywright {

#define KEYWRIGHT_DEFINE_LIBRARY(lib) library lib{#lib ".dll"};
KEYWRIGHT_LIBRARIES(KEYWRIGHT_DEFINE_LIBRARY)
#undef KEYWRIGHT_DEFINE_LIBRARY

#define KEYWRIGHT_DEFINE_PROCEDURE(lib, result, name, parameters) \
  procedure<result parameters> proc##name{{#name, &lib}};
KEYWRIGHT_PROCEDURES(KEYWRIGHT_DEFINE_PROCEDURE)
#undef KEYWRIGHT_DEFINE_PROCEDURE

anyProc resolve(procedureRecord& proc) {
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
#define KEYWRIGHT_FORGET_PROCEDURE(lib, result, name, parameters) \
  proc##name.address = nullptr;                                   \
  proc##name.tried = false;
  KEYWRIGHT_PROCEDURES(KEYWRIGHT_FORGET_PROCEDURE)
#undef KEYWRIGHT_FORGET_PROCEDURE
#define KEYWRIGHT_FORGET_LIBRARY(lib) \
  lib.module = 0;                     \
  lib.tried = false;
  KEYWRIGHT_LIBRARIES(KEYWRIGHT_FORGET_LIBRARY)
#undef KEYWRIGHT_FORGET_LIBRARY
}

}  // namespace keywright
