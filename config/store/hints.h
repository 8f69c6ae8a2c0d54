// Hints that say why a file could not be written.
#pragma once

#include <string>

#include "platform/result.h"

namespace keywright {

// `error` with one hint line added to its message when it is a file-operation
// error about `path` and the system shows why: a folder of that name, a
// read-only file, a file another program holds. Its kind and parts stay.
failure withFileHint(failure error, const std::string& path);

}  // namespace keywright
