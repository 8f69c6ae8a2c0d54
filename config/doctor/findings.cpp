// The table of finding kinds: each kind's stable name, whether the window
// shows it, and its wordings (level and text from config/catalogue/messages.h).
#include "config/doctor/findings.h"

#include <cstddef>
#include <utility>

namespace keywright {
namespace {

constexpr findingLevel error = findingLevel::error;
constexpr findingLevel note = findingLevel::note;
constexpr bool shown = true;
constexpr bool notShown = false;
constexpr bool refusesLoad = true;

// One row per kind, in the order of findingKind. Where a kind has a second
// wording, the comment above its row says when it is taken.
using enum findingKind;
// clang-format off
constexpr findingKindRow kinds[] = {
    {codexHomeTilde, "codex-home-tilde", notShown, {error, codexHomeTildeText}, {}},
    {codexHomeRelative, "codex-home-relative", notShown, {error, codexHomeRelativeText}, {}},
    {codexHomeMissing, "codex-home-missing", notShown, {error, codexHomeMissingText}, {}},
    {profileFolderDiffers, "profile-folder-differs", notShown, {note, profileFolderDiffersText}, {}},
    {homeDiffers, "home-differs", notShown, {note, homeDiffersText}, {}},
    {unreadableHome, "unreadable-home", notShown, {error, homeUnreadableFindingText}, {}},
    {unreadableBackups, "unreadable-backups", notShown, {note, backupsUnreadableFindingText}, {}},
    {missingConfig, "missing-config", notShown, {error, missingConfigText}, {}},
    {unreadableConfig, "unreadable-config", notShown, {error, unreadableConfigText}, {}},
    {tomlError, "toml-error", shown, {error, tomlErrorText}, {}, refusesLoad},
    {tomlNewerSyntax, "toml-newer-syntax", notShown, {note, tomlNewerSyntaxText}, {}},
    {duplicate, "duplicate", shown, {error, duplicateText}, {}, refusesLoad},
    {modelProviderTwice, "model-provider-twice", shown, {error, modelProviderTwiceText}, {}, refusesLoad},
    {rootProfile, "root-profile", shown, {error, rootProfileText}, {}, refusesLoad},
    {providersNotTable, "providers-not-table", shown, {error, providersNotTableText}, {}, refusesLoad},
    // other: an id Codex keeps for a built-in provider without refusing the file
    {reservedProvider, "reserved-provider", shown, {error, reservedProviderRefusedText}, {note, reservedProviderNoteText}, refusesLoad},
    {emptyName, "empty-name", shown, {error, emptyNameText}, {}, refusesLoad},
    {wireAPIChat, "wire-api-chat", shown, {error, wireAPIChatText}, {}, refusesLoad},
    {wireAPIUnknown, "wire-api-unknown", shown, {error, wireAPIUnknownText}, {}, refusesLoad},
    // other: no blocks, but the file selects Keywright's provider by hand
    {noBlocks, "no-blocks", notShown, {error, noBlocksText}, {note, selectedByHandText}},
    {noModelProvider, "no-model-provider", shown, {error, noModelProviderText}, {}},
    {modelProviderNotText, "model-provider-not-text", shown, {error, modelProviderNotTextText}, {}, refusesLoad},
    {otherModelProvider, "other-model-provider", shown, {error, otherModelProviderText}, {}},
    {providerMissing, "provider-missing", shown, {error, providerMissingText}, {}},
    {noBaseURL, "no-base-url", shown, {error, noBaseURLText}, {}},
    {unusableBaseURL, "unusable-base-url", notShown, {error, unusableBaseURLText}, {}},
    // The keys that make Codex authenticate otherwise than with the file's
    // key: in the provider Codex uses, in whichever layer they stand.
    {requiresOpenAIAuth, "requires-openai-auth", shown, {error, requiresOpenAIAuthText}, {}},
    // other: the key is no plain string, so no variable can be named
    {envKey, "env-key", shown, {error, envKeyText}, {error, envKeyUnnamedText}},
    {providerAuth, "provider-auth", shown, {error, providerAuthText}, {}, refusesLoad},
    {providerAWS, "provider-aws", shown, {error, providerAWSText}, {}, refusesLoad},
    {providerGatewayOAuth, "provider-gateway-oauth", shown, {error, providerGatewayOAuthText}, {}, refusesLoad},
    {bedrockName, "bedrock-name", shown, {error, bedrockNameText}, {}},
    {bearerTokenEmpty, "bearer-token-empty", notShown, {error, bearerTokenEmptyText}, {}},
    {bearerTokenOdd, "bearer-token-odd", notShown, {error, bearerTokenOddText}, {}},
    {bearerTokenPrefix, "bearer-token-prefix", notShown, {note, bearerTokenPrefixText}, {}},
    {noModel, "no-model", notShown, {note, noModelText}, {}},
    {unpairedMarker, "unpaired-marker", notShown, {note, unpairedMarkerText}, {}},
    {profileTomlError, "profile-toml-error", notShown, {note, profileTomlErrorText}, {}},
    {profileProvider, "profile-provider", notShown, {note, profileProviderText}, {}},
    {layerUnreadable, "layer-unreadable", notShown, {note, layerUnreadableText}, {}},
    {layerTomlError, "layer-toml-error", shown, {error, layerTomlErrorText}, {}, refusesLoad},
    {managedModelProvider, "managed-model-provider", shown, {error, managedModelProviderText}, {}},
    {managedProviderChanged, "managed-provider-changed", shown, {error, managedProviderChangedText}, {}},
    {requirementsModelProvider, "requirements-model-provider", shown, {error, requirementsModelProviderText}, {}},
    {requirementsInvalid, "requirements-invalid", shown, {error, requirementsNotListText}, {}, refusesLoad},
    {requirementsProviderNotAllowed, "requirements-provider-not-allowed", shown, {error, requirementsNotAllowedText}, {}, refusesLoad},
    {requirementsProviderUndefined, "requirements-provider-undefined", shown, {error, requirementsUndefinedText}, {}, refusesLoad},
    {requirementsProviderManaged, "requirements-provider-managed", notShown, {note, requirementsManagedText}, {}},
    // other, for these three: the home's owner owns it, its mode keeps them out
    {backupsOwner, "backups-owner", notShown, {note, backupsOwnerText}, {note, backupsModeText}},
    {configOwnerUnreadable, "config-owner-unreadable", notShown, {error, configOwnerUnreadableText}, {error, configModeUnreadableText}},
    {configOwnerUnwritable, "config-owner-unwritable", notShown, {note, configOwnerUnwritableText}, {note, configModeUnwritableText}},
    {codexRunning, "codex-running", notShown, {note, codexRunningDoctorText}, {}},
    {codexInWSL, "codex-in-wsl", notShown, {note, codexInWSLText}, {}},
    {codexNotFound, "codex-not-found", notShown, {note, codexNotFoundText}, {}},
    // other: a program named by hand (--codex); a note all the same, since
    // the file's own findings decide the verdict
    {codexNotStarted, "codex-not-started", notShown, {note, codexNotStartedText}, {note, codexGivenNotStartedText}},
    {codexUnknownProgram, "codex-unknown-program", notShown, {note, codexUnknownProgramText}, {}},
    {codexNotAsked, "codex-not-asked", notShown, {note, codexNotAskedText}, {}},
    {codexLoaded, "codex-loaded", notShown, {note, codexLoadedText}, {}},
    {codexDefaultModel, "codex-default-model", notShown, {note, codexDefaultModelText}, {}},
    {codexRefused, "codex-refused", notShown, {error, codexRefusedText}, {}},
    {codexTimedOut, "codex-timed-out", notShown, {note, codexTimedOutText}, {}},
    {codexLoadedAnyway, "codex-loaded-anyway", notShown, {note, codexLoadedAnywayText}, {}},
    {onlineSkipped, "online-skipped", notShown, {error, onlineSkippedText}, {}},
    // The credential the check sends is the one Codex sends.
    {onlineEnvKey, "online-env-key", notShown, {note, onlineEnvKeyText}, {}},
    {onlineEnvKeyUnset, "online-env-key-unset", notShown, {error, onlineEnvKeyUnsetText}, {}},
    {onlineOtherCredential, "online-other-credential", notShown, {error, onlineOtherCredentialText}, {}},
    // The online check. The usual wording is of GET /models; the other, where
    // there is one, of POST /responses, except where said.
    {onlineNotSent, "online-not-sent", notShown, {error, onlineNotSentText}, {error, onlineResponsesFailedText}},
    {onlineTLS, "online-tls", notShown, {error, onlineTLSText}, {error, onlineResponsesFailedText}},
    {onlineTimeout, "online-timeout", notShown, {error, onlineTimeoutText}, {error, onlineResponsesFailedText}},
    {onlineUnreachable, "online-unreachable", notShown, {error, onlineUnreachableText}, {error, onlineResponsesFailedText}},
    {onlineTooLarge, "online-too-large", notShown, {error, onlineTooLargeText}, {error, onlineResponsesFailedText}},
    {onlineNoClient, "online-no-client", notShown, {error, onlineNoClientText}, {error, onlineResponsesFailedText}},
    {onlineKeyRefused, "online-key-refused", notShown, {error, onlineKeyRefusedText}, {error, onlineResponsesKeyRefusedText}},
    {onlineNotFound, "online-not-found", notShown, {error, onlineNotFoundText}, {}},
    {onlineHTML, "online-html", notShown, {error, onlineHTMLText}, {}},
    {onlineStatus, "online-status", notShown, {error, onlineStatusText}, {}},
    {onlineNotModelList, "online-not-model-list", notShown, {error, onlineNotModelListText}, {}},
    // other: the gateway lists no model at all
    {onlineModelMissing, "online-model-missing", notShown, {error, onlineModelMissingText}, {error, onlineNoModelsText}},
    // No model set, and the gateway lacks the default the installed Codex
    // named; other: the gateway lists no model at all
    {onlineDefaultModelMissing, "online-default-model-missing", notShown, {error, onlineDefaultModelMissingText}, {error, onlineDefaultNoModelsText}},
    // other: the gateway lists no model at all
    {onlineModels, "online-models", notShown, {note, onlineModelsListedText}, {note, onlineNothingListedText}},
    // other: no model set, the probe named the gateway's first
    {onlineResponsesMissing, "online-responses-missing", notShown, {error, onlineResponsesMissingText}, {error, onlineResponsesMissingNoModelText}},
    {onlineResponsesStatus, "online-responses-status", notShown, {error, onlineResponsesStatusText}, {}},
};
// clang-format on

}  // namespace

std::span<const findingKindRow> findingKinds() {
  return kinds;
}

const findingKindRow& rowOf(findingKind kind) {
  return kinds[static_cast<std::size_t>(kind)];
}

std::string_view findingName(findingKind kind) {
  return rowOf(kind).name;
}

finding makeFinding(findingKind kind, std::string file, std::size_t line,
                    std::initializer_list<textValue> values, wording form) {
  const findingKindRow& row = rowOf(kind);
  const findingWording& chosen = form == wording::other ? row.other : row.usual;
  return {chosen.level, kind, std::move(file), line, 0, fillText(chosen.text, values)};
}

}  // namespace keywright
