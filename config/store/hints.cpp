#include "config/store/hints.h"

#include <array>
#include <string_view>

#include "config/catalogue/messages.h"
#include "platform/platform.h"

namespace keywright {
namespace {

std::string_view hintFor(platform::fileProblem problem) {
  switch (problem) {
    case platform::fileProblem::isDirectory: return directoryHint;
    case platform::fileProblem::readOnly: return readOnlyHint;
    case platform::fileProblem::inUse: return inUseHint;
    case platform::fileProblem::notRegular: return notRegularHint;
    case platform::fileProblem::diskFull: return diskFullHint;
    case platform::fileProblem::readOnlyFileSystem: return readOnlyFileSystemHint;
    case platform::fileProblem::notPermitted: return notPermittedHint;
    case platform::fileProblem::none: break;
  }
  return {};
}

bool hasHint(std::string_view text) {
  constexpr std::array<std::string_view, 7> hints = {
      directoryHint, readOnlyHint,           inUseHint,       notRegularHint,
      diskFullHint,  readOnlyFileSystemHint, notPermittedHint};
  for (const std::string_view hint : hints) {
    if (text.ends_with(hint)) return true;
  }
  return false;
}

}  // namespace

failure withFileHint(failure error, const std::string& path) {
  // Only errors whose message is "<op> <path>: ..."; a busy lock has its own words.
  const bool fileMessage =
      error.kind == errorKind::fileOperation || error.kind == errorKind::nameTaken;
  if (!fileMessage || hasHint(error.error)) return error;
  // What the error code says holds for any file; what the file shows only for
  // the one the error is about.
  std::string_view hint = hintFor(platform::problemOf(error.file.code));
  if (hint.empty() && error.file.path == path) hint = hintFor(platform::diagnose(path));
  if (!hint.empty()) {
    error.error += '\n';
    error.error += hint;
  }
  return error;
}

}  // namespace keywright
