// Codex inside WSL: the VS Code setting read from JSON with comments, the
// distributions taken from the registry's entries, the settings files below
// %APPDATA%, and how the places are named (the box's paragraph, the doctor's
// note, nothing at all when there are none).
#include "config/doctor/wsl.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/doctor.h"
#include "config/store/path.h"
#include "tests/support/files.h"

namespace keywright {
namespace {

using namespace keywright::testkit;

// The dots belong to one flat key and are not a path through nested objects. The rows below spell
// the key out again in their texts, so a change here has to be made there too.
constexpr std::string_view key = "chatgpt.runCodexInWindowsSubsystemForLinux";

TEST(WSLSetting, TheTopLevelKeyIsReadAsVSCodeReadsItsSettings) {
  // unset means a readable object without the key, off means the key holds anything but true, and
  // broken means the text as a whole cannot be read.
  struct row {
    const char* name;
    std::string text;
    settingState want;
  };
  const row rows[] = {
      {"true", R"({"chatgpt.runCodexInWindowsSubsystemForLinux": true})", settingState::on},
      {"false", R"({"chatgpt.runCodexInWindowsSubsystemForLinux": false})", settingState::off},
      {"absent", R"({"editor.fontSize": 14})", settingState::unset},
      {"empty object", "{}", settingState::unset},
      {"empty object with a comment", "{ // nothing yet\n}", settingState::unset},
      {"the string \"true\" is no true",
       R"({"chatgpt.runCodexInWindowsSubsystemForLinux": "true"})", settingState::off},
      {"1 is no true", R"({"chatgpt.runCodexInWindowsSubsystemForLinux": 1})", settingState::off},
      {"null", R"({"chatgpt.runCodexInWindowsSubsystemForLinux": null})", settingState::off},
      {"nested in an object: not the top level",
       R"({"[python]": {"chatgpt.runCodexInWindowsSubsystemForLinux": true}})",
       settingState::unset},
      {"nested in an array", R"({"list": [{"chatgpt.runCodexInWindowsSubsystemForLinux": true}]})",
       settingState::unset},
      {"a key of another extension that ends alike",
       R"({"other.chatgpt.runCodexInWindowsSubsystemForLinux": true})", settingState::unset},
      {"comments of both kinds around and inside",
       "// VS Code settings\n{\n  /* editor */ \"editor.fontSize\": 14, // big\n"
       "  \"chatgpt.runCodexInWindowsSubsystemForLinux\" /* here */ : /* yes */ true // on\n}\n",
       settingState::on},
      {"the key commented out by a line comment",
       "{\n  // \"chatgpt.runCodexInWindowsSubsystemForLinux\": true,\n  \"a\": 1\n}",
       settingState::unset},
      {"the key inside a block comment",
       "{ /* \"chatgpt.runCodexInWindowsSubsystemForLinux\": true, */ \"a\": 1 }",
       settingState::unset},
      {"strings holding // and /* are no comments",
       "{\"url\": \"https://example.com//x\", \"glob\": \"/*.ts\",\n"
       " \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::on},
      {"an escaped quote before // inside a string",
       "{\"a\": \"say \\\"hi\\\" // not a comment\", "
       "\"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::on},
      {"the key written with escapes",
       "{\"chatgpt.runCodexInWindows\\u0053ubsystemForLinux\": true}", settingState::on},
      {"a trailing comma after the last member",
       "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true,}", settingState::on},
      {"trailing commas in nested values",
       "{\"a\": [1, 2,], \"b\": {\"c\": 3,}, \"chatgpt.runCodexInWindowsSubsystemForLinux\": "
       "true,\n}",
       settingState::on},
      {"written twice: the last counts (true last)",
       "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": false,\n"
       " \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::on},
      {"written twice: the last counts (false last)",
       "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true,\n"
       " \"chatgpt.runCodexInWindowsSubsystemForLinux\": false}",
       settingState::off},
      {"a byte-order mark first",
       "\xEF\xBB\xBF{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true}", settingState::on},
      {"CR LF line ends",
       "{\r\n  // c\r\n  \"chatgpt.runCodexInWindowsSubsystemForLinux\": true\r\n}\r\n",
       settingState::on},
      {"empty file", "", settingState::broken},
      {"only a comment", "// nothing", settingState::broken},
      {"an array at the top", "[true]", settingState::broken},
      {"not closed", "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true", settingState::broken},
      {"a block comment left open", "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true /* }",
       settingState::broken},
      {"a string left open",
       "{\"a\": \"open, \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::broken},
      {"a missing comma", "{\"a\": 1 \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::broken},
      {"a longer word than true", "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": trueish}",
       settingState::broken},
      {"two commas", "{\"a\": 1,, \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::broken},
      {"text after the object", "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true} x",
       settingState::broken},
      {"a control character inside a string",
       "{\"a\": \"x\ny\", \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::broken},
      {"nesting deeper than any settings file",
       "{\"a\": " + std::string(100, '[') + std::string(100, ']') +
           ", \"chatgpt.runCodexInWindowsSubsystemForLinux\": true}",
       settingState::broken},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(topLevelSetting(r.text, key), r.want);
  }
}

TEST(WSLDistributions, NamesAreTakenFromTheRegistrysEntries) {
  using entry = platform::registryEntry;
  // An entry holds the subkey, whether the name value exists there, and that value.
  struct row {
    const char* name;
    std::vector<entry> entries;
    std::vector<std::string> want;
  };
  // Order is the registry's, and a repeated name keeps its first position: Ubuntu, Ubuntu, Alpine
  // gives Ubuntu, Alpine. Blank names are dropped like missing ones. Control characters pass
  // through unchanged at this stage; they are escaped when the text for the user is built.
  const row rows[] = {
      {"none", {}, {}},
      {"two distributions in the registry's order",
       {{"{1}", true, "Ubuntu-22.04"}, {"{2}", true, "Debian"}},
       {"Ubuntu-22.04", "Debian"}},
      {"a subkey without a name is no distribution (WSL keeps others there)",
       {{"AppxInstallerCache", false, ""}, {"{1}", true, "Ubuntu"}},
       {"Ubuntu"}},
      {"an empty or blank name is none", {{"{1}", true, ""}, {"{2}", true, " \t"}}, {}},
      {"a name listed twice is named once",
       {{"{1}", true, "Ubuntu"}, {"{2}", true, "Ubuntu"}, {"{3}", true, "Alpine"}},
       {"Ubuntu", "Alpine"}},
      {"a name with control characters is kept as read (shown escaped)",
       {{"{1}", true, "evil\x1b[2Jname"}},
       {"evil\x1b[2Jname"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(distributionNames(r.entries), r.want);
  }
}

// The settings files below a stand-in %APPDATA%: only a readable one that
// sets the key to true is named; nothing else is an error or a crash.
TEST(WSLSetting, SettingsFilesBelowAppDataThatRunCodexInWSL) {
  const scratchDir scratch("vscode");
  // The comment and the trailing comma would fail a strict JSON parser, so these files also check
  // that the lookup uses the tolerant reader.
  const std::string on =
      "{\n  // run it in WSL\n  \"chatgpt.runCodexInWindowsSubsystemForLinux\": true,\n}\n";
  const std::string stable = joinPath(joinPath(scratch.root, "Code", "User"), "settings.json");
  const std::string insiders =
      joinPath(joinPath(scratch.root, "Code - Insiders", "User"), "settings.json");
  // Here stable and insiders are the files' contents; the variables of the same names outside the
  // struct are their paths.
  struct row {
    const char* name;
    std::string stable;    // "" : no file
    std::string insiders;  // "" : no file
    std::vector<std::string> want;
  };
  // Valid JSON with the key set to true, so its length is the only reason to leave it out. The
  // padding alone is as long as the limit, and the text around it takes the file past it.
  const std::string huge = "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true, \"pad\": \"" +
                           std::string(settingsReadLimit, 'x') + "\"}";
  const std::string small = "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": true}";
  // Filled up with blanks, which are allowed after the object, so the file stays valid at exactly
  // the limit. The subtraction is unsigned and needs a limit no smaller than the short text.
  const std::string atTheBound = small + std::string(settingsReadLimit - small.size(), ' ');
  ASSERT_EQ(atTheBound.size(), settingsReadLimit);
  // Where both files count, the one of VS Code comes before the one of Insiders. A file set to
  // false and a broken one both give nothing.
  const row rows[] = {
      {"neither file", "", "", {}},
      {"VS Code", on, "", {stable}},
      {"VS Code Insiders", "", on, {insiders}},
      {"both", on, on, {stable, insiders}},
      {"set to false in one, broken in the other",
       "{\"chatgpt.runCodexInWindowsSubsystemForLinux\": false}",
       "{\"chatgpt.run",
       {}},
      {"longer than the bound: not read", huge, "", {}},
      {"exactly the bound: read", atTheBound, "", {stable}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Every row starts from an empty folder. Otherwise the file written for "VS Code" would still
    // be there for "VS Code Insiders", and that row would find two.
    removeScratch(scratch.root);
    makeDirs(scratch.root);
    if (!r.stable.empty()) {
      // Only the parent folders are made; creating the full path would put a folder where the file
      // has to go.
      makeDirs(utf8(fsPath(stable).parent_path()));
      writeBytes(stable, r.stable);
    }
    if (!r.insiders.empty()) {
      makeDirs(utf8(fsPath(insiders).parent_path()));
      writeBytes(insiders, r.insiders);
    }
    EXPECT_EQ(settingsRunningCodexInWSL(scratch.root), r.want);
  }
  // A folder where the file should be is no settings file.
  removeScratch(scratch.root);
  // This gets the path of the file itself, so settings.json becomes a folder.
  makeDirs(stable);
  EXPECT_TRUE(settingsRunningCodexInWSL(scratch.root).empty());
  EXPECT_TRUE(settingsRunningCodexInWSL("").empty()) << "no %APPDATA%: nothing is looked at";
}

TEST(WSLPlaces, TheBoxParagraphAndTheDoctorsNoteNameEveryPlace) {
  // Both lists are empty at first, and the paragraph and the findings must then be empty as well,
  // so callers can add them without a check of their own.
  wslPlaces places;
  EXPECT_EQ(wslPlacesText(places), "") << "nothing is said without a place";
  EXPECT_TRUE(wslFindings(places).empty());

  // The second name holds a raw escape character, which could steer a terminal. The expected texts
  // show it as the visible characters \x1B instead.
  places.distributions = {"Ubuntu", "De\x1b[2Jbian"};
  places.settingsFiles = {"C:\\Users\\张三\\AppData\\Roaming\\Code\\User\\settings.json"};
  // The whole paragraph is compared, line breaks included: each kind of place has its own line,
  // and the names within a kind are joined by "、".
  EXPECT_EQ(wslPlacesText(places),
            "另外，这台电脑上在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，"
            "Keywright 没有改它：\n"
            "WSL 发行版 “Ubuntu”、“De\\x1B[2Jbian”\n"
            "VS Code 设置让 Codex 在 WSL 里运行：C:\\Users\\张三\\AppData\\Roaming\\Code\\User\\"
            "settings.json\n"
            "要让它也通过网关工作：在 WSL 里运行 keywright-cli apply。");
  // However many places there are, they share one finding.
  const std::vector<finding> found = wslFindings(places);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, findingKind::codexInWSL);
  EXPECT_EQ(found[0].level, findingLevel::note);
  // The note is about the machine and not about a file, so its file field stays empty.
  EXPECT_EQ(found[0].file, "");
  // The same facts as in the paragraph but on a single line, with the two kinds separated by "；".
  EXPECT_EQ(found[0].text,
            "在 WSL 里运行的 Codex 读的是 Linux 用户的 ~/.codex/config.toml，不是这个 Codex 目录，"
            "Keywright 不会改它：WSL 发行版 “Ubuntu”、“De\\x1B[2Jbian”；VS Code 设置让 Codex 在 "
            "WSL 里运行：C:\\Users\\张三\\AppData\\Roaming\\Code\\User\\settings.json。"
            "要让它也通过网关工作：在 WSL 里运行 keywright-cli apply。");

  // One kind of place alone names only that one.
  const wslPlaces settingsOnly{{}, {"D:\\s.json"}};
  EXPECT_EQ(wslPlacesText(settingsOnly).find("WSL 发行版"), std::string::npos);
  EXPECT_NE(wslPlacesText(settingsOnly).find("D:\\s.json"), std::string::npos);
}

// The doctor names the places as a note: a configuration Codex will use stays
// one, and without places there is no note.
TEST(WSLPlaces, TheDoctorsVerdictKeepsItsLevelWithANote) {
  // A small configuration that exists, is readable and sets a model. Both diagnoses below start
  // from it.
  codexHomeState state;
  state.codexHome = "/home/u/.codex";
  state.configPath = "/home/u/.codex/config.toml";
  state.configExists = true;
  state.configReadable = true;
  state.configText = "model = \"m\"\n";
  // Counts by kind, so other findings that diagnose() gives for this state do not disturb the
  // result.
  const auto count = [](const diagnosis& d) {
    std::size_t n = 0;
    for (const finding& f : d.findings) n += f.kind == findingKind::codexInWSL ? 1 : 0;
    return n;
  };
  // This has to run before the distribution is added: the same state is diagnosed twice, and the
  // distribution is the only difference between the two results.
  const diagnosis without = diagnose(state);
  EXPECT_EQ(count(without), 0u);
  state.wsl.distributions = {"Ubuntu"};
  const diagnosis with = diagnose(state);
  EXPECT_EQ(count(with), 1u);
  // The two verdicts are compared with each other and not with a fixed value, so the test holds
  // whatever the verdict on this configuration is.
  EXPECT_EQ(with.ok(), without.ok()) << "a note changes no verdict";
  // One finding more in total shows that the note was added without pushing out another.
  EXPECT_EQ(with.findings.size(), without.findings.size() + 1);
}

#ifndef _WIN32
// Built only outside Windows, because on Windows the result would depend on the distributions
// installed on the machine running the test.
TEST(WSLPlaces, NoneOnASystemWithoutARegistry) {
  EXPECT_TRUE(platform::userRegistrySubkeys(wslRegistryKey, wslNameValue, 8).empty());
  EXPECT_TRUE(findWSLPlaces().empty());
}
#endif

}  // namespace
}  // namespace keywright
