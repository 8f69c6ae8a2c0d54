/*
 * Stores the wait hooks and calls them around each waitScope's life.
 */
#include "platform/waiting.h"

namespace keywright::platform {

namespace {

waitHooks installed;

}  // namespace

void setWaitHooks(const waitHooks& hooks) {
  installed = hooks;
}

// Copied, so a later setWaitHooks cannot mismatch begin and end.
waitScope::waitScope() : hooks(installed) {
  if (hooks.begin != nullptr) hooks.begin();
}

waitScope::~waitScope() {
  if (hooks.end != nullptr) hooks.end();
}

}  // namespace keywright::platform
