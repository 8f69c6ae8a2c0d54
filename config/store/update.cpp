// The config update: everything is decided (planConfig) before anything on disk
// is touched, then the old file is backed up and the new text put in its place.
#include "config/store/update.h"

#include "config/catalogue/messages.h"
#include "config/rules/guard.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/hints.h"
#include "config/store/home.h"
#include "config/store/path.h"
#include "config/store/status.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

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
  if (plan.fileExists && !current.ok()) {
    plan.read = withFileHint(fail(std::move(current)), plan.configPath);
  } else if (plan.fileExists) {
    if (result<> writable = platform::checkWritable(plan.configPath); !writable.ok()) {
      plan.writable = withFileHint(fail(std::move(writable)), plan.configPath);
    }
  }
  return plan;
}

namespace {

// writeConfig's work, with the lock held, on the plan made under it.
result<applyResult> writeConfigLocked(std::string_view codexHome, configPlan plan) {
  if (!plan.refusal.empty()) return fail(std::move(plan.refusal));
  applyResult applied{plan.configPath, "", false, -1, std::move(plan.warnings)};
  // An apply that changes nothing writes nothing: a backup of it would be the
  // same bytes again, and would push the real old file out of the restore's reach.
  applied.unchanged = plan.fileExists && plan.read.ok() && plan.current == plan.updated;
  if (applied.unchanged) {
    // The file holds the bearer token: nobody else may read it.
    result<int> restricted = platform::restrictToOwner(plan.configPath);
    if (!restricted.ok()) return fail(std::move(restricted));
    applied.ownerOnlyMode = restricted.value;
    return applied;
  }
  // Checked before the backup: a write that cannot happen changes nothing.
  if (!plan.writable.ok()) return fail(std::move(plan.writable));
  const platform::fileOwner owner = platform::ownerFor(cleanPath(codexHome));
  bool newBackup = false;
  if (plan.fileExists) {
    const result<std::string> newest = latestBackup(codexHome);
    result<std::string> backup = backupExistingConfig(codexHome, plan.configPath);
    if (!backup.ok()) return withFileHint(fail(std::move(backup)), plan.configPath);
    newBackup = !newest.ok() || newest.value != backup.value;
    applied.backupPath = std::move(backup.value);
  }
  if (result<> made = platform::makeDirectories(cleanPath(codexHome), owner); !made.ok()) {
    return fail(std::move(made));
  }
  // The file holds the bearer token: the new one is owner-only (replaceFile
  // takes the rights away before the token reaches the file).
  result<int> written = platform::replaceFile(plan.configPath, plan.updated, true, owner);
  if (!written.ok()) {
    // The old text is still in place: the backup of it would only be one
    // more file, and would become "the newest" for no change.
    if (newBackup) {
      if (const result<std::string> now = platform::readFile(plan.configPath);
          now.ok() && now.value == plan.current) {
        platform::removeFile(applied.backupPath);
      }
    }
    return withFileHint(fail(std::move(written)), plan.configPath);
  }
  applied.ownerOnlyMode = written.value;
  return applied;
}

}  // namespace

result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs) {
  // The lock file lives in the backup folder. Where there is none yet, the
  // file is judged before the lock creates it, so that an apply the guard
  // refuses, or a file it may not write, leaves the tree as it found it; the
  // plan that is written is then made again under the lock. Once the lock
  // file exists, the file is read once, under the lock.
  if (!platform::exists(lockPathFor(codexHome))) {
    configPlan first = planConfig(codexHome, inputs);
    if (!first.refusal.empty()) return fail(std::move(first.refusal));
    if (!first.writable.ok() && first.current != first.updated) {
      return fail(std::move(first.writable));
    }
  }
  // Every failure gets the hint its error code carries, whichever file it
  // names (a full disk while making the backup, say).
  const std::string configPath = joinPath(codexHome, configFileName);
  result<platform::fileLock> lock = lockCodexHome(codexHome);
  if (!lock.ok()) return withFileHint(fail(std::move(lock)), configPath);
  removeLeftoverTemporaryFiles(codexHome);
  result<applyResult> applied = writeConfigLocked(codexHome, planConfig(codexHome, inputs));
  platform::unlockFile(lock.value);
  if (!applied.ok()) return withFileHint(fail(std::move(applied)), configPath);
  return applied;
}

}  // namespace keywright
