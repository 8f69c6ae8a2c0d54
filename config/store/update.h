// The config update: merges the managed blocks into config.toml, backs the old
// file up and puts the new text in its place in one step. The inputs arrive checked
// (checkInputs); the file is read only here, after any question to the user,
// since Codex may change it while the user answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/rules/inputs.h"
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
  writtenConfig written;
};

// Everything writeConfig decides before it touches the disk: the current file
// and the new text. The preview of the command line
// shows this without writing anything.
struct configPlan {
  std::string configPath;
  bool fileExists = false;  // a status query on configPath succeeded
  std::string current;      // the file's bytes as read (BOM included); empty if unreadable
  // Why an existing file could not be read, with its kind and parts (ok when it
  // was read or is not there); the apply fails with it.
  result<> read;
  // Why the readable existing file cannot be written (read-only, a folder,
  // held by another program): the apply fails with it before anything changes.
  result<> writable;
  std::string updated;                // the complete new text
  std::vector<std::string> warnings;  // see applyResult
  // Why the result must not be written: Codex would refuse to load it (the
  // TOML guard). The apply fails with it before anything is written.
  std::string refusal;
  // A removal's plan: whether the file holds anything of Keywright's, and
  // the lines that go with the provider although Keywright did not write them.
  bool found = true;
  std::vector<std::size_t> foreignLines;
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
