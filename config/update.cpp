// The config update: everything is decided (planConfig) before anything on disk
// is touched, then the old file is backed up and the new text written in place.
#include "config/update.h"

#include "config/backup.h"
#include "config/inputs.h"
#include "config/merge.h"
#include "config/path.h"
#include "config/text.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr const char* codexHomeVariable = "CODEX_HOME";
#ifdef _WIN32
constexpr const char* userHomeVariable = "USERPROFILE";
#else
constexpr const char* userHomeVariable = "HOME";
#endif

}  // namespace

configPlan planConfig(std::string_view codexHome, std::string_view apiKey, std::string_view baseURL,
                      std::string_view providerID, std::string_view providerName) {
  configPlan plan;
  const std::string_view key = trim(apiKey);
  if (key.empty()) {
    plan.error = emptyKeyError;
    return plan;
  }
  textResult address = normalizeBaseURL(baseURL);
  if (!address.ok()) {
    plan.error = std::move(address.error);
    return plan;
  }
  const std::string slug = slugifyProviderID(providerID);
  std::string_view name = trim(providerName);
  if (name.empty()) name = defaultProviderName;

  plan.configPath = joinPath(codexHome, configFileName);
  // An unreadable file is merged as empty text; whether it exists is asked
  // separately, so that the backup step still meets it and reports why.
  platform::readResult current = platform::readFile(plan.configPath);
  if (current.ok()) plan.current = std::move(current.data);
  std::string_view existing = plan.current;
  if (existing.starts_with(byteOrderMark)) existing.remove_prefix(byteOrderMark.size());

  plan.updated = buildUpdatedConfig(existing, slug, name, address.value, key);
  plan.fileExists = platform::exists(plan.configPath);
  if (plan.fileExists && !current.ok()) plan.readError = std::move(current.error);
  return plan;
}

writeConfigResult writeConfig(std::string_view codexHome, std::string_view apiKey,
                              std::string_view baseURL, std::string_view providerID,
                              std::string_view providerName) {
  configPlan plan = planConfig(codexHome, apiKey, baseURL, providerID, providerName);
  if (!plan.ok()) return {{}, std::move(plan.error)};

  applyResult result{plan.configPath, ""};
  if (plan.fileExists) {
    textResult backup = backupExistingConfig(codexHome, plan.configPath);
    if (!backup.ok()) return {{}, std::move(backup.error)};
    result.backupPath = std::move(backup.value);
  }
  if (status made = platform::makeDirectories(cleanPath(codexHome)); !made.ok()) {
    return {{}, std::move(made.error)};
  }
  if (status written = platform::writeFileInPlace(plan.configPath, plan.updated); !written.ok()) {
    return {{}, std::move(written.error)};
  }
  return {std::move(result), ""};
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
