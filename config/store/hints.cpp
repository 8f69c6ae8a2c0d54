#include "config/store/hints.h"

#include "config/catalogue/messages.h"
#include "platform/platform.h"

namespace keywright {

failure withFileHint(failure error, const std::string& path) {
  // Only errors whose message is "<op> <path>: ..." about this very file; a
  // busy lock has its own words.
  const bool fileMessage =
      error.kind == errorKind::fileOperation || error.kind == errorKind::nameTaken;
  if (!fileMessage || error.file.path != path) return error;
  switch (platform::diagnose(path)) {
    case platform::fileProblem::isDirectory:
      error.error += "\n" + std::string(directoryHint);
      break;
    case platform::fileProblem::readOnly: error.error += "\n" + std::string(readOnlyHint); break;
    case platform::fileProblem::inUse: error.error += "\n" + std::string(inUseHint); break;
    case platform::fileProblem::none: break;
  }
  return error;
}

}  // namespace keywright
