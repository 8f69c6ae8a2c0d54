// The config update: everything is decided (planConfig) before anything on disk
// is touched, then the old file is backed up and the new text put in its place.
#include "config/store/update.h"

#include "config/catalogue/messages.h"
#include "config/rules/guard.h"
#include "config/rules/merge.h"
#include "config/rules/toml.h"
#include "config/store/backup.h"
#include "config/store/hints.h"
#include "config/store/path.h"
#include "platform/platform.h"

namespace keywright {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// Reads the file, lets `decide` fill in what the rules make of the existing
// text (without its byte-order mark): the new text, the rules' refusal,
// warnings, a removal's findings. Then decides the step.
template <typename decider>
configPlan planFor(std::string_view codexHome, decider decide) {
  configPlan plan;
  plan.configPath = joinPath(codexHome, configFileName);
  result<std::string> read = platform::readFile(plan.configPath);
  if (read.ok()) plan.current = std::move(read.value);
  std::string_view existing = plan.current;
  if (existing.starts_with(byteOrderMark)) existing.remove_prefix(byteOrderMark.size());
  decide(existing, plan);

  // An unreadable file is merged as empty text only to show what would be
  // written; whether it exists is asked separately.
  const bool exists = platform::exists(plan.configPath);
  if (exists && !read.ok()) {
    plan.refusal = withFileHint(fail(std::move(read)), plan.configPath);
    return plan;
  }
  if (!plan.refusal.ok()) return plan;
  // An apply that changes nothing writes nothing: a backup of it would be the
  // same bytes again, and would push the real old file out of the restore's
  // reach. A file that may not be written is fine then.
  if (!plan.found || (exists && plan.current == plan.updated)) {
    plan.step = planStep::nothingToDo;
    return plan;
  }
  if (!exists) {
    plan.step = planStep::firstWrite;
    return plan;
  }
  // Checked before the backup: a write that cannot happen changes nothing.
  if (result<> writable = platform::checkWritable(plan.configPath); !writable.ok()) {
    plan.refusal = withFileHint(fail(std::move(writable)), plan.configPath);
    return plan;
  }
  plan.backupPath = newestBackupHolding(codexHome, plan.configPath);
  if (!plan.backupPath.empty()) {
    plan.step = planStep::newestBackupHoldsIt;
    return plan;
  }
  plan.step = planStep::backUpThenWrite;
  plan.backupPath = plannedBackupPath(codexHome);
  return plan;
}

}  // namespace

configPlan planConfig(std::string_view codexHome, const checkedInputs& inputs) {
  return planFor(codexHome, [&](std::string_view existing, configPlan& made) {
    mergedConfig merged = mergeConfig(existing, inputs.providerID, inputs.providerName,
                                      inputs.baseURL, inputs.apiKey);
    if (merged.unclosedLine != 0) {
      made.refusal = unclosedRefusal(merged.unclosedLine);
    } else {
      // The merge reads statements; the parser judges the result. A file
      // Codex loads now must not become one it refuses. The parse goes on to
      // the findings.
      made.parsed = readToml(merged.text);
      made.parsedUpdated = true;
      guardVerdict guard = guardMerge(existing, merged, made.parsed, inputs.providerID);
      made.refusal = std::move(guard.refusal);
      if (!guard.warning.empty()) made.warnings.push_back(std::move(guard.warning));
      if (made.refusal.ok() && merged.strandedLine != 0) {
        made.refusal = strandedRefusal(existing, merged.strandedLine, inputs.providerID);
      }
    }
    made.droppedCredentials = std::move(merged.droppedCredentials);
    made.updated = std::move(merged.text);
  });
}

