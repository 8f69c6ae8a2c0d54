// The config update: everything is decided (planConfig) before anything on disk
// is touched, then the old file is backed up and the new text written in place.
#include "config/update.h"

#include "config/backup.h"
#include "config/guard.h"
#include "config/merge.h"
#include "config/path.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
#ifdef _WIN32
constexpr const char* userHomeVariable = "USERPROFILE";
#else
constexpr const char* userHomeVariable = "HOME";
#endif

}  // namespace

configPlan planConfig(std::string_view codexHome, const checkedInputs& inputs) {
  configPlan plan;
  plan.configPath = joinPath(codexHome, configFileName);
  // An unreadable file is merged as empty text; whether it exists is asked
  // separately, so that the backup step still meets it and reports why.
  result<std::string> current = platform::readFile(plan.configPath);
  if (current.ok()) plan.current = std::move(current.value);
  std::string_view existing = plan.current;
  if (existing.starts_with(byteOrderMark)) existing.remove_prefix(byteOrderMark.size());

  plan.updated = buildUpdatedConfig(existing, inputs.providerID, inputs.providerName,
                                    inputs.baseURL, inputs.apiKey);
  // The merge works on lines; the parser judges the result. A file Codex
  // loads now must not become one it refuses.
  guardVerdict guard = guardMerge(existing, plan.updated, inputs.providerID);
  plan.refusal = std::move(guard.error);
  if (!guard.warning.empty()) plan.warnings.push_back(std::move(guard.warning));
  plan.fileExists = platform::exists(plan.configPath);
  if (plan.fileExists && !current.ok()) plan.readError = std::move(current.error);
  return plan;
}

result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs) {
  configPlan plan = planConfig(codexHome, inputs);
  if (!plan.refusal.empty()) return fail(std::move(plan.refusal));
  applyResult applied{plan.configPath, "", std::move(plan.warnings)};
  if (plan.fileExists) {
    result<std::string> backup = backupExistingConfig(codexHome, plan.configPath);
    if (!backup.ok()) return fail(std::move(backup.error));
    applied.backupPath = std::move(backup.value);
  }
  if (result<> made = platform::makeDirectories(cleanPath(codexHome)); !made.ok()) {
    return fail(std::move(made.error));
  }
  if (result<> written = platform::writeFileInPlace(plan.configPath, plan.updated); !written.ok()) {
    return fail(std::move(written.error));
  }
  return applied;
}

// Codex itself takes its home from CODEX_HOME when that variable is set and not
// empty. Writing to the default home then would report success for a change
// Codex never sees, so the variable comes first. Without a user home the
// relative ".codex" is used, resolved against the current directory.
std::string defaultCodexHome() {
  if (std::string fromCodex = platform::environment(codexHomeVariable); !fromCodex.empty()) {
    return cleanPath(fromCodex);
  }
  if (std::string home = platform::environment(userHomeVariable); !home.empty()) {
    return joinPath(home, codexHomeName);
  }
  return std::string(codexHomeName);
}

}  // namespace keywright
