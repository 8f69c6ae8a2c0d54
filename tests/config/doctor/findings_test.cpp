// The table of finding kinds is whole: one row per kind at its index, each
// with the name scripts already read (--json, docs/cli.md, the Codex tests),
// the window's choice as it was made before the table, and a text.
#include "config/doctor/findings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace keywright {
namespace {

// Every kind's published name. The switch names each kind (a kind added
// without a name here does not build); a value past the last kind has none.
std::string_view publishedName(findingKind kind) {
  // There is no default label, because a default would silence the compiler's warning about an
  // enumerator left out of the switch. The strings are spelled out here by hand and not taken from
  // the table, so a name changed in the table fails the name check below until it is changed here
  // as well.
  switch (kind) {
    case findingKind::codexHomeTilde: return "codex-home-tilde";
    case findingKind::codexHomeRelative: return "codex-home-relative";
    case findingKind::codexHomeMissing: return "codex-home-missing";
    case findingKind::profileFolderDiffers: return "profile-folder-differs";
    case findingKind::homeDiffers: return "home-differs";
    case findingKind::unreadableHome: return "unreadable-home";
    case findingKind::unreadableBackups: return "unreadable-backups";
    case findingKind::missingConfig: return "missing-config";
    case findingKind::unreadableConfig: return "unreadable-config";
    case findingKind::tomlError: return "toml-error";
    case findingKind::tomlNewerSyntax: return "toml-newer-syntax";
    case findingKind::duplicate: return "duplicate";
    case findingKind::modelProviderTwice: return "model-provider-twice";
    case findingKind::rootProfile: return "root-profile";
    case findingKind::providersNotTable: return "providers-not-table";
    case findingKind::reservedProvider: return "reserved-provider";
    case findingKind::emptyName: return "empty-name";
    case findingKind::wireAPIChat: return "wire-api-chat";
    case findingKind::wireAPIUnknown: return "wire-api-unknown";
    case findingKind::noBlocks: return "no-blocks";
    case findingKind::noModelProvider: return "no-model-provider";
    case findingKind::modelProviderNotText: return "model-provider-not-text";
    case findingKind::otherModelProvider: return "other-model-provider";
    case findingKind::providerMissing: return "provider-missing";
    case findingKind::noBaseURL: return "no-base-url";
    case findingKind::unusableBaseURL: return "unusable-base-url";
    case findingKind::requiresOpenAIAuth: return "requires-openai-auth";
    case findingKind::envKey: return "env-key";
    case findingKind::providerAuth: return "provider-auth";
    case findingKind::providerAWS: return "provider-aws";
    case findingKind::providerGatewayOAuth: return "provider-gateway-oauth";
    case findingKind::bedrockName: return "bedrock-name";
    case findingKind::bearerTokenEmpty: return "bearer-token-empty";
    case findingKind::bearerTokenOdd: return "bearer-token-odd";
    case findingKind::bearerTokenPrefix: return "bearer-token-prefix";
    case findingKind::noModel: return "no-model";
    case findingKind::unpairedMarker: return "unpaired-marker";
    case findingKind::profileTomlError: return "profile-toml-error";
    case findingKind::profileProvider: return "profile-provider";
    case findingKind::layerUnreadable: return "layer-unreadable";
    case findingKind::layerTomlError: return "layer-toml-error";
    case findingKind::managedModelProvider: return "managed-model-provider";
    case findingKind::managedProviderChanged: return "managed-provider-changed";
    case findingKind::requirementsModelProvider: return "requirements-model-provider";
    case findingKind::requirementsInvalid: return "requirements-invalid";
    case findingKind::requirementsProviderNotAllowed: return "requirements-provider-not-allowed";
    case findingKind::requirementsProviderUndefined: return "requirements-provider-undefined";
    case findingKind::requirementsProviderManaged: return "requirements-provider-managed";
    case findingKind::backupsOwner: return "backups-owner";
    case findingKind::configOwnerUnreadable: return "config-owner-unreadable";
    case findingKind::configOwnerUnwritable: return "config-owner-unwritable";
    case findingKind::codexRunning: return "codex-running";
    case findingKind::codexInWSL: return "codex-in-wsl";
    case findingKind::codexNotFound: return "codex-not-found";
    case findingKind::codexNotStarted: return "codex-not-started";
    case findingKind::codexUnknownProgram: return "codex-unknown-program";
    case findingKind::codexNotAsked: return "codex-not-asked";
    case findingKind::codexLoaded: return "codex-loaded";
    case findingKind::codexDefaultModel: return "codex-default-model";
    case findingKind::codexRefused: return "codex-refused";
    case findingKind::codexTimedOut: return "codex-timed-out";
    case findingKind::codexLoadedAnyway: return "codex-loaded-anyway";
    case findingKind::onlineSkipped: return "online-skipped";
    case findingKind::onlineEnvKey: return "online-env-key";
    case findingKind::onlineEnvKeyUnset: return "online-env-key-unset";
    case findingKind::onlineOtherCredential: return "online-other-credential";
    case findingKind::onlineNotSent: return "online-not-sent";
    case findingKind::onlineTLS: return "online-tls";
    case findingKind::onlineTimeout: return "online-timeout";
    case findingKind::onlineUnreachable: return "online-unreachable";
    case findingKind::onlineTooLarge: return "online-too-large";
    case findingKind::onlineNoClient: return "online-no-client";
    case findingKind::onlineKeyRefused: return "online-key-refused";
    case findingKind::onlineNotFound: return "online-not-found";
    case findingKind::onlineHTML: return "online-html";
    case findingKind::onlineStatus: return "online-status";
    case findingKind::onlineNotModelList: return "online-not-model-list";
    case findingKind::onlineModelMissing: return "online-model-missing";
    case findingKind::onlineDefaultModelMissing: return "online-default-model-missing";
    case findingKind::onlineModels: return "online-models";
    case findingKind::onlineResponsesMissing: return "online-responses-missing";
    case findingKind::onlineResponsesStatus: return "online-responses-status";
  }
  // Reached only by a value that matches no case. The empty view compares equal to "", which the
  // check past the table's last row relies on.
  return {};
}

// What the window warns about: what makes Codex refuse config.toml or go
// around the gateway, in config.toml and in Codex's other layers.
constexpr findingKind windowShows[] = {
    findingKind::tomlError,
    findingKind::duplicate,
    findingKind::modelProviderTwice,
    findingKind::providersNotTable,
    findingKind::reservedProvider,
    findingKind::emptyName,
    findingKind::wireAPIChat,
    findingKind::wireAPIUnknown,
    findingKind::rootProfile,
    findingKind::modelProviderNotText,
    findingKind::noModelProvider,
    findingKind::otherModelProvider,
    findingKind::providerMissing,
    findingKind::noBaseURL,
    findingKind::requiresOpenAIAuth,
    findingKind::envKey,
    findingKind::providerAuth,
    findingKind::providerAWS,
    findingKind::providerGatewayOAuth,
    findingKind::bedrockName,
    findingKind::layerTomlError,
    findingKind::requirementsInvalid,
    findingKind::requirementsProviderNotAllowed,
    findingKind::requirementsProviderUndefined,
    findingKind::requirementsModelProvider,
    findingKind::managedModelProvider,
    findingKind::managedProviderChanged,
};

// Two checks together prove the table whole. The index check ties row i to the kind whose value is
// i, and the last check asks for the name of the value just past the table. The switch names 82
// kinds. With kinds numbered from 0 without gaps, a table of 81 rows would pass the loop, but the
// kind valued 81 would still have a name and the last check would fail.
TEST(FindingKinds, EveryKindHasOneRowAtItsIndexWithItsPublishedName) {
  const auto rows = findingKinds();
  // An empty table would let the loop below pass without checking a single row, so the test stops
  // here instead.
  ASSERT_FALSE(rows.empty());
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A reference, not a copy: the address taken below has to be that of the element inside the
    // table.
    const findingKindRow& row = rows[i];
    SCOPED_TRACE(row.name);
    // Two swapped rows both fail here, and so do all rows after an insertion that doesn't follow
    // the order of the enum.
    EXPECT_EQ(static_cast<std::size_t>(row.kind), i) << "rows in the order of the kinds";
    // Compares addresses, not contents: rowOf has to return the table's own element, and an equal
    // copy would fail.
    EXPECT_EQ(&rowOf(row.kind), &row);
    EXPECT_EQ(row.name, publishedName(row.kind));
    EXPECT_EQ(findingName(row.kind), row.name);
    // insert gives false in second when the name is already in the set. The name check above can't
    // catch this case: two kinds given the same name both in the switch and in the table would
    // pass it.
    EXPECT_TRUE(names.insert(row.name).second) << "a name used twice";
  }
  // The cast makes the value one past the last row. A kind added to the enum and to the switch but
  // not to the table gets a name here and fails the test.
  EXPECT_EQ(publishedName(static_cast<findingKind>(rows.size())), "")
      << "a kind past the table's last row";
}

