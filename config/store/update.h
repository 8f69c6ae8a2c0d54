// The config update: merges the managed blocks into config.toml, backs the old
// file up and puts the new text in its place in one step. The inputs arrive checked
// (checkInputs); the file is read only here, after any question to the user,
// since Codex may change it while the user answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/rules/toml.h"
#include "platform/result.h"

namespace keywright {

// What config.toml holds after an update: the text written (or found there
// already) and the guard's parse of it, handed on to the findings after the
// write (loadProblems) so that an apply reads and parses the file once.
struct writtenConfig {
  bool known = false;  // false: no text was judged (a removal with nothing to remove)
  std::string text;    // the file's bytes; the update writes no byte-order mark
  tomlDocument parsed;
};

struct applyResult {
  std::string configPath;  // the file that was written
  std::string backupPath;  // the backup of the old file; empty for a first write
  bool unchanged = false;  // the file already held the new text: nothing written
  // The permission bits the file was given when group and others lost their
  // rights to it; -1 when it was owner-only already (or on Windows).
  int ownerOnlyMode = -1;
  // What the user should know although the write succeeded (Chinese), such as
  // a file that was not valid TOML before the apply.
  std::vector<std::string> warnings;
  // remove: the file held nothing of Keywright's (nothing written), and the
  // lines of the old file that went with the provider but were not Keywright's.
  bool nothingToRemove = false;
  std::vector<std::size_t> removedForeignLines;
  // apply: the lines taken out of Keywright's provider table because they made
  // Codex authenticate otherwise (they stay in the backup).
  std::vector<droppedCredential> droppedCredentials;
  writtenConfig written;
};

// What an update will do, decided before it touches the disk. writeConfig
// carries out exactly this step; the command line's preview describes it.
enum class planStep {
  refuse,               // `refusal` says why; nothing is written
  nothingToDo,          // the file holds the new text already, or nothing to remove
  firstWrite,           // there is no file yet: it is written, with nothing to back up
  backUpThenWrite,      // the old file is copied to a new backup (`backupPath`, as
                        // planned now), then replaced
  newestBackupHoldsIt,  // the newest backup (`backupPath`) holds the old file's
                        // bytes already: no second copy, then replaced
};

struct configPlan {
  planStep step = planStep::refuse;
  std::string configPath;
  std::string current;  // the file's bytes as read (BOM included); empty if unreadable or absent
  std::string updated;  // the complete new text
  // Why nothing may be written, with its kind: the file cannot be read, or
  // cannot be written while the text changes (read-only, a folder, held by
  // another program), with the system's parts (errorKind::fileOperation); or
  // Codex would refuse the result (errorKind::refused, the TOML guard).
  result<> refusal;
  std::vector<std::string> warnings;  // see applyResult
  std::string backupPath;             // see planStep
  // A removal's plan: whether the file holds anything of Keywright's, and
  // the lines that go with the provider although Keywright did not write them.
  bool found = true;
  std::vector<std::size_t> foreignLines;
  std::vector<droppedCredential> droppedCredentials;  // see applyResult
  // The guard's parse of `updated`; `parsedUpdated` is false where the plan
  // made none (nothing to remove, a value left open).
  bool parsedUpdated = false;
  tomlDocument parsed;
};
configPlan planConfig(std::string_view codexHome, const checkedInputs& inputs);
// The plan of removeConfig: the file without Keywright's lines and the
// provider `providerID` (a slug) it defined.
configPlan planRemoval(std::string_view codexHome, std::string_view providerID);

// Holds the Codex home's lock (lockCodexHome) from the read to the end of the
// write. A file that already holds the new text is left as it is: no backup,
// no write. The file is replaced in one step (platform::replaceFile), so a
// crash leaves the old text or the new one; a failed apply leaves no backup of
// its own behind where config.toml still holds its old text.
result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs);

// The way back: takes Keywright's lines and its provider out of config.toml
// (merge.h, removeKeywright) with the apply's lock, backup and one-step
// replace. Writes nothing when the file holds nothing of Keywright's.
result<applyResult> removeConfig(std::string_view codexHome, std::string_view providerID);

}  // namespace keywright
