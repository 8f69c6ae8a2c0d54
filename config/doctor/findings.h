// The doctor's findings and the one table of their kinds. Every decision
// about a finding (which the window shows, where the online note goes, what a
// script reads) is taken on its kind; the stable name and the text come from
// the kind's row, so a name is written once and a text is never compared.
//
//   out.push_back(makeFinding(findingKind::wireAPIChat, file, line, {{"id", id}}));
//   if (f.kind == findingKind::noModel) ...
//   findingName(f.kind)  // "wire-api-chat", as --json prints it
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "config/catalogue/messages.h"

namespace keywright {

// An error means Codex will refuse the file or not use the gateway; a note is
// worth knowing but changes neither.
enum class findingLevel { error, note };

// In the table's order (findingKinds() holds one row for each, at its index).
enum class findingKind {
  // CODEX_HOME, the profile folder, the home and its backups
  codexHomeTilde,
  codexHomeRelative,
  codexHomeMissing,
  profileFolderDiffers,
  homeDiffers,
  unreadableHome,
  unreadableBackups,
  // config.toml itself
  missingConfig,
  unreadableConfig,
  tomlError,
  tomlNewerSyntax,
  duplicate,
  modelProviderTwice,
  rootProfile,
  providersNotTable,
  reservedProvider,
  emptyName,
  wireAPIChat,
  wireAPIUnknown,
  noBlocks,
  noModelProvider,
  modelProviderNotText,
  otherModelProvider,
  providerMissing,
  noBaseURL,
  unusableBaseURL,
  requiresOpenAIAuth,
  envKey,
  providerAuth,
  providerAWS,
  providerGatewayOAuth,
  bedrockName,
  bearerTokenEmpty,
  bearerTokenOdd,
  bearerTokenPrefix,
  noModel,
  unpairedMarker,
  // profile files beside it
  profileTomlError,
  profileProvider,
  // Codex's other layers
  layerUnreadable,
  layerTomlError,
  managedModelProvider,
  managedProviderChanged,
  requirementsModelProvider,
  requirementsInvalid,
  requirementsProviderNotAllowed,
  requirementsProviderUndefined,
  requirementsProviderManaged,
  // who may use the files, and a running Codex
  backupsOwner,
  configOwnerUnreadable,
  configOwnerUnwritable,
  codexRunning,
  // Codex inside WSL, which reads another configuration
  codexInWSL,
  // the installed Codex, asked
  codexNotFound,
  codexNotStarted,
  codexUnknownProgram,
  codexNotAsked,
  codexLoaded,
  codexDefaultModel,
  codexRefused,
  codexTimedOut,
  codexLoadedAnyway,
  // the gateway, asked (keywright-cli doctor --online)
  onlineSkipped,
  onlineEnvKey,
  onlineEnvKeyUnset,
  onlineOtherCredential,
  onlineNotSent,
  onlineTLS,
  onlineTimeout,
  onlineUnreachable,
  onlineTooLarge,
  onlineNoClient,
  onlineKeyRefused,
  onlineNotFound,
  onlineHTML,
  onlineStatus,
  onlineNotModelList,
  onlineModelMissing,
  onlineDefaultModelMissing,
  onlineModels,
  onlineResponsesMissing,
  onlineResponsesStatus,
};

// One way a kind is worded: its level and the catalogue text filled in.
struct findingWording {
  findingLevel level = findingLevel::error;
  std::string_view text;  // empty: the kind has no such wording
};

// Which of a kind's two wordings a finding takes; each row says when the
// other one applies.
enum class wording { usual, other };

struct findingKindRow {
  findingKind kind;
  std::string_view name;  // the stable name scripts read (--json); never changes
  // Shown by the window, as an error: after it Codex refuses config.toml or
  // loads it and sends its requests somewhere other than the gateway.
  bool shownByWindow = false;
  findingWording usual;
  findingWording other;
  // The usual wording, an error, says Codex will refuse to load the
  // configuration: a Codex that was asked and loaded it has the last word.
  bool refusesLoad = false;
};

struct finding {
  findingLevel level = findingLevel::error;
  findingKind kind = findingKind::tomlError;
  std::string file;        // the file concerned; empty when the finding is about none
  std::size_t line = 0;    // counting from 1; 0 when it is about no single line
  std::size_t column = 0;  // counting from 1; 0 when unknown
  std::string text;        // what Codex will do, and what to do (from config/catalogue/messages.h)
};

// Every kind's row, in the order of findingKind.
std::span<const findingKindRow> findingKinds();
const findingKindRow& rowOf(findingKind kind);
std::string_view findingName(findingKind kind);

// A finding of `kind` about `file` at `line`, with the level and text of the
// chosen wording, its places filled from `values`.
finding makeFinding(findingKind kind, std::string file, std::size_t line,
                    std::initializer_list<textValue> values, wording form = wording::usual);

}  // namespace keywright
