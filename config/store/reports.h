// What an apply or a restore tells the user when it succeeded, in both front ends.
#pragma once

#include <string>
#include <string_view>

#include "config/store/backup.h"
#include "config/store/update.h"

namespace keywright {

// The success report of an apply: the written file and the backup note, or
// that nothing needed writing. With `problems` (the lines that say why Codex
// will still refuse the file or go around the gateway) the report begins with
// them instead of announcing success.
std::string applySuccessText(const applyResult& result, std::string_view problems = {});

// One note per line an apply takes out of Keywright's provider table: what
// the line made Codex do, in `note` (droppedCredentialNote, or the preview's).
std::string droppedCredentialNotes(const std::vector<droppedCredential>& dropped,
                                   std::string_view note);

// What Codex uses once Keywright's configuration is out of the file whose
// parse is `remaining`: its own default provider, or the one a root
// model_provider the removal kept still selects, by name.
std::string providerAfterRemoval(const tomlDocument& remaining);

// The success report of a remove: what went, the backup, and the lines of
// the user's file that went with the provider `providerID`; or that the file
// held nothing of Keywright's.
std::string removeSuccessText(const applyResult& result, std::string_view providerID);

// The success report of a restore: the restored file and where the replaced
// config.toml was kept. `newest` when it was the newest backup, not a chosen file.
std::string restoreSuccessText(const restoreResult& result, bool newest = true);

// The question before a restore walks back (restoreStep::earlier), the
// command line's refusal when nobody can answer it, and the report when the
// walk has reached the oldest backup (restoreStep::noEarlier).
std::string restoreEarlierQuestionText(const restorePlan& plan);
std::string restoreEarlierRefusalText(const restorePlan& plan);
std::string restoreNoEarlierReport(const restorePlan& plan);

}  // namespace keywright
