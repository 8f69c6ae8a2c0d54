#include "config/store/home.h"

#include "config/catalogue/messages.h"
#include "config/store/path.h"
#include "platform/platform.h"

namespace keywright {
namespace {

#ifdef _WIN32
constexpr const char* userHomeVariable = "USERPROFILE";
constexpr std::string_view absoluteHomeExample = windowsHomeExample;
#else
constexpr std::string_view absoluteHomeExample = posixHomeExample;
constexpr const char* userHomeVariable = "HOME";
#endif

}  // namespace

// Codex itself takes its home from CODEX_HOME when that variable is set and not
// empty. Writing to the default home then would report success for a change
// Codex never sees, so the variable comes first. A "~" in it is no home
// directory (only a shell expands it), and a relative path depends on the
// current directory of whoever reads it: Codex would not find either, so both
// are refused. Without a user home ".codex" in the current directory is used,
// made absolute so that every message names the folder really written.
result<std::string> defaultCodexHome() {
  if (std::string fromCodex = platform::environment(codexHomeVariable); !fromCodex.empty()) {
    if (fromCodex.starts_with('~') || !isAbsolutePath(fromCodex)) {
      return fail(fillText(fromCodex.starts_with('~') ? homeWithTildeError : homeRelativeError,
                           {{"variable", codexHomeVariable},
                            {"value", fromCodex},
                            {"example", absoluteHomeExample}}));
    }
    return cleanPath(fromCodex);
  }
#ifdef _WIN32
  // Codex asks the system for the profile folder; USERPROFILE is only the
  // fallback when that query fails.
  if (std::string profile = platform::profileFolder(); !profile.empty()) {
    return joinPath(profile, codexHomeName);
  }
#endif
  if (std::string home = platform::environment(userHomeVariable); !home.empty()) {
    return joinPath(home, codexHomeName);
  }
  return joinPath(platform::currentDirectory(), codexHomeName);
}

}  // namespace keywright
