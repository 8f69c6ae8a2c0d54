// The system procedures of platform/windows.cpp that are reached through
// records (system_library.h) rather than the import table or a direct call:
// the ones a test must be able to stand in for, and the ones not on every system.
// Windows builds only.
#pragma once

#include <windows.h>

#include "platform/system_library.h"

namespace keywright::platform {

// Starts every child of runProgram and runBounded, so a test can see the flags
// it is given.
extern procedureLike<decltype(&::CreateProcessW)> procCreateProcessW;

}  // namespace keywright::platform
