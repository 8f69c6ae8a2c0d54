/*
 * Turns the results of a finished apply, remove or restore, and the plan of a restore, into the
 * text shown to the user. Each function picks a catalogue message, fills its placeholders with
 * fillText and appends the notes that the result's fields call for. Nothing here reads or writes a
 * file: the functions work from what the update or restore has already recorded.
 */
#include "config/store/reports.h"

#include "config/catalogue/messages.h"
#include "config/rules/text.h"

namespace keywright {

namespace {

std::string credentialWhy(const droppedCredential& d) {
  switch (d.kind) {
    case credentialKey::envKey:
      // The variable's name is data from the dropped entry, so it goes through visibleText before
      // it is shown; without a name the general reason is used.
      return d.variable.empty()
                 ? std::string(envKeyWhy)
                 : fillText(envKeyVariableWhy, {{"variable", visibleText(d.variable)}});
    case credentialKey::auth: return std::string(authCommandWhy);
    case credentialKey::aws: return std::string(awsWhy);
    case credentialKey::gatewayOAuth: return std::string(gatewayOAuthWhy);
    case credentialKey::requiresOpenAIAuth: return std::string(requiresOpenAIAuthWhy);
  }
  // A kind without a case above yields an empty reason; its note still gives the line and the key.
  return {};
}

}  // namespace

std::string droppedCredentialNotes(const std::vector<droppedCredential>& dropped,
                                   std::string_view note) {
  // An empty list gives an empty string, so a caller can append the result without a test.
  std::string out;
  for (const droppedCredential& d : dropped) {
    out += fillText(note, {{"line", std::to_string(d.line)},
                           {"key", credentialKeyName(d.kind)},
                           {"why", credentialWhy(d)}});
  }
  return out;
}

std::string applySuccessText(const applyResult& result, std::string_view problems) {
  std::string text;
  if (result.unchanged) {
    text = fillText(problems.empty() ? unchangedText : unchangedButBlockedText,
                    {{"config", result.configPath}, {"problems", problems}});
  } else {
    // An empty backupPath means there was no old file to copy, which is how carryOut leaves it for
    // a first write.
    const std::string backup = result.backupPath.empty()
                                   ? std::string(firstConfigNote)
                                   : fillText(backupMadeNote, {{"backup", result.backupPath}});
    text = fillText(problems.empty() ? appliedText : appliedButBlockedText,
                    {{"config", result.configPath}, {"backup", backup}, {"problems", problems}});
  }
  text += droppedCredentialNotes(result.droppedCredentials, droppedCredentialNote);
  // Zero or more is a mode that was just set, -1 means no rights had to be taken away. carryOut
  // restricts an unchanged file too, so this note can follow either text above.
  if (result.ownerOnlyMode >= 0) {
    text += "\n\n" + fillText(ownerOnlyNote, {{"mode", modeText(result.ownerOnlyMode)}});
  }
  for (const std::string& warning : result.warnings) {
    text += fillText(warningNote, {{"warning", warning}});
  }
  return text;
}

std::string providerAfterRemoval(const tomlDocument& remaining) {
  // A root model_provider the removal kept selects a provider that is not
  // Keywright's: Codex stays on it, not on its own default.
  const tomlString& chosen = remaining.modelProvider;
  // Text that did not parse, or a model_provider that is not a string, falls through to the
  // default provider's message.
  if (remaining.parsed && chosen.present && chosen.isString) {
    return fillText(removedChosenProvider, {{"id", visibleText(chosen.value)}});
  }
  return std::string(removedDefaultProvider);
}

std::string removeSuccessText(const applyResult& result, std::string_view providerID) {
  // This test must come before the next one: carryOut sets unchanged as well when there was
  // nothing to remove, and the report would then be the wrong one.
  if (result.nothingToRemove) return fillText(nothingToRemoveText, {{"config", result.configPath}});
  if (result.unchanged) return fillText(unchangedText, {{"config", result.configPath}});
  const std::string backup = result.backupPath.empty()
                                 ? std::string(firstConfigNote)
                                 : fillText(backupMadeNote, {{"backup", result.backupPath}});
  std::string text =
      fillText(removedText, {{"config", result.configPath},
                             {"backup", backup},
                             {"provider", providerAfterRemoval(result.written.parsed)}});
  if (!result.removedForeignLines.empty()) {
    std::string lines;
    for (const std::size_t line : result.removedForeignLines) {
      if (!lines.empty()) lines += lineListSeparator;
      lines += std::to_string(line);
    }
    text += fillText(removedForeignNote, {{"id", providerID}, {"lines", lines}});
  }
  for (const std::string& warning : result.warnings) {
    text += fillText(warningNote, {{"warning", warning}});
  }
  return text;
}

std::string restoreSuccessText(const restoreResult& result, bool newest) {
  std::string text =
      fillText(newest ? restoredNewestText : restoredChosenText, {{"backup", result.backupPath}});
  // The note appears only when a replaced file was kept; the restart advice ends the report in
  // both cases.
  if (!result.keptPath.empty())
    text += fillText(keptBeforeRestoreNote, {{"kept", result.keptPath}});
  return text + std::string(restartAfterRestore);
}

namespace {

// Question, refusal and report share these three values, so they name the same backup and times
// for one plan.
std::string filledForPlan(std::string_view text, const restorePlan& plan) {
  return fillText(text, {{"stamp", backupTimeText(plan.backupPath)},
                         {"backup", plan.backupPath},
                         {"held", backupTimeText(plan.heldPath)}});
}

}  // namespace

std::string restoreEarlierQuestionText(const restorePlan& plan) {
  return filledForPlan(restoreEarlierQuestion, plan);
}

std::string restoreEarlierRefusalText(const restorePlan& plan) {
  return filledForPlan(restoreEarlierRefusal, plan);
}

std::string restoreNoEarlierReport(const restorePlan& plan) {
  return filledForPlan(restoreNoEarlierText, plan);
}

}  // namespace keywright
