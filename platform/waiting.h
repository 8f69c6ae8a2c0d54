// Inside the platform: the wait hooks of platform.h as the runs use them. A
// waitScope lives for one run's waiting, from the program's start to its end.
#pragma once

#include "platform/platform.h"

namespace keywright::platform {

struct waitScope {
  waitScope();
  ~waitScope();
  waitScope(const waitScope&) = delete;
  waitScope& operator=(const waitScope&) = delete;

  // Whether the caller asked to be called while runs wait; else a run blocks.
  [[nodiscard]] bool answering() const { return hooks.pending != nullptr; }
  void pending() const {
    if (hooks.pending != nullptr) hooks.pending();
  }

  waitHooks hooks;  // as they were when the wait began
};

}  // namespace keywright::platform
