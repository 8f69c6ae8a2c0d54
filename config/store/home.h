// Where Codex keeps its configuration: the Codex home and the names in it.
#pragma once

#include <string>
#include <string_view>

#include "config/catalogue/gateway.h"
#include "platform/result.h"

namespace keywright {

inline constexpr std::string_view codexHomeName = ".codex";
// The variable through which Codex (and so Keywright) takes its home.
inline constexpr const char* codexHomeVariable = "CODEX_HOME";

// CODEX_HOME when set and non-empty, else the user's home + ".codex", else
// ".codex" in the current directory, always as an absolute path. On Windows the
// user's home is the profile folder the system reports (where Codex looks), and
// USERPROFILE only when that query fails; elsewhere HOME. A CODEX_HOME
// that begins with "~" or is relative fails with an error naming the variable.
result<std::string> defaultCodexHome();

}  // namespace keywright