// The list above is held against the table in both directions: a row marked for the window but not
// listed fails, and so does a listed kind whose row is not marked. The order of the list doesn't
// matter, since each kind is looked up with a linear search.
TEST(FindingKinds, TheWindowShowsTheErrorsThatStopCodexOrGoAroundTheGateway) {
  for (const findingKindRow& row : findingKinds()) {
    SCOPED_TRACE(row.name);
    const bool listed = std::find(std::begin(windowShows), std::end(windowShows), row.kind) !=
                        std::end(windowShows);
    EXPECT_EQ(row.shownByWindow, listed);
    // Only the usual wording has to be an error. reservedProvider is listed although its other
    // wording is a note, as the last test of this file shows. The reverse isn't asked for either:
    // a row at error level may stay out of the window.
    if (row.shownByWindow) {
      EXPECT_EQ(row.usual.level, findingLevel::error) << "the window shows errors only";
    }
  }
}

// A Codex that was asked and loaded the file overrules exactly the rules whose
// error says Codex will refuse to load it (or to start with it). Not the
// CODEX_HOME rule: Codex was asked with a home of its own, so its answer says
// nothing about that folder; not Codex's own refusal.
TEST(FindingKinds, TheRulesThatPredictARefusalToLoadAreMarked) {
  // Left out by kind because the search below goes by level and words alone, and would count
  // either of them if its text held one of the phrases.
  constexpr findingKind notCodexsToOverrule[] = {findingKind::codexHomeMissing,
                                                 findingKind::codexRefused};
  for (const findingKindRow& row : findingKinds()) {
    SCOPED_TRACE(row.name);
    // The expected mark is worked out from the message itself: error level, plus a usual text that
    // says Codex refuses to load (拒绝加载) or refuses to start (拒绝启动). Rewording a message so that it
    // gains or loses one of these phrases therefore changes what is expected of refusesLoad, even
    // if the rule behind it stays the same. The other wording isn't searched.
    const bool predicts = row.usual.level == findingLevel::error &&
                          (row.usual.text.find("拒绝加载") != std::string_view::npos ||
                           row.usual.text.find("拒绝启动") != std::string_view::npos) &&
                          std::find(std::begin(notCodexsToOverrule), std::end(notCodexsToOverrule),
                                    row.kind) == std::end(notCodexsToOverrule);
    // Equality works both ways: a mark without the phrase fails just as the phrase without a mark
    // does.
    EXPECT_EQ(row.refusesLoad, predicts);
  }
}

