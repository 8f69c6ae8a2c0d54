// Hints that say why a file could not be written.
#pragma once

#include <string>

#include "platform/result.h"

namespace keywright {

// `error` with one hint line added to its message when it is a file-operation
// error and the system shows why. Whatever file it names: a full disk, a
// read-only file system, an operation the system forbids (an immutable file).
// When it names `path`: a folder of that name, a read-only file, a file
// another program holds, a pipe or device. Its kind and parts stay; an error
// that has its hint already gets no second one.
failure withFileHint(failure error, const std::string& path);

}  // namespace keywright
