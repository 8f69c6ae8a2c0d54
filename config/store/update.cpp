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
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

}  // namespace

namespace {

// The plan's facts about the file on disk; `decide` fills in the new text
// from the existing one (without its byte-order mark).
template <typename decider>
configPlan planFor(std::string_view codexHome, decider decide) {
  configPlan plan;
  plan.configPath = joinPath(codexHome, configFileName);
  // An unreadable file is merged as empty text; whether it exists is asked
  // separately, so that the backup step still meets it and reports why.
  result<std::string> current = platform::readFile(plan.configPath);
  if (current.ok()) plan.current = std::move(current.value);
  std::string_view existing = plan.current;
  if (existing.starts_with(byteOrderMark)) existing.remove_prefix(byteOrderMark.size());
  decide(existing, plan);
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

}  // namespace

configPlan planConfig(std::string_view codexHome, const checkedInputs& inputs) {
  return planFor(codexHome, [&](std::string_view existing, configPlan& plan) {
    mergedConfig merged = mergeConfig(existing, inputs.providerID, inputs.providerName,
                                      inputs.baseURL, inputs.apiKey);
    plan.updated = std::move(merged.text);
    if (merged.unclosedLine != 0) {
      plan.refusal = unclosedRefusal(merged.unclosedLine);
      return;
    }
    // The merge reads statements; the parser judges the result. A file Codex
    // loads now must not become one it refuses.
    guardVerdict guard = guardMerge(existing, plan.updated, inputs.providerID);
    plan.refusal = std::move(guard.error);
    if (!guard.warning.empty()) plan.warnings.push_back(std::move(guard.warning));
    if (plan.refusal.empty() && merged.strandedLine != 0) {
      plan.refusal = strandedRefusal(existing, merged.strandedLine, inputs.providerID);
    }
  });
}

configPlan planRemoval(std::string_view codexHome, std::string_view providerID) {
  return planFor(codexHome, [&](std::string_view existing, configPlan& plan) {
    removedConfig removed = removeKeywright(existing, providerID);
    plan.found = removed.found;
    if (removed.found && removed.unclosedLine != 0) {
      plan.updated = plan.current;
      plan.refusal = unclosedRefusal(removed.unclosedLine);
      return;
    }

    if (!removed.found) {
      plan.updated = plan.current;
      return;
    }
    plan.updated = std::move(removed.text);
    plan.foreignLines = std::move(removed.foreignLines);
    plan.refusal = guardRemoval(existing, plan.updated);
  });
}

namespace {

// writeConfig's work, with the lock held, on the plan made under it.
result<applyResult> writeConfigLocked(std::string_view codexHome, configPlan plan) {
  if (!plan.refusal.empty()) return fail(std::move(plan.refusal));
  applyResult applied{plan.configPath,
                      "",
                      false,
                      -1,
                      std::move(plan.warnings),
                      !plan.found,
                      std::move(plan.foreignLines)};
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

// Carries out the plan `makePlan()` makes, under the Codex home's lock.
template <typename planner>
result<applyResult> writePlanned(std::string_view codexHome, planner makePlan) {
  // The lock file lives in the backup folder. Where there is none yet, the
  // file is judged before the lock creates it, so that an apply the guard
  // refuses, or a file it may not write, leaves the tree as it found it; the
  // plan that is written is then made again under the lock. Once the lock
  // file exists, the file is read once, under the lock.
  if (!platform::exists(lockPathFor(codexHome))) {
    configPlan first = makePlan();
    if (!first.refusal.empty()) return fail(std::move(first.refusal));
    if (!first.writable.ok() && first.current != first.updated) {
      return fail(std::move(first.writable));
    }
  }
  // Every failure gets the hint its error code carries, whichever file it
  // names (a full disk while making the backup, say).
  const std::string configPath = joinPath(codexHome, configFileName);
  result<platform::heldLock> lock = lockCodexHome(codexHome);
  if (!lock.ok()) return withFileHint(fail(std::move(lock)), configPath);
  removeLeftoverTemporaryFiles(codexHome);
  result<applyResult> applied = writeConfigLocked(codexHome, makePlan());
  if (!applied.ok()) return withFileHint(fail(std::move(applied)), configPath);
  return applied;
}

}  // namespace

result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs) {
  return writePlanned(codexHome, [&] { return planConfig(codexHome, inputs); });
}

result<applyResult> removeConfig(std::string_view codexHome, std::string_view providerID) {
  // Nothing of Keywright's: nothing is locked, backed up or written.
  if (configPlan plan = planRemoval(codexHome, providerID); !plan.found) {
    if (!plan.read.ok()) return fail(std::move(plan.read));
    applyResult nothing;
    nothing.configPath = std::move(plan.configPath);
    nothing.unchanged = true;
    nothing.nothingToRemove = true;
    return nothing;
  }
  return writePlanned(codexHome, [&] { return planRemoval(codexHome, providerID); });
}

}  // namespace keywright
