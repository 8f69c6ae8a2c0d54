// The config update: merges the managed blocks into config.toml, backs the old
// file up and puts the new text in its place in one step. The inputs arrive checked
// (checkInputs); the file is read only here, after any question to the user,
// since Codex may change it while the user answers.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "config/inputs.h"
#include "platform/result.h"

namespace keywright {

inline constexpr std::string_view configFileName = "config.toml";
inline constexpr std::string_view codexHomeName = ".codex";
// The variable through which Codex (and so Keywright) takes its home.
inline constexpr const char* codexHomeVariable = "CODEX_HOME";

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
};

// Everything writeConfig decides before it touches the disk: the current file
// and the new text. The preview of the command line
// shows this without writing anything.
struct configPlan {
  std::string configPath;
  bool fileExists = false;  // a status query on configPath succeeded
  std::string current;      // the file's bytes as read (BOM included); empty if unreadable
  std::string readError;    // why an existing file could not be read; the apply fails with it
  // Why the readable existing file cannot be written (read-only, a folder,
  // held by another program): the apply fails with it before anything changes.
  std::string writeError;
  std::string updated;                // the complete new text
  std::vector<std::string> warnings;  // see applyResult
  // Why the result must not be written: Codex would refuse to load it (the
  // TOML guard). The apply fails with it before anything is written.
  std::string refusal;
};
configPlan planConfig(std::string_view codexHome, const checkedInputs& inputs);

// The questions both front ends put to the user between the input check and
// the write, in this order; the write goes ahead only when each one that
// applies is answered yes. `applies` is asked only when the question's turn
// comes (the running-Codex test starts a program), with the Codex home about
// to be written. The front ends differ only
// in how they ask: a Yes/No box, the terminal, or with no terminal the
// refusal, which --yes answers in advance (and then `goneAheadNote`, when
// there is one, is shown).
struct writeQuestion {
  bool (*applies)(const checkedInputs& inputs, std::string_view codexHome);
  std::string (*question)();
  std::string (*refusal)();
  std::string (*goneAheadNote)();  // null: nothing to say
};
extern const std::array<writeQuestion, 2> writeQuestions;

// Holds the Codex home's lock (lockCodexHome) from the read to the end of the
// write. A file that already holds the new text is left as it is: no backup,
// no write. The file is replaced in one step (platform::replaceFile), so a
// crash leaves the old text or the new one; a failed apply leaves no backup of
// its own behind where config.toml still holds its old text.
result<applyResult> writeConfig(std::string_view codexHome, const checkedInputs& inputs);

// CODEX_HOME when set and non-empty, else the user's home + ".codex", else
// ".codex" in the current directory, always as an absolute path. On Windows the
// user's home is the profile folder the system reports (where Codex looks), and
// USERPROFILE only when that query fails; elsewhere HOME. A CODEX_HOME
// that begins with "~" or is relative fails with an error naming the variable.
result<std::string> defaultCodexHome();

// `error`, a file-operation error, with one hint line added when it concerns
// `path` and the system shows why: a folder of that name, a read-only file, a
// file another program holds.
std::string withFileHint(std::string error, const std::string& path);

}  // namespace keywright
