// The table of finding kinds: each kind's stable name, whether the window
// shows it, and its wordings (level and text from config/catalogue/messages.h).
#include "config/doctor/findings.h"

#include <array>
#include <cstddef>
#include <utility>

namespace keywright {
namespace {

constexpr findingLevel error = findingLevel::error;
constexpr findingLevel note = findingLevel::note;
constexpr bool shown = true;
constexpr bool notShown = false;

// The other wording, where a kind has one, in brackets after its row's usual one.
constexpr std::array kinds = {
    findingKindRow{
        findingKind::codexHomeTilde, "codex-home-tilde", notShown, {error, codexHomeTildeText}, {}},
    findingKindRow{findingKind::codexHomeRelative,
                   "codex-home-relative",
                   notShown,
                   {error, codexHomeRelativeText},
                   {}},
    findingKindRow{findingKind::codexHomeMissing,
                   "codex-home-missing",
                   notShown,
                   {error, codexHomeMissingText},
                   {}},
    findingKindRow{findingKind::profileFolderDiffers,
                   "profile-folder-differs",
                   notShown,
                   {note, profileFolderDiffersText},
                   {}},
    findingKindRow{findingKind::homeDiffers, "home-differs", notShown, {note, homeDiffersText}, {}},
    findingKindRow{findingKind::unreadableHome,
                   "unreadable-home",
                   notShown,
                   {error, homeUnreadableFindingText},
                   {}},
    findingKindRow{findingKind::unreadableBackups,
                   "unreadable-backups",
                   notShown,
                   {note, backupsUnreadableFindingText},
                   {}},
    findingKindRow{
        findingKind::missingConfig, "missing-config", notShown, {error, missingConfigText}, {}},
    findingKindRow{findingKind::unreadableConfig,
                   "unreadable-config",
                   notShown,
                   {error, unreadableConfigText},
                   {}},
    findingKindRow{findingKind::tomlError, "toml-error", shown, {error, tomlErrorText}, {}},
    findingKindRow{findingKind::duplicate, "duplicate", shown, {error, duplicateText}, {}},
    findingKindRow{findingKind::modelProviderTwice,
                   "model-provider-twice",
                   shown,
                   {error, modelProviderTwiceText},
                   {}},
    findingKindRow{findingKind::rootProfile, "root-profile", shown, {error, rootProfileText}, {}},
    findingKindRow{findingKind::providersNotTable,
                   "providers-not-table",
                   shown,
                   {error, providersNotTableText},
                   {}},
    // (a reserved id Codex accepts, whose definition it ignores)
    findingKindRow{findingKind::reservedProvider,
                   "reserved-provider",
                   shown,
                   {error, reservedProviderRefusedText},
                   {note, reservedProviderNoteText}},
    findingKindRow{findingKind::emptyName, "empty-name", shown, {error, emptyNameText}, {}},
    findingKindRow{findingKind::wireAPIChat, "wire-api-chat", shown, {error, wireAPIChatText}, {}},
    findingKindRow{
        findingKind::wireAPIUnknown, "wire-api-unknown", shown, {error, wireAPIUnknownText}, {}},
    // (no blocks, but the file selects Keywright's provider by hand)
    findingKindRow{findingKind::noBlocks,
                   "no-blocks",
                   notShown,
                   {error, noBlocksText},
                   {note, selectedByHandText}},
    findingKindRow{
        findingKind::noModelProvider, "no-model-provider", shown, {error, noModelProviderText}, {}},
    findingKindRow{findingKind::modelProviderNotText,
                   "model-provider-not-text",
                   shown,
                   {error, modelProviderNotTextText},
                   {}},
    findingKindRow{findingKind::otherModelProvider,
                   "other-model-provider",
                   shown,
                   {error, otherModelProviderText},
                   {}},
    findingKindRow{
        findingKind::providerMissing, "provider-missing", shown, {error, providerMissingText}, {}},
    findingKindRow{findingKind::noBaseURL, "no-base-url", shown, {error, noBaseURLText}, {}},
    findingKindRow{findingKind::unusableBaseURL,
                   "unusable-base-url",
                   notShown,
                   {error, unusableBaseURLText},
                   {}},
    findingKindRow{findingKind::requiresOpenAIAuth,
                   "requires-openai-auth",
                   notShown,
                   {note, requiresOpenAIAuthText},
                   {}},
    findingKindRow{findingKind::bearerTokenEmpty,
                   "bearer-token-empty",
                   notShown,
                   {error, bearerTokenEmptyText},
                   {}},
    findingKindRow{
        findingKind::bearerTokenOdd, "bearer-token-odd", notShown, {error, bearerTokenOddText}, {}},
    findingKindRow{findingKind::bearerTokenPrefix,
                   "bearer-token-prefix",
                   notShown,
                   {note, bearerTokenPrefixText},
                   {}},
    findingKindRow{findingKind::noModel, "no-model", notShown, {note, noModelText}, {}},
    findingKindRow{
        findingKind::unpairedMarker, "unpaired-marker", notShown, {note, unpairedMarkerText}, {}},
    findingKindRow{findingKind::profileTomlError,
                   "profile-toml-error",
                   notShown,
                   {note, profileTomlErrorText},
                   {}},
    findingKindRow{findingKind::profileProvider,
                   "profile-provider",
                   notShown,
                   {note, profileProviderText},
                   {}},
    findingKindRow{findingKind::layerUnreadable,
                   "layer-unreadable",
                   notShown,
                   {note, layerUnreadableText},
                   {}},
    findingKindRow{
        findingKind::layerTomlError, "layer-toml-error", shown, {error, layerTomlErrorText}, {}},
    findingKindRow{findingKind::managedModelProvider,
                   "managed-model-provider",
                   shown,
                   {error, managedModelProviderText},
                   {}},
    findingKindRow{findingKind::managedProviderChanged,
                   "managed-provider-changed",
                   shown,
                   {error, managedProviderChangedText},
                   {}},
    findingKindRow{findingKind::requirementsModelProvider,
                   "requirements-model-provider",
                   shown,
                   {error, requirementsModelProviderText},
                   {}},
    findingKindRow{findingKind::requirementsInvalid,
                   "requirements-invalid",
                   shown,
                   {error, requirementsNotListText},
                   {}},
    findingKindRow{findingKind::requirementsProviderNotAllowed,
                   "requirements-provider-not-allowed",
                   shown,
                   {error, requirementsNotAllowedText},
                   {}},
    findingKindRow{findingKind::requirementsProviderUndefined,
                   "requirements-provider-undefined",
                   shown,
                   {error, requirementsUndefinedText},
                   {}},
    findingKindRow{findingKind::requirementsProviderManaged,
                   "requirements-provider-managed",
                   notShown,
                   {note, requirementsManagedText},
                   {}},
    findingKindRow{
        findingKind::backupsOwner, "backups-owner", notShown, {note, backupsOwnerText}, {}},
    findingKindRow{findingKind::configOwnerUnreadable,
                   "config-owner-unreadable",
                   notShown,
                   {error, configOwnerUnreadableText},
                   {}},
    findingKindRow{findingKind::configOwnerUnwritable,
                   "config-owner-unwritable",
                   notShown,
                   {note, configOwnerUnwritableText},
                   {}},
    findingKindRow{
        findingKind::codexRunning, "codex-running", notShown, {note, codexRunningDoctorText}, {}},
    findingKindRow{
        findingKind::codexNotFound, "codex-not-found", notShown, {note, codexNotFoundText}, {}},
    // (a program named by hand: --codex)
    findingKindRow{findingKind::codexNotStarted,
                   "codex-not-started",
                   notShown,
                   {note, codexNotStartedText},
                   {error, codexGivenNotStartedText}},
    findingKindRow{findingKind::codexUnknownProgram,
                   "codex-unknown-program",
                   notShown,
                   {note, codexUnknownProgramText},
                   {error, codexUnknownProgramText}},
    findingKindRow{
        findingKind::codexNotAsked, "codex-not-asked", notShown, {note, codexNotAskedText}, {}},
    findingKindRow{findingKind::codexLoaded, "codex-loaded", notShown, {note, codexLoadedText}, {}},
    findingKindRow{
        findingKind::codexRefused, "codex-refused", notShown, {error, codexRefusedText}, {}},
    findingKindRow{
        findingKind::codexTimedOut, "codex-timed-out", notShown, {note, codexTimedOutText}, {}},
    findingKindRow{
        findingKind::onlineSkipped, "online-skipped", notShown, {error, onlineSkippedText}, {}},
    // Below, the usual wording is of GET /models; the other, where there is
    // one, of POST /responses.
    findingKindRow{findingKind::onlineNotSent,
                   "online-not-sent",
                   notShown,
                   {error, onlineNotSentText},
                   {error, onlineResponsesFailedText}},
    findingKindRow{findingKind::onlineTLS,
                   "online-tls",
                   notShown,
                   {error, onlineTLSText},
                   {error, onlineResponsesFailedText}},
    findingKindRow{findingKind::onlineTimeout,
                   "online-timeout",
                   notShown,
                   {error, onlineTimeoutText},
                   {error, onlineResponsesFailedText}},
    findingKindRow{findingKind::onlineUnreachable,
                   "online-unreachable",
                   notShown,
                   {error, onlineUnreachableText},
                   {error, onlineResponsesFailedText}},
    findingKindRow{findingKind::onlineTooLarge,
                   "online-too-large",
                   notShown,
                   {error, onlineTooLargeText},
                   {error, onlineResponsesFailedText}},
    findingKindRow{findingKind::onlineKeyRefused,
                   "online-key-refused",
                   notShown,
                   {error, onlineKeyRefusedText},
                   {error, onlineResponsesKeyRefusedText}},
    findingKindRow{
        findingKind::onlineNotFound, "online-not-found", notShown, {error, onlineNotFoundText}, {}},
    findingKindRow{findingKind::onlineHTML, "online-html", notShown, {error, onlineHTMLText}, {}},
    findingKindRow{
        findingKind::onlineStatus, "online-status", notShown, {error, onlineStatusText}, {}},
    findingKindRow{findingKind::onlineNotModelList,
                   "online-not-model-list",
                   notShown,
                   {error, onlineNotModelListText},
                   {}},
    // (the gateway lists no model at all)
    findingKindRow{findingKind::onlineModelMissing,
                   "online-model-missing",
                   notShown,
                   {error, onlineModelMissingText},
                   {error, onlineNoModelsText}},
    // (the gateway lists no model at all)
    findingKindRow{findingKind::onlineModels,
                   "online-models",
                   notShown,
                   {note, onlineModelsListedText},
                   {note, onlineNothingListedText}},
    // (no model set: the probe named the gateway's first)
    findingKindRow{findingKind::onlineResponsesMissing,
                   "online-responses-missing",
                   notShown,
                   {error, onlineResponsesMissingText},
                   {error, onlineResponsesMissingNoModelText}},
    findingKindRow{findingKind::onlineResponsesStatus,
                   "online-responses-status",
                   notShown,
                   {error, onlineResponsesStatusText},
                   {}},
};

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