configPlan planRemoval(std::string_view codexHome, std::string_view providerID) {
  return planFor(codexHome, [&](std::string_view existing, configPlan& made) {
    removedConfig removed = removeKeywright(existing, providerID);
    made.found = removed.found;
    if (!removed.found || removed.unclosedLine != 0) {
      made.updated = made.current;  // the text stays as it is
      if (removed.found) made.refusal = unclosedRefusal(removed.unclosedLine);
      return;
    }
    made.updated = std::move(removed.text);
    made.foreignLines = std::move(removed.foreignLines);
    made.parsed = readToml(made.updated);
    made.parsedUpdated = true;
    made.refusal = guardRemoval(existing, made.parsed);
  });
}

namespace {

// Carries out the plan made under the lock: exactly its step.
result<applyResult> carryOut(std::string_view codexHome, configPlan plan) {
  applyResult applied;
  applied.configPath = plan.configPath;
  applied.warnings = std::move(plan.warnings);
  applied.nothingToRemove = !plan.found;
  applied.removedForeignLines = std::move(plan.foreignLines);
  applied.droppedCredentials = std::move(plan.droppedCredentials);
  bool newBackup = false;
  switch (plan.step) {
    case planStep::refuse: return fail(std::move(plan.refusal));
    case planStep::nothingToDo: {
      applied.unchanged = true;
      if (!plan.found) return applied;
      // The file holds the bearer token: nobody else may read it.
      result<int> restricted = platform::restrictToOwner(plan.configPath);
      if (!restricted.ok()) return fail(std::move(restricted));
      applied.ownerOnlyMode = restricted.value;
      applied.written = {plan.parsedUpdated, std::move(plan.updated), std::move(plan.parsed)};
      return applied;
    }
    case planStep::firstWrite: break;
    case planStep::newestBackupHoldsIt: applied.backupPath = std::move(plan.backupPath); break;
    case planStep::backUpThenWrite: {
      result<std::string> backup = backupExistingConfig(codexHome, plan.configPath);
      if (!backup.ok()) return withFileHint(fail(std::move(backup)), plan.configPath);
      applied.backupPath = std::move(backup.value);
      newBackup = true;
      break;
    }
  }
  const platform::fileOwner owner = platform::ownerFor(cleanPath(codexHome));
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
  applied.written = {plan.parsedUpdated, std::move(plan.updated), std::move(plan.parsed)};
  return applied;
}

// Carries out the plan `makePlan()` makes, under the Codex home's lock.
template <typename planner>
result<applyResult> writePlanned(std::string_view codexHome, planner makePlan) {
  // The lock file lives in the backup folder. Where there is none yet, the
  // file is judged before the lock creates it, so that an apply that is
  // refused leaves the tree as it found it; the plan that is carried out is
  // then made again under the lock. Once the lock file exists, the file is
  // read once, under the lock.
  if (!platform::exists(lockPathFor(codexHome))) {
    configPlan first = makePlan();
    if (first.step == planStep::refuse) return fail(std::move(first.refusal));
  }
  // Every failure gets the hint its error code carries, whichever file it
  // names (a full disk while making the backup, say).
  const std::string configPath = joinPath(codexHome, configFileName);
  result<platform::heldLock> lock = lockCodexHome(codexHome);
  if (!lock.ok()) return withFileHint(fail(std::move(lock)), configPath);
  removeLeftoverTemporaryFiles(codexHome);
  result<applyResult> applied = carryOut(codexHome, makePlan());
  if (!applied.ok()) return withFileHint(fail(std::move(applied)), configPath);
  return applied;
}

}  // namespace

result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs) {
  return writePlanned(codexHome, [&] { return planConfig(codexHome, inputs); });
}

result<applyResult> removeConfig(std::string_view codexHome, std::string_view providerID) {
  // Nothing of Keywright's: nothing is locked, backed up or written.
  if (configPlan plan = planRemoval(codexHome, providerID);
      plan.step == planStep::refuse || (plan.step == planStep::nothingToDo && !plan.found)) {
    return carryOut(codexHome, std::move(plan));
  }
  return writePlanned(codexHome, [&] { return planRemoval(codexHome, providerID); });
}

}  // namespace keywright