TEST(FindingKinds, EveryWordingHasACatalogueText) {
  for (const findingKindRow& row : findingKinds()) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(row.usual.text.empty());
    // A second wording differs from the first in its text, its level or both.
    if (!row.other.text.empty()) {
      // An empty other text means the kind has a single wording, so only kinds with two get here.
      // Differing in one respect is enough: a kind may keep its level and change the text, or keep
      // the text and change the level.
      EXPECT_TRUE(row.other.text != row.usual.text || row.other.level != row.usual.level);
    }
  }
}

TEST(FindingKinds, AFindingTakesTheChosenWordingsLevelAndText) {
  struct row {
    const char* name;
    findingKind kind;
    wording form;
    findingLevel level;
    // The text as it stands in the catalogue, with its places still unfilled; the check below
    // fills it before comparing.
    std::string_view text;
  };
  // The first row takes the usual wording and the other three take the second one. For
  // reservedProvider the second wording is a note while the usual one is an error, so a level
  // taken from the wrong wording shows there. The two rows named "the same level" can tell the
  // wordings apart only by their text.
  const row rows[] = {
      {"usual", findingKind::wireAPIChat, wording::usual, findingLevel::error, wireAPIChatText},
      {"other, another level and text", findingKind::reservedProvider, wording::other,
       findingLevel::note, reservedProviderNoteText},
      {"other, the same level", findingKind::codexNotStarted, wording::other, findingLevel::note,
       codexGivenNotStartedText},
      {"other, the same level", findingKind::onlineTLS, wording::other, findingLevel::error,
       onlineResponsesFailedText},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // One list of places serves all four texts, so it isn't cut to fit any one of them. The value
    // for id has braces of its own, which means a correctly filled text may still contain "{x}".
    const finding f = makeFinding(r.kind, "/h/config.toml", 7,
                                  {{"id", "“{x}”"},
                                   {"program", "codex"},
                                   {"provider", "p"},
                                   {"first", "1"},
                                   {"url", "u"},
                                   {"reason", "r"}},
                                  r.form);
    EXPECT_EQ(f.kind, r.kind);
    EXPECT_EQ(f.level, r.level);
    EXPECT_EQ(f.file, "/h/config.toml");
    EXPECT_EQ(f.line, 7U);
    // makeFinding is given a line but no column, and 0 is what the finding then carries.
    EXPECT_EQ(f.column, 0U);
    // The expected text runs the row's catalogue text through fillText with the same places, so
    // this line checks which wording was chosen and that the places were handed on.
    EXPECT_EQ(f.text, fillText(r.text, {{"id", "“{x}”"},
                                        {"program", "codex"},
                                        {"provider", "p"},
                                        {"first", "1"},
                                        {"url", "u"},
                                        {"reason", "r"}}));
    // Looks for the whole place "{id}" and not for a lone brace, because the value put in its
    // stead contains braces itself.
    EXPECT_EQ(f.text.find("{id}"), std::string::npos) << "its places are filled";
  }
}

}  // namespace
}  // namespace keywright
