// Hints that say why a file could not be written.
#pragma once

#include <string>

namespace keywright {

// `error`, a file-operation error, with one hint line added when it concerns
// `path` and the system shows why: a folder of that name, a read-only file, a
// file another program holds.
std::string withFileHint(std::string error, const std::string& path);

}  // namespace keywright
