#include "config/store/hints.h"

#include "config/catalogue/messages.h"
#include "platform/platform.h"

namespace keywright {

std::string withFileHint(std::string error, const std::string& path) {
  // Only errors of the form "<op> <path>: ..." about this very file.
  const std::size_t space = error.find(' ');
  if (space == std::string::npos || error.compare(space + 1, path.size(), path) != 0 ||
      error.compare(space + 1 + path.size(), 2, ": ") != 0) {
    return error;
  }
  switch (platform::diagnose(path)) {
    case platform::fileProblem::isDirectory: return error + "\n" + std::string(directoryHint);
    case platform::fileProblem::readOnly: return error + "\n" + std::string(readOnlyHint);
    case platform::fileProblem::inUse: return error + "\n" + std::string(inUseHint);
    case platform::fileProblem::none: break;
  }
  return error;
}

}  // namespace keywright
