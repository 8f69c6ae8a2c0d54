/*
 * Expands the two lists of ui/procs.h into one global record per library and per procedure, each
 * procedure pointing at its library's record, then expands them again to forget what those records
 * resolved.
 */
#include "ui/procs.h"

namespace keywright {

// The row user32 becomes a record named user32 that holds "user32.dll".
#define KEYWRIGHT_DEFINE_LIBRARY(lib) library lib{#lib ".dll", &windowLoader};
KEYWRIGHT_LIBRARIES(KEYWRIGHT_DEFINE_LIBRARY)
#undef KEYWRIGHT_DEFINE_LIBRARY

#define KEYWRIGHT_DEFINE_PROCEDURE(lib, result, name, parameters) \
  procedure<result parameters> proc##name{{#name, &(lib)}};
KEYWRIGHT_PROCEDURES(KEYWRIGHT_DEFINE_PROCEDURE)
#undef KEYWRIGHT_DEFINE_PROCEDURE

void resetProcedureTable() {
#define KEYWRIGHT_FORGET_PROCEDURE(lib, result, name, parameters) platform::forget(proc##name);
  KEYWRIGHT_PROCEDURES(KEYWRIGHT_FORGET_PROCEDURE)
#undef KEYWRIGHT_FORGET_PROCEDURE
#define KEYWRIGHT_FORGET_LIBRARY(lib) platform::forget(lib);
  KEYWRIGHT_LIBRARIES(KEYWRIGHT_FORGET_LIBRARY)
#undef KEYWRIGHT_FORGET_LIBRARY
}

}  // namespace keywright
