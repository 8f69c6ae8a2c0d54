// The doctor: tells, before the user restarts Codex, whether Codex will load
// its configuration and talk to the gateway. `diagnose` is pure: it judges a
// snapshot of the Codex home (`readCodexHome` takes one from disk) and returns
// findings, each naming a file and line, what Codex will do and what to do.
// Nothing is written and no connection is made; the online check adds its
// findings through the command line's `checkOnline` (cli/online.h).
//
//   const result<std::string> home = defaultCodexHome();
//   if (!home.ok()) ...  // no home folder known: home.error says why
//   const codexHomeState state =
//       readCodexHome(home.value, platform::environment(codexHomeVariable));
//   const diagnosis found = diagnose(state);
//   if (!found.ok()) ...  // Codex will not load the file, or not use the gateway
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/catalogue/messages.h"
#include "config/doctor/findings.h"
#include "config/doctor/wsl.h"
#include "config/store/update.h"

namespace keywright {

// A profile file "<name>.config.toml" beside config.toml.
struct profileFile {
  std::string name;
  std::string path;
  std::string text;  // empty when it could not be read
};

// One of Codex's files besides the user's config.toml, as read.
struct layerFile {
  std::string path;  // empty: this system has no such place
  bool exists = false;
  bool readable = false;
  std::string error;  // why the read failed
  std::string text;   // the bytes as read, byte-order mark included
};

// Where Codex reads its other layers: the system's config.toml (read before
// the user's file, which wins over it), requirements.toml (the
// administrator's rules) and the legacy managed_config.toml (read after the
// user's file, and winning over it).
struct codexSystemPlaces {
  std::string systemConfig;
  std::string requirements;
  std::string managedConfig;
};

// Codex's own places on this system: /etc/codex/ on Linux and macOS; on
// Windows <program data>\OpenAI\Codex\ for the first two, and no
// managed_config.toml (the newest Codex ignores the one in the Codex home).
codexSystemPlaces codexSystemPlacesHere();

// All three in `folder`: a stand-in for /etc/codex, so that tests never write
// into the real system folders.
codexSystemPlaces systemPlacesIn(std::string_view folder);

// A file or folder of the Codex home that the home's owner (the user whose
// Codex reads it) may not read or write by its mode bits (POSIX): left so by a
// run as another user, such as an administrator's.
struct ownerBlockedPath {
  std::string path;
  bool isConfig = false;  // config.toml; otherwise the backup folder or a file in it
  bool canRead = true;
  std::string homeOwner;  // user names
  std::string fileOwner;
  // The home's owner owns it too: only its mode bits keep that user out, and
  // the way back is chmod, not chown.
  bool ownedByHomeOwner = false;
  bool isFolder = false;
  int mode = 0;  // its permission bits
};

// Everything the doctor looks at, gathered before it judges.
struct codexHomeState {
  std::string codexHome;  // the folder judged
  std::string configPath;
  bool configExists = false;
  bool configReadable = false;
  std::string configError;  // why the read failed
  std::string configText;   // the bytes as read, byte-order mark included
  std::vector<profileFile> profiles;
  layerFile systemConfig;
  layerFile requirements;
  layerFile managedConfig;

  // CODEX_HOME exactly as set (empty: unset), and whether it names a folder.
  std::string codexHomeVariable;
  bool codexHomeVariableIsFolder = false;

  // On Windows, the Codex home from the system's profile folder and the one
  // from USERPROFILE, when both are known; the doctor notes when they differ.
  std::string systemProfileHome;
  std::string variableProfileHome;

  // The system's error when the Codex home, or its backup folder, is there
  // but cannot be listed; empty otherwise.
  std::string homeError;
  std::string backupsError;
  // The home Codex started from this environment reads, when the folder judged
  // was chosen by hand (--home); empty otherwise. The doctor notes a difference.
  std::string homeCodexReads;
  // config.toml first, then at most one path of the backup folder.
  std::vector<ownerBlockedPath> ownerBlocked;

  bool codexRunning = false;
  // Where a Codex of this machine reads another configuration (inside WSL).
  wslPlaces wsl;
  // The provider Keywright writes when the file names none in its block.
  std::string providerID = "newapi";
};

// What the online check needs: the provider the file selects, if it is the
// Keywright provider, with its address, bearer token and the model set.
struct gatewayAccess {
  bool found = false;
  std::string providerID;
  std::string baseURL;
  std::string apiKey;
  // The model Codex's layers set (managed_config.toml over config.toml over
  // the system's config.toml); empty when none sets one.
  std::string model;
  // No layer Codex reads sets a model (nor a root profile that might): Codex
  // requests its own default.
  bool modelUnset = false;
  // With no model set, the default the installed Codex named (codexCheck::
  // defaultModel), filled in by whoever asked it; empty when unknown.
  std::string defaultModel;
  // How Codex authenticates instead of with `apiKey`: the variable env_key
  // names (`envKeyPresent` with an empty name: a value that is no string), or
  // the first key after which it sends no bearer token ("auth", "aws",
  // "gateway_oauth"); empty when the bearer token is what Codex sends.
  bool envKeyPresent = false;
  std::string envKey;
  std::string otherCredential;
};

struct [[nodiscard]] diagnosis {
  std::vector<finding> findings;
  gatewayAccess access;
  bool ok() const;  // no finding is an error
};

diagnosis diagnose(const codexHomeState& state);

// Reads the state of `codexHome` from disk: config.toml, the profile files
// beside it, Codex's other layers (at `places`; by default Codex's own),
// CODEX_HOME (its value `variableValue`, from the caller's environment) and
// whether Codex is running. Never fails: what cannot be read is recorded.
codexHomeState readCodexHome(std::string_view codexHome, std::string_view variableValue);
codexHomeState readCodexHome(std::string_view codexHome, std::string_view variableValue,
                             const codexSystemPlaces& places);

// What the window warns about after an apply and on its detect button: only
// for a config.toml that holds Keywright's blocks, and only the findings that
// make Codex refuse the file or go around the gateway (no notes, no running
// Codex, no key or environment findings), in the doctor's order. Reads
// config.toml and Codex's other layers (at `places`; by default Codex's own):
// no task list, no profile files, no connection.
std::vector<finding> loadProblems(std::string_view codexHome);
std::vector<finding> loadProblems(std::string_view codexHome, const codexSystemPlaces& places);
// The same for the config.toml an update has just written (applyResult::
// written), judged from the text it wrote and the parse its guard made of it:
// only Codex's other layers are read. Without a known text, as above.
std::vector<finding> loadProblems(std::string_view codexHome, const writtenConfig& written);
std::vector<finding> loadProblems(std::string_view codexHome, const writtenConfig& written,
                                  const codexSystemPlaces& places);

// What the detect button reports when nothing stops Codex: the provider the
// file selects, when it is Keywright's, read as loadProblems reads the file
// (`found` is false without Keywright's blocks or without the file).
gatewayAccess loadAccess(std::string_view codexHome);
gatewayAccess loadAccess(std::string_view codexHome, const codexSystemPlaces& places);

// The window's and apply's paragraph under a success report: one line per
// problem (at most the first few, then `moreText` with how many more), each
// with its place; config.toml of `codexHome` is named by its file name, other
// files by their path. Lines joined by `lineBreak`.
std::string problemLines(std::string_view codexHome, const std::vector<finding>& problems,
                         std::string_view lineBreak, std::string_view moreText = moreProblemsText);

}  // namespace keywright
