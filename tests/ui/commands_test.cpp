// The five commands, driven through the window procedure as the buttons drive
// them, on a Codex home in a temporary directory.
#include "ui/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/doctor/doctor.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/status.h"
#include "config/store/update.h"
#include "platform/platform.h"
#include "tests/check_and_write.h"
#include "tests/tools/fake_tasklist.h"
#include "tests/ui/window_fixture.h"
#include "ui/text16.h"
#include "ui/window.h"

namespace keywright {
namespace {

using namespace testkit;
using uitest::windowTest;

constexpr std::int32_t idNo = 7;
constexpr std::uintptr_t errorStyle = 16;
constexpr std::uintptr_t questionStyle = 36;
constexpr std::uintptr_t infoStyle = 64;

const std::string previousConfig = "model = \"gpt-5\"\r\n[profiles.work]\r\nmodel = \"o3\"\r\n";

std::string successText(const std::string& configPath, const std::string& note) {
  return "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n" + configPath +
         "\n\n" + note;
}

// The status line's mark after the detect button found a problem.
const std::string problemMark = "【有问题】    ";
// The one window text that names the command line: where Codex's words were
// cut short, the box says where to read them whole.
const std::string wordsPointer = "（完整原话见 keywright-cli doctor）";

std::string withoutWordsPointer(std::string text) {
  for (std::size_t at; (at = text.find(wordsPointer)) != std::string::npos;)
    text.erase(at, wordsPointer.size());
  return text;
}

class Commands : public windowTest {
 public:
  void SetUp() override {
    windowTest::SetUp();
    startWindow();
  }

  void press(std::uintptr_t id) { windowProc(handles.window, wmCommand, id, 0); }

  void typeKey(const std::u16string& text) { headless::find(handles.apiKey)->text = text; }

  std::string configPath() const { return home + platform::separator + "config.toml"; }
  fs::path backupDir() const { return fsPath(home) / "backups" / "keywright"; }

  // The backup files (full UTF-8 paths), or the kept-aside copies of restores.
  std::vector<std::string> backups(std::string_view suffix = ".bak") const {
    std::vector<std::string> paths;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(backupDir(), ignored)) {
      if (utf8(entry.path().filename()).ends_with(suffix)) paths.push_back(utf8(entry.path()));
    }
    return paths;
  }

  // Owner-only, as Keywright leaves it: a file others may read gets a note of
  // its own in the success text (tested with the config update).
  void putConfig(const std::string& bytes) {
    fs::create_directories(fsPath(home));
    writeBytes(fsPath(configPath()), bytes);
    fs::permissions(fsPath(configPath()), fs::perms::owner_read | fs::perms::owner_write);
  }

  // One box as it must have been shown: owned by the window, caption "Keywright".
  void expectBox(std::size_t index, const std::string& text, std::uintptr_t style) {
    SCOPED_TRACE(index);
    ASSERT_LT(index, system().messageBoxes.size());
    const headless::messageBoxRecord& box = system().messageBoxes[index];
    EXPECT_EQ(box.owner, handles.window);
    EXPECT_EQ(box.text, text);
    EXPECT_EQ(box.caption, "Keywright");
    EXPECT_EQ(box.style, style);
  }

  std::string summaryText() const { return headless::find(handles.summary)->textUtf8(); }
};

enum class box { emptyKey, badKey, prefixQuestion, runningQuestion, success };

struct applyRow {
  const char* name;
  std::u16string field;  // what the key field holds
  bool running;          // the task-list program reports Codex.exe
  bool previous;         // config.toml exists beforehand
  std::vector<std::int32_t> answers;
  std::vector<box> boxes;
  int tasklistRuns;
  const char* writtenKey;  // null: nothing is written
};

TEST_F(Commands, ApplyAsksConfirmsAndWrites) {
  const applyRow rows[] = {
      {"empty field", u"", false, false, {}, {box::emptyKey}, 0, nullptr},
      {"ASCII white space", u" \t\r\n ", false, false, {}, {box::emptyKey}, 0, nullptr},
      {"ideographic spaces", u"\u3000\u3000", true, true, {}, {box::emptyKey}, 0, nullptr},
      {"mixed white space",
       u"\u00A0 \u2003\u3000\u205F",
       false,
       false,
       {},
       {box::emptyKey},
       0,
       nullptr},
      {"white space around is trimmed",
       u" \u3000sk-abc123\t\n",
       false,
       false,
       {},
       {box::success},
       2,
       "sk-abc123"},
      {"capital prefix declined",
       u"SK-abc",
       false,
       false,
       {idNo},
       {box::prefixQuestion},
       0,
       nullptr},
      {"capital prefix accepted",
       u"SK-abc",
       false,
       false,
       {idYes},
       {box::prefixQuestion, box::success},
       2,
       "SK-abc"},
      {"shorter than the prefix",
       u"sk",
       false,
       false,
       {idYes},
       {box::prefixQuestion, box::success},
       2,
       "sk"},
      {"failed question box answers 0",
       u"abc",
       true,
       false,
       {0},
       {box::prefixQuestion},
       0,
       nullptr},
      {"OK is not Yes", u"abc", false, false, {headless::idOk}, {box::prefixQuestion}, 0, nullptr},
      // The core's key check, as the command line shows it too: nothing asked,
      // nothing run, nothing written.
      {"byte-order mark is no white space",
       u"\uFEFFsk-abc",
       false,
       false,
       {},
       {box::badKey},
       0,
       nullptr},
      {"zero-width space inside", u"sk-a\u200Bbc", true, true, {}, {box::badKey}, 0, nullptr},
      {"running, declined", u"sk-abc", true, true, {idNo}, {box::runningQuestion}, 1, nullptr},
      {"running, accepted",
       u"sk-abc",
       true,
       false,
       {idYes},
       {box::runningQuestion, box::success},
       2,
       "sk-abc"},
      {"both questions, second declined",
       u"abc",
       true,
       false,
       {idYes, idNo},
       {box::prefixQuestion, box::runningQuestion},
       1,
       nullptr},
      {"both questions accepted",
       u"abc",
       true,
       true,
       {idYes, idYes},
       {box::prefixQuestion, box::runningQuestion, box::success},
       2,
       "abc"},
      {"previous file is backed up", u"sk-new", false, true, {}, {box::success}, 2, "sk-new"},
  };
  for (const applyRow& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(fsPath(home));
    fs::remove(argsLog);
    if (row.previous) putConfig(previousConfig);
    codexRunning(row.running);
    typeKey(row.field);
    system().answers.assign(row.answers.begin(), row.answers.end());
    forgetRecords();
    system().focus = 0;

    press(idApply);

    // A refused key: once its box is closed, the field has the focus and all of
    // its text selected, so the next paste replaces the text instead of joining it.
    const bool refused =
        row.boxes.size() == 1 && (row.boxes[0] == box::emptyKey || row.boxes[0] == box::badKey);
    const auto selectAll = std::find_if(
        system().sent.begin(), system().sent.end(), [](const headless::sentMessage& m) {
          return m.hwnd == handles.apiKey && m.message == emSetSel && m.wParam == 0 &&
                 m.lParam == -1;
        });
    EXPECT_EQ(selectAll != system().sent.end(), refused);
    EXPECT_EQ(system().focus, refused ? handles.apiKey : 0);
    if (refused) {
      const auto& calls = system().calls;
      const auto box = std::find(calls.begin(), calls.end(), "MessageBoxW");
      EXPECT_LT(box, std::find(calls.begin(), calls.end(), "SetFocus")) << "after the box";
    }
    EXPECT_EQ(tasklistRuns(), row.tasklistRuns);
    EXPECT_TRUE(system().answers.empty()) << "unused answers";
    // A written key leaves the field, so a later paste cannot be appended to it.
    EXPECT_EQ(headless::find(handles.apiKey)->text, row.writtenKey != nullptr ? u"" : row.field);
    ASSERT_EQ(system().messageBoxes.size(), row.boxes.size());
    const std::vector<std::string> made = backups();
    for (std::size_t i = 0; i < row.boxes.size(); ++i) {
      switch (row.boxes[i]) {
        case box::emptyKey: expectBox(i, "请先把 API Key 粘贴到输入框里。", errorStyle); break;
        case box::badKey:
          expectBox(
              i,
              "配置失败：\n" + checkInputs(fromUtf16(row.field.data(), row.field.size()),
                                           gatewayBaseURL, builtinProviderID, builtinProviderName)
                                   .error,
              errorStyle);
          EXPECT_NE(system().messageBoxes[i].text.value_or("").find("个字符是 U+"),
                    std::string::npos);
          break;
        case box::prefixQuestion:
          expectBox(i,
                    "这个 API Key 看起来不是以 sk- 开头。\n\n如果你确认它是 NewAPI 生成的 "
                    "Key，可以继续配置。"
                    "\n\n要继续吗？",
                    questionStyle);
          break;
        case box::runningQuestion:
          expectBox(i,
                    "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex "
                    "再写入配置，避免配置被覆盖。\n\n要继续吗？",
                    questionStyle);
          break;
        case box::success:
          ASSERT_EQ(made.size(), row.previous ? 1u : 0u);
          expectBox(i,
                    successText(configPath(), row.previous ? "旧配置已备份到：\n" + made[0]
                                                           : "这是首次创建配置文件。"),
                    infoStyle);
          break;
      }
    }

    if (row.writtenKey != nullptr) {
      EXPECT_EQ(readBytes(fsPath(configPath())),
                buildUpdatedConfig(row.previous ? previousConfig : "", builtinProviderID,
                                   builtinProviderName, gatewayBaseURL, row.writtenKey));
      if (row.previous) {
        EXPECT_EQ(readBytes(fsPath(made[0])), previousConfig);
      }
      EXPECT_TRUE(summaryRefreshed());
      EXPECT_EQ(summaryText(), summaryFor(home));
    } else {
      EXPECT_FALSE(summaryRefreshed());
      EXPECT_TRUE(made.empty());
      if (row.previous) {
        EXPECT_EQ(readBytes(fsPath(configPath())), previousConfig);
      } else {
        EXPECT_FALSE(fs::exists(fsPath(home))) << "nothing is created";
      }
    }
  }
}

TEST_F(Commands, ApplyFailureShowsTheCoreErrorAndLeavesTheDiskAlone) {
  struct row {
    const char* name;
    void (*arrange)(Commands& test);
    void (*check)(Commands& test);
  };
  const row rows[] = {
      {"Codex home is a file",
       [](Commands& test) {
         fs::create_directories(fsPath(test.home).parent_path());
         writeBytes(fsPath(test.home), "not a directory");
       },
       [](Commands& test) {
         EXPECT_EQ(readBytes(fsPath(test.home)), "not a directory");
         const fs::path parent = fsPath(test.home).parent_path();
         EXPECT_EQ(std::distance(fs::directory_iterator(parent), fs::directory_iterator()), 1)
             << "nothing beside it";
       }},
      {"config.toml is a directory",
       [](Commands& test) { fs::create_directories(fsPath(test.configPath()) / "inside"); },
       [](Commands& test) {
         EXPECT_TRUE(fs::is_directory(fsPath(test.configPath()) / "inside"));
         EXPECT_TRUE(test.backups().empty());
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    r.arrange(*this);
    fs::remove(argsLog);
    typeKey(u"sk-abc");
    forgetRecords();

    press(idApply);

    const result<applyResult> again =
        checkAndWriteConfig(home, "sk-abc", gatewayBaseURL, builtinProviderID, builtinProviderName);
    ASSERT_FALSE(again.ok());
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    expectBox(0, "配置失败：\n" + again.error, errorStyle);
    EXPECT_FALSE(summaryRefreshed());
    EXPECT_EQ(tasklistRuns(), 1) << "the process test ran, no refresh followed";
    EXPECT_EQ(headless::find(handles.apiKey)->text, u"sk-abc");
    r.check(*this);
  }
}

TEST_F(Commands, ApplyWritesTheSameTextAgainWithANewBackup) {
  typeKey(u"sk-first");
  press(idApply);
  const std::string first = readBytes(fsPath(configPath()));
  typeKey(u"sk-second");
  forgetRecords();

  press(idApply);

  const std::vector<std::string> made = backups();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(readBytes(fsPath(made[0])), first);
  expectBox(0, successText(configPath(), "旧配置已备份到：\n" + made[0]), infoStyle);
  EXPECT_EQ(readBytes(fsPath(configPath())),
            buildUpdatedConfig(first, builtinProviderID, builtinProviderName, gatewayBaseURL,
                               "sk-second"));
}

// A guide's env_key in the provider table would make Codex send another key:
// the box says the line went, and why, and the backup keeps it.
TEST_F(Commands, ApplyNamesTheCredentialLineItTookOut) {
  const std::string guide =
      "[model_providers.newapi]\nname = \"NewAPI\"\nbase_url = \"https://old.example.com/v1\"\n"
      "env_key = \"OPENAI_API_KEY\"\n";
  putConfig(guide);
  typeKey(u"sk-pasted");

  press(idApply);

  const std::vector<std::string> made = backups();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(readBytes(fsPath(made[0])), guide);
  expectBox(0,
            successText(configPath(), "旧配置已备份到：\n" + made[0]) +
                "\n\n原文件第 4 行 env_key：这一行会让 Codex 改用环境变量 OPENAI_API_KEY 里的 "
                "Key，已删除；备份里还有它。",
            infoStyle);
  EXPECT_EQ(readBytes(fsPath(configPath())).find("env_key"), std::string::npos);
}

TEST_F(Commands, ApplyingTheSameKeyAgainWritesNothing) {
  putConfig(previousConfig);
  typeKey(u"sk-same");
  press(idApply);
  const std::string applied = readBytes(fsPath(configPath()));
  ASSERT_EQ(backups().size(), 1u);
  typeKey(u"sk-same");
  forgetRecords();

  press(idApply);

  ASSERT_EQ(system().messageBoxes.size(), 1u);
  expectBox(0,
            "配置已经是最新的，没有写入任何文件，也没有新建备份。\n\n配置文件：\n" + configPath(),
            infoStyle);
  EXPECT_EQ(readBytes(fsPath(configPath())), applied);
  ASSERT_EQ(backups().size(), 1u) << "no second backup of the same bytes";
  EXPECT_EQ(readBytes(fsPath(backups()[0])), previousConfig);
  EXPECT_EQ(headless::find(handles.apiKey)->text, u"");

  // The restore still reaches the file as it was before the first apply.
  forgetRecords();
  press(idRestore);
  EXPECT_EQ(readBytes(fsPath(configPath())), previousConfig);
}

TEST_F(Commands, RestoreBringsBackTheNewestBackup) {
  putConfig(previousConfig);
  ASSERT_TRUE(
      checkAndWriteConfig(home, "sk-abc", gatewayBaseURL, builtinProviderID, builtinProviderName)
          .ok());
  const std::vector<std::string> made = backups();
  ASSERT_EQ(made.size(), 1u);
  fs::remove(argsLog);
  forgetRecords();

  press(idRestore);

  ASSERT_EQ(system().messageBoxes.size(), 1u);
  const std::vector<std::string> kept = backups(".pre-restore");
  ASSERT_EQ(kept.size(), 1u);
  expectBox(0,
            "已恢复最近备份：\n" + made[0] + "\n\n恢复前的配置已另存为：\n" + kept[0] +
                "\n\n请重启 Codex。",
            infoStyle);
  EXPECT_EQ(readBytes(fsPath(kept[0])),
            buildUpdatedConfig(previousConfig, builtinProviderID, builtinProviderName,
                               gatewayBaseURL, "sk-abc"));
  EXPECT_EQ(readBytes(fsPath(configPath())), previousConfig);
  EXPECT_EQ(readBytes(fsPath(made[0])), previousConfig);
  EXPECT_TRUE(summaryRefreshed());
  EXPECT_EQ(tasklistRuns(), 1) << "no process test before the restore, one in the refresh";
}

// Pressed again and again after three applies, the button walks back through
// the backups, asking before each step past the newest, until the file from
// before the first apply is back. Any answer but Yes changes nothing.
TEST_F(Commands, RepeatedRestoresWalkBackAfterAQuestion) {
  putConfig(previousConfig);
  std::vector<std::string> states = {previousConfig};
  for (const char16_t* key : {u"sk-first", u"sk-second", u"sk-third"}) {
    typeKey(key);
    press(idApply);
    states.push_back(readBytes(fsPath(configPath())));
  }
  const std::vector<std::string> made = listBackups(home).value;
  ASSERT_EQ(made.size(), 3u);
  const auto timeOf = [](const std::string& path) {
    const std::string text = backupTimeText(path);
    // "YYYY-MM-DD HH:MM:SS", the local time in the backup's name.
    EXPECT_EQ(text.size(), 19u) << text;
    EXPECT_EQ(text.substr(4, 1) + text.substr(7, 1) + text.substr(13, 1), "--:") << text;
    return text;
  };
  const auto question = [&](std::size_t offered) {
    return "要恢复更早的备份 " + timeOf(made[offered]) + " 吗？\n\nconfig.toml 现在和 " +
           timeOf(made[offered + 1]) +
           " 的备份内容相同，再恢复它不会有任何改变。选“是”恢复在它之前的备份：\n" + made[offered] +
           "\n\n现在的文件会先另存一份，不会丢。";
  };
  const auto lastKept = [&] { return listBackupFiles(home).value.back().path; };
  enum class shown { newest, questionOnly, questionThenRestored, oldestReached };
  struct pressRow {
    const char* name;
    std::vector<std::int32_t> answers;
    shown boxes;
    std::size_t backup;  // the backup restored, offered or (oldest reached) held
    std::size_t state;   // what config.toml holds afterwards
  };
  const pressRow rows[] = {
      {"the newest backup, without a question", {}, shown::newest, 2, 2},
      {"No: nothing changes", {idNo}, shown::questionOnly, 1, 2},
      {"closed without an answer: nothing changes", {headless::idOk}, shown::questionOnly, 1, 2},
      {"Yes: the backup before", {idYes}, shown::questionThenRestored, 1, 1},
      {"Yes again: the file from before the first apply",
       {idYes},
       shown::questionThenRestored,
       0,
       0},
      {"nothing older: said, nothing changes", {}, shown::oldestReached, 0, 0},
  };
  for (const pressRow& r : rows) {
    SCOPED_TRACE(r.name);
    const tree before = snapshot(fsPath(home), fileRecord::bytesAndWriteTime);
    forgetRecords();
    for (const std::int32_t answer : r.answers) system().answers.push_back(answer);

    press(idRestore);

    EXPECT_EQ(readBytes(fsPath(configPath())), states[r.state]);
    const std::string restored =
        made[r.backup] + "\n\n恢复前的配置已另存为：\n" + lastKept() + "\n\n请重启 Codex。";
    switch (r.boxes) {
      case shown::newest:
        ASSERT_EQ(system().messageBoxes.size(), 1u);
        expectBox(0, "已恢复最近备份：\n" + restored, infoStyle);
        EXPECT_TRUE(summaryRefreshed());
        break;
      case shown::questionOnly:
        ASSERT_EQ(system().messageBoxes.size(), 1u);
        expectBox(0, question(r.backup), questionStyle);
        EXPECT_EQ(snapshot(fsPath(home), fileRecord::bytesAndWriteTime), before);
        EXPECT_FALSE(summaryRefreshed());
        break;
      case shown::questionThenRestored:
        ASSERT_EQ(system().messageBoxes.size(), 2u);
        expectBox(0, question(r.backup), questionStyle);
        expectBox(1, "已恢复备份：\n" + restored, infoStyle);
        EXPECT_EQ(readBytes(fsPath(lastKept())), states[r.state + 1]);
        EXPECT_TRUE(summaryRefreshed());
        break;
      case shown::oldestReached:
        ASSERT_EQ(system().messageBoxes.size(), 1u);
        expectBox(0,
                  "config.toml 现在和 " + timeOf(made[r.backup]) +
                      " 的备份内容相同，没有比它更早、内容不同的备份了，没有改动任何文件。"
                      "\n\n备份：\n" +
                      made[r.backup],
                  infoStyle);
        EXPECT_EQ(snapshot(fsPath(home), fileRecord::bytesAndWriteTime), before);
        break;
    }
  }
  // The copies kept on the way hold every state passed.
  std::vector<std::string> kept;
  for (const backupFile& file : listBackupFiles(home).value) {
    if (file.preRestore) kept.push_back(readBytes(fsPath(file.path)));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{states[3], states[2], states[1]}));
}

// A first configuration made the file, so there is no backup: restore offers
// to take Keywright's configuration out, as keywright-cli remove does.
TEST_F(Commands, RestoreAfterAFirstConfigurationOffersToTakeItOut) {
  struct row {
    const char* name;
    std::int32_t answer;
  };
  const row rows[] = {{"No: nothing changes", idNo}, {"Yes: taken out after a backup", idYes}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    ASSERT_TRUE(
        checkAndWriteConfig(home, "sk-abc", gatewayBaseURL, builtinProviderID, builtinProviderName)
            .ok());
    // Codex chose a model meanwhile.
    const std::string applied = "model = \"o3\"\n" + readBytes(fsPath(configPath()));
    writeBytes(fsPath(configPath()), applied);
    forgetRecords();
    system().answers.push_back(r.answer);

    press(idRestore);

    ASSERT_GE(system().messageBoxes.size(), 1u);
    expectBox(0, std::string(restoreOfferRemoveQuestion), questionStyle);
    if (r.answer == idNo) {
      EXPECT_EQ(system().messageBoxes.size(), 1u);
      EXPECT_EQ(readBytes(fsPath(configPath())), applied);
      EXPECT_TRUE(backups().empty());
      continue;
    }
    ASSERT_EQ(system().messageBoxes.size(), 2u);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_EQ(readBytes(fsPath(backups()[0])), applied);
    EXPECT_EQ(readBytes(fsPath(configPath())), "model = \"o3\"\r\n");
    expectBox(1,
              "已取出 Keywright 的配置，Codex 会回到它自己的默认提供方。\n\n接下来请完全关闭 "
              "Codex，再重新打开。\n\n配置文件：\n" +
                  configPath() + "\n\n旧配置已备份到：\n" + backups()[0],
              infoStyle);
    EXPECT_TRUE(summaryRefreshed());
  }
}

TEST_F(Commands, RestoreFailureShowsTheErrorWithoutRefresh) {
  struct row {
    const char* name;
    bool withBackup;
  };
  const row rows[] = {{"no backup at all", false}, {"config.toml is a directory", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    if (r.withBackup) {
      putConfig(previousConfig);
      ASSERT_TRUE(checkAndWriteConfig(home, "sk-abc", gatewayBaseURL, builtinProviderID,
                                      builtinProviderName)
                      .ok());
      fs::remove(fsPath(configPath()));
      fs::create_directories(fsPath(configPath()));
    }
    const std::string before = summaryText();
    forgetRecords();

    press(idRestore);

    const result<restoreResult> again = restoreLatestBackup(home);
    ASSERT_FALSE(again.ok());
    if (!r.withBackup) {
      EXPECT_EQ(again.error, "没有找到可恢复的备份");
    }
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    expectBox(0, "恢复失败：\n" + again.error, errorStyle);
    EXPECT_FALSE(summaryRefreshed());
    EXPECT_EQ(summaryText(), before);
    if (r.withBackup) {
      EXPECT_TRUE(fs::is_directory(fsPath(configPath())));
      ASSERT_EQ(backups().size(), 1u);
      EXPECT_EQ(readBytes(fsPath(backups()[0])), previousConfig);
    } else {
      EXPECT_FALSE(fs::exists(fsPath(home))) << "a failed restore creates nothing";
    }
  }
}

// A file Codex refuses, or loads and then goes around the gateway, is named
// first in the success box, under a first line of its own and with the warning
// icon; a file with only notes or without Keywright's blocks keeps the box
// exactly as it was.
constexpr std::uintptr_t warningStyle = 48;
const std::string chatProvider =
    "[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://h/v1\"\nwire_api = "
    "\"chat\"\n";
const std::string blockedLead = "已写入，但 Codex 还不能用：\n";
const std::string blockedAdvice = "\n\n改好以后，请完全关闭 Codex，再重新打开。\n\n配置文件：\n";

// The lines the window shows for `codes`, in order, each with the line of the
// written file that holds `onLine` (empty: no line).
struct shownProblem {
  findingKind kind;
  const char* onLine;
};

std::size_t lineOf(const std::string& text, const std::string& needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// What the window must list for the Codex home as it is now: the doctor's own
// texts with "config.toml 第 N 行：" before them, `lineBreak` between them, the
// number of those left out last.
std::string expectedLines(const std::string& home, const std::string& written,
                          const std::vector<shownProblem>& shown, std::size_t more,
                          const std::string& lineBreak) {
  const std::vector<finding> found = loadProblems(home);
  EXPECT_EQ(found.size(), shown.size() + more);
  std::string out;
  for (std::size_t i = 0; i < shown.size() && i < found.size(); ++i) {
    EXPECT_EQ(found[i].kind, shown[i].kind);
    if (i != 0) out += lineBreak;
    out += "config.toml";
    if (*shown[i].onLine != '\0') {
      out += " 第 " + std::to_string(lineOf(written, shown[i].onLine)) + " 行";
    }
    out += "：" + found[i].text;
  }
  if (more != 0) {
    out += lineBreak + "另有 " + std::to_string(more) +
           " 处问题没有列出：改好上面这些以后，再点“检测当前状态”查看。";
  }
  return out;
}

TEST_F(Commands, ApplyNamesWhatWouldStopCodexUnderTheSuccessText) {
  struct row {
    const char* name;
    std::string previous;  // config.toml before the apply; empty: none
    std::vector<shownProblem> shown;
    std::size_t more;  // problems left out of the box
    bool wasBroken;    // the file was not TOML before: the apply's own warning stays
  };
  const row rows[] = {
      {"clean file: the box as it was", "model = \"gpt-5\"\n", {}, 0, false},
      {"notes only (no model): the box as it was", "[tui]\nnotifications = false\n", {}, 0, false},
      {"user's chat provider",
       "model = \"m\"\n" + chatProvider,
       {{findingKind::wireAPIChat, "wire_api = \"chat\""}},
       0,
       false},
      {"root profile line",
       "profile = \"work\"\nmodel = \"m\"\n",
       {{findingKind::rootProfile, "profile = \"work\""}},
       0,
       false},
      {"built-in provider redefined",
       "[model_providers.ollama]\nname = \"O\"\n",
       {{findingKind::reservedProvider, "[model_providers.ollama]"}},
       0,
       false},
      {"not TOML before: its warning and the problem both said",
       "model = \"gpt-5\"\nmodel = \"o3\"\n",
       {{findingKind::duplicate, "model = \"o3\""}},
       0,
       true},
      {"more than three: the rest counted",
       "profile = \"w\"\n" + chatProvider +
           "[model_providers.openai]\nname = \"O\"\n[model_providers.lmstudio]\nname = \"L\"\n"
           "[model_providers.blank]\nname = \"\"\nbase_url = \"http://h/v1\"\n",
       {{findingKind::rootProfile, "profile = \"w\""},
        {findingKind::wireAPIChat, "wire_api = \"chat\""},
        {findingKind::reservedProvider, "[model_providers.openai]"}},
       2,
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    fs::remove(argsLog);
    putConfig(r.previous);
    typeKey(u"sk-abc");
    // The apply's own warning about the file as it was, to be kept in the box.
    const configPlan plan =
        planConfig(home, {"sk-abc", std::string(gatewayBaseURL), std::string(builtinProviderID),
                          std::string(builtinProviderName)});
    ASSERT_EQ(plan.warnings.size(), r.wasBroken ? 1u : 0u);
    forgetRecords();

    press(idApply);

    const std::vector<std::string> made = backups();
    ASSERT_EQ(made.size(), 1u);
    const std::string written = readBytes(fsPath(configPath()));
    EXPECT_EQ(written, buildUpdatedConfig(r.previous, builtinProviderID, builtinProviderName,
                                          gatewayBaseURL, "sk-abc"));
    std::string warnings;
    for (const std::string& warning : plan.warnings) warnings += "\n\n注意：" + warning;
    const std::string backupNote = "旧配置已备份到：\n" + made[0];
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    if (r.shown.empty()) {
      expectBox(0, successText(configPath(), backupNote) + warnings, infoStyle);
    } else {
      expectBox(0,
                blockedLead + expectedLines(home, written, r.shown, r.more, "\n") + blockedAdvice +
                    configPath() + "\n\n" + backupNote + warnings,
                warningStyle);
      const std::string& shown = system().messageBoxes[0].text.value_or("");
      EXPECT_EQ(shown.find("配置完成"), std::string::npos) << "no success where Codex cannot work";
      EXPECT_EQ(shown.find("keywright-cli"), std::string::npos) << "no window text sends to it";
    }
    EXPECT_EQ(tasklistRuns(), 2) << "the check runs no process test of its own";
    EXPECT_EQ(summaryText(), summaryFor(home))
        << "the refresh after the apply is the status line alone";
  }
}

// The detect button refreshes the status line alone and answers in a box: the
// problems as the apply's box lists them, or that Codex will work through the
// gateway with its host and the key's last four characters, never more of it.
TEST_F(Commands, DetectRefreshesTheStatusLineAndAnswersInABox) {
  struct row {
    const char* name;
    std::string config;  // empty: no config.toml
    std::vector<shownProblem> shown;
    std::size_t more;
    std::string text;  // the box when nothing is shown
    std::uintptr_t style;
  };
  const auto managed = [](const std::string& kept, const std::string& key,
                          const std::string& baseURL = std::string(gatewayBaseURL)) {
    return buildUpdatedConfig(kept, builtinProviderID, builtinProviderName, baseURL, key);
  };
  const std::string host = std::string(gatewayAddress.substr(gatewayAddress.find("://") + 3));
  const std::string ready =
      "检查完成：Codex 会通过网关 {host} 工作，使用末尾是 {tail} 的 API Key。"
      "\n\nCodex 只在启动时读取配置：如果它开着，请完全关闭，再重新打开。";
  const std::string notConfigured =
      "还没有 Keywright 写入的配置：Codex 不会经过网关。\n\n"
      "请把 API Key 粘贴到输入框里，再点“一键配置 Codex”。";
  const std::string fiveProblems =
      "profile = \"w\"\n" + chatProvider +
      "[model_providers.openai]\nname = \"O\"\n[model_providers.lmstudio]\nname = \"L\"\n"
      "[model_providers.blank]\nname = \"\"\nbase_url = \"http://h/v1\"\n";
  const row rows[] = {
      {"no config.toml", "", {}, 0, notConfigured, infoStyle},
      {"user's file without the blocks, even a broken one",
       "model = \"m\n" + chatProvider,
       {},
       0,
       notConfigured,
       infoStyle},
      {"blocks, notes only: ready, the host and the key's last four",
       managed("", "sk-abcdefgh1234WXYZ"),
       {},
       0,
       fillText(ready, {{"host", host}, {"tail", "WXYZ"}}),
       infoStyle},
      {"another gateway's address with a port and a path: its host and port",
       managed("model = \"m\"\n", "sk-abcdefgh1234wxyz", "https://gw.example.org:8443/api/v1"),
       {},
       0,
       fillText(ready, {{"host", "gw.example.org:8443"}, {"tail", "wxyz"}}),
       infoStyle},
      {"a key too short to show any of it",
       managed("", "sk-abcdefgh"),
       {},
       0,
       fillText(ready, {{"host", host}, {"tail", "（太短，不显示）"}}),
       infoStyle},
      {"blocks without a key",
       managed("", "sk-abcdefgh1234wxyz")
           .replace(managed("", "sk-abcdefgh1234wxyz").find("sk-abcdefgh1234wxyz"), 19, ""),
       {},
       0,
       fillText("Codex 会把请求发到网关 {host}，但配置里没有 API Key，网关会拒绝这些请求。\n\n"
                "请把 API Key 粘贴到输入框里，再点“一键配置 Codex”。",
                {{"host", host}}),
       warningStyle},
      {"blocks and a chat provider",
       managed("model = \"m\"\n" + chatProvider, "sk-abcdefgh1234wxyz"),
       {{findingKind::wireAPIChat, "wire_api = \"chat\""}},
       0,
       "",
       warningStyle},
      {"more than three: the rest counted, nobody sent to the command line",
       managed(fiveProblems, "sk-abcdefgh1234wxyz"),
       {{findingKind::rootProfile, "profile = \"w\""},
        {findingKind::wireAPIChat, "wire_api = \"chat\""},
        {findingKind::reservedProvider, "[model_providers.openai]"}},
       2,
       "",
       warningStyle},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    if (!r.config.empty()) putConfig(r.config);
    codexRunning(true);
    fs::remove(argsLog);
    forgetRecords();

    press(idDetect);

    EXPECT_EQ(tasklistRuns(), 1) << "the status line's own; the check runs none";
    ASSERT_EQ(system().textWrites.size(), 1u);
    EXPECT_EQ(system().textWrites[0].first, handles.summary);
    // The status field keeps its one line, marked when the box warns.
    EXPECT_EQ(summaryText(),
              r.style == warningStyle ? problemMark + summaryFor(home) : summaryFor(home));
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    // Each problem a paragraph of its own.
    const std::string text = r.shown.empty()
                                 ? r.text
                                 : "检查发现，Codex 现在还不能通过网关使用这份配置：\n" +
                                       expectedLines(home, r.config, r.shown, r.more, "\n\n") +
                                       "\n\n改好以后，再点“检测当前状态”确认。";
    expectBox(0, text, r.style);
    const std::string& shown = system().messageBoxes[0].text.value_or("");
    EXPECT_EQ(withoutWordsPointer(shown).find("keywright-cli"), std::string::npos);
    EXPECT_EQ(shown.find("abcdefgh"), std::string::npos) << "no more of the key than its end";
    EXPECT_TRUE(std::find(system().calls.begin(), system().calls.end(), "SetWindowTextW") <
                std::find(system().calls.begin(), system().calls.end(), "MessageBoxW"))
        << "the status line is refreshed before the box";
  }
}

// With a Codex on the search path, the detect button asks it too (a stand-in
// here: the fake task-list program planted as codex) and shows its refusal,
// control characters made visible; the apply button never asks it.
// When the Codex asked loads a file a rule said it refuses, its answer decides:
// the box lists no refusal and says where Codex will go; when it refuses, both
// refusals are listed.
TEST_F(Commands, DetectLetsTheCodexThatLoadedTheFileOverruleARule) {
  const fs::path bin = root / "bin";
  const fs::path codex = bin / (std::string("codex") + (platform::separator == '\\' ? ".exe" : ""));
  fs::copy_file(testtools::fakeTasklistPath(), codex);
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 9.9.9");
  const std::string config = buildUpdatedConfig(
      "[model_providers.old]\nname = \"Old\"\nwire_api = \"chat\"\n", builtinProviderID,
      builtinProviderName, gatewayBaseURL, "sk-abcdefghij1234567890");
  putConfig(config);
  ASSERT_FALSE(loadProblems(home).empty());
  struct row {
    const char* name;
    std::optional<std::string> refusal;
    std::vector<std::string> shown;   // pieces of the detect box's text
    std::vector<std::string> absent;  // not in it
  };
  const row rows[] = {
      {"Codex loads the file", std::nullopt, {"会通过网关", "7890"}, {"拒绝加载", "wire_api"}},
      // Keywright's finding and Codex's own, and Codex's words, each a paragraph.
      {"Codex refuses it",
       "Error: unknown variant `chat`\n",
       {"：\nconfig.toml 第 ", "wire_api", "。\n\nconfig.toml：Codex 9.9.9（", "拒绝加载这份配置",
        "再检查一次。\n\nCodex 的原话：“Error: unknown variant `chat`”\n\n"},
       {wordsPointer}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", r.refusal);
    forgetRecords();

    press(idDetect);

    ASSERT_EQ(system().messageBoxes.size(), 1u);
    const std::string shown = system().messageBoxes[0].text.value_or("");
    for (const std::string& piece : r.shown)
      EXPECT_NE(shown.find(piece), std::string::npos) << piece << "\n" << shown;
    for (const std::string& piece : r.absent)
      EXPECT_EQ(shown.find(piece), std::string::npos) << piece << "\n" << shown;
    EXPECT_EQ(readBytes(fsPath(configPath())), config);
  }
}

TEST_F(Commands, DetectAsksTheCodexOnThePathAndApplyDoesNot) {
  const fs::path bin = root / "bin";
  const fs::path codex = bin / (std::string("codex") + (platform::separator == '\\' ? ".exe" : ""));
  fs::copy_file(testtools::fakeTasklistPath(), codex);
  const fs::path codexLog = root / "codex.log";
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 9.9.9");
  changeVariable("KEYWRIGHT_FAKE_CODEX_LOG", utf8(codexLog));
  // No offline rule knows this setting: only Codex can tell.
  const std::string config =
      buildUpdatedConfig("approval_policy = \"sometimes\"\n", builtinProviderID,
                         builtinProviderName, gatewayBaseURL, "sk-abc");
  putConfig(config);
  ASSERT_TRUE(loadProblems(home).empty());
  const std::string refusal =
      "WARNING: something first\nError: unknown variant `sometimes`\x1b[2J\n    in "
      "`approval_policy`\n";
  struct row {
    const char* name;
    std::optional<std::string> refusal;
    std::vector<std::string> shown;  // pieces of the detect box's text; none: no refusal there
  };
  const row rows[] = {
      {"Codex loads the file", std::nullopt, {}},
      {"Codex refuses it",
       refusal,
       {"config.toml：Codex 9.9.9（" + utf8(codex) + "）拒绝加载这份配置",
        "“Error: unknown variant `sometimes`\\x1B[2J in `approval_policy`”"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", r.refusal);
    fs::remove(codexLog);
    fs::remove(argsLog);
    forgetRecords();

    press(idDetect);

    // No model is set: a Codex that loads the file is also asked for its default.
    EXPECT_EQ(readBytes(codexLog),
              r.refusal ? "--version\nfeatures\n" : "--version\nfeatures\ndebug\n");
    EXPECT_EQ(tasklistRuns(), 1) << "the status line's own";
    // The status field keeps its one line, marked after a refusal; the answer is the box.
    EXPECT_EQ(summaryText(), r.refusal ? problemMark + summaryFor(home) : summaryFor(home));
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    const std::string shown = system().messageBoxes[0].text.value_or("");
    if (r.shown.empty()) {
      EXPECT_EQ(shown.find("拒绝加载"), std::string::npos) << shown;
    } else {
      for (const std::string& piece : r.shown)
        EXPECT_NE(shown.find(piece), std::string::npos) << piece << "\n" << shown;
    }
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);

    EXPECT_EQ(readBytes(fsPath(configPath())), config);
  }

  // The apply stays offline: whatever Codex would say, it is not asked.
  fs::remove(codexLog);
  typeKey(u"sk-abc");
  press(idApply);
  EXPECT_FALSE(fs::exists(codexLog));
}

// With no model set in the file, the detect box names the model the Codex on
// the path will request, as that Codex's `debug models` lists it first; with
// a model set, Codex is not asked about it and the box says nothing of it.
TEST_F(Commands, DetectNamesTheModelCodexRequestsWhenNoneIsSet) {
  const fs::path bin = root / "bin";
  const fs::path codex = bin / (std::string("codex") + (platform::separator == '\\' ? ".exe" : ""));
  fs::copy_file(testtools::fakeTasklistPath(), codex);
  const fs::path codexLog = root / "codex.log";
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 0.177.3");
  changeVariable("KEYWRIGHT_FAKE_CODEX_LOG", utf8(codexLog));
  const std::string host = std::string(gatewayAddress.substr(gatewayAddress.find("://") + 3));
  const std::string ready = "检查完成：Codex 会通过网关 " + host +
                            " 工作，使用末尾是 WXYZ 的 API Key。"
                            "\n\nCodex 只在启动时读取配置：如果它开着，请完全关闭，再重新打开。";
  const std::string modelLine =
      "\n\nCodex 默认会请求 gpt-6.3-astra：没有设置 model 时，它的第一个请求就向网关要这个模型。"
      "网关没有这个模型时，在 Codex 里用 /model 选一个。";
  const std::string catalogue =
      "WARNING: proceeding, even though we could not update PATH\n"
      "{\"models\": [{\"slug\": \"gpt-6.3-astra\", \"display_name\": \"x\"}, {\"slug\": "
      "\"gpt-5\"}]}\n";
  struct row {
    const char* name;
    std::string kept;                   // the user's lines beside Keywright's
    std::optional<std::string> models;  // what `codex debug models` prints
    std::string log;                    // Codex's runs, by first argument
    std::string text;                   // the box
  };
  const row rows[] = {
      {"no model set: Codex names its default", "", catalogue, "--version\nfeatures\ndebug\n",
       ready + modelLine},
      {"a model set: Codex is not asked for one", "model = \"gpt-5\"\n", catalogue,
       "--version\nfeatures\n", ready},
      {"no model set, a Codex that names none (no such command)", "",
       "error: unrecognized subcommand 'debug'\n", "--version\nfeatures\ndebug\n", ready},
      {"no model set, a catalogue whose first id is no model id", "",
       "{\"models\": [{\"slug\": \"two words\"}]}", "--version\nfeatures\ndebug\n", ready},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    putConfig(buildUpdatedConfig(r.kept, builtinProviderID, builtinProviderName, gatewayBaseURL,
                                 "sk-abcdefgh1234WXYZ"));
    changeVariable("KEYWRIGHT_FAKE_CODEX_MODELS", r.models);
    fs::remove(codexLog);
    forgetRecords();

    press(idDetect);

    EXPECT_EQ(readBytes(codexLog), r.log);
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    expectBox(0, r.text, infoStyle);
  }
}

// The detect box gives Codex's words a paragraph of their own, cut to their
// first sentence, or two while they stay short, and says where to read them
// whole only when something was left out.
TEST_F(Commands, DetectCutsCodexsWordsToASentenceOrTwo) {
  const fs::path bin = root / "bin";
  const fs::path codex = bin / (std::string("codex") + (platform::separator == '\\' ? ".exe" : ""));
  fs::copy_file(testtools::fakeTasklistPath(), codex);
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 9.9.9");
  // No offline rule knows this setting: the box holds Codex's refusal alone.
  putConfig(buildUpdatedConfig("approval_policy = \"sometimes\"\n", builtinProviderID,
                               builtinProviderName, gatewayBaseURL, "sk-abcdefghij1234567890"));
  ASSERT_TRUE(loadProblems(home).empty());
  const std::string longSentence =
      "Error: invalid configuration in the model provider table, the value given for the "
      "setting that chooses how requests are sent is not one this release understands at all.";
  const std::string endless(230, 'x');
  struct row {
    const char* name;
    std::string said;   // Codex's refusal, as it prints it
    std::string words;  // between the quotes in the box
    bool cut;           // followed by the pointer to the doctor
  };
  const row rows[] = {
      {"short words kept whole", "Error: unknown variant `sometimes`\n",
       "Error: unknown variant `sometimes`", false},
      {"two sentences kept whole",
       "Error: unknown variant `sometimes`. Expected `never` or `on-request`.\n",
       "Error: unknown variant `sometimes`. Expected `never` or `on-request`.", false},
      {"lines joined into one text first", "Error: bad value.\n    in `approval_policy`\n",
       "Error: bad value. in `approval_policy`", false},
      {"dots inside names and versions end no sentence",
       "Error: config.toml does not load in codex 0.177.3 or later\n",
       "Error: config.toml does not load in codex 0.177.3 or later", false},
      {"three English sentences: cut after two",
       "Error: `wire_api = \"chat\"` is no longer supported. How to fix: set `wire_api = "
       "\"responses\"`. More info: https://example.org/discussions/7782\n",
       "Error: `wire_api = \"chat\"` is no longer supported. How to fix: set `wire_api = "
       "\"responses\"`.",
       true},
      {"a long first sentence: cut after one", longSentence + " " + longSentence + "\n",
       longSentence, true},
      {"question and exclamation marks end sentences",
       "Error: what is `sometimes`? Nothing Codex knows! Use `never`.\n",
       "Error: what is `sometimes`? Nothing Codex knows!", true},
      {"Chinese sentence ends", "错误：配置无效。请检查 approval_policy。详见文档。\n",
       "错误：配置无效。请检查 approval_policy。", true},
      {"Chinese question and exclamation marks", "错误：这是什么？不认识！\n",
       "错误：这是什么？不认识！", false},
      {"one sentence longer than the box: cut at a character", endless + "\n",
       std::string(200, 'x') + "…", true},
      {"cut at a character, never inside one", std::string(199, 'x') + "配置无效配置无效\n",
       std::string(199, 'x') + "配…", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", r.said);
    forgetRecords();

    press(idDetect);

    ASSERT_EQ(system().messageBoxes.size(), 1u);
    expectBox(0,
              "检查发现，Codex 现在还不能通过网关使用这份配置：\nconfig.toml：Codex 9.9.9（" +
                  utf8(codex) +
                  "）拒绝加载这份配置，启动就会停下。请按它说的改正 config.toml（或它点名的文件），"
                  "再检查一次。\n\nCodex 的原话：“" +
                  r.words + "”" + (r.cut ? wordsPointer : "") +
                  "\n\n改好以后，再点“检测当前状态”确认。",
              warningStyle);
    EXPECT_EQ(summaryText(), problemMark + summaryFor(home));
  }

  // Codex loads it: no problem, no mark.
  changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", std::nullopt);
  forgetRecords();
  press(idDetect);
  ASSERT_EQ(system().messageBoxes.size(), 1u);
  EXPECT_EQ(system().messageBoxes[0].style, infoStyle);
  EXPECT_EQ(summaryText(), summaryFor(home));
}

// While a command waits for a program (the task list, Codex), the window takes
// the messages that arrive: it paints, shows the wait cursor and, while Codex
// is asked, says so in the status field; every command that arrives meanwhile
// is dropped, and a close waits for the command's end. Afterwards the cursor
// and the status line are back.
TEST_F(Commands, WhileACommandWaitsTheWindowAnswersAndStartsNoOtherCommand) {
  const fs::path bin = root / "bin";
  const fs::path codex = bin / (std::string("codex") + (platform::separator == '\\' ? ".exe" : ""));
  fs::copy_file(testtools::fakeTasklistPath(), codex);
  changeVariable("KEYWRIGHT_FAKE_CODEX_VERSION", "codex-cli 9.9.9");
  changeVariable("KEYWRIGHT_FAKE_CODEX_REFUSAL", "Error: unknown variant `sometimes`\n");
  const std::string config =
      buildUpdatedConfig("approval_policy = \"sometimes\"\n", builtinProviderID,
                         builtinProviderName, gatewayBaseURL, "sk-abcdefghij1234567890");
  constexpr std::uint32_t wmPaint = 0x0F;
  const handle waitCursor = headless::systemCursorBase + idcWait;
  struct row {
    const char* name;
    std::uintptr_t pressed;
    bool running;                       // the task list names Codex
    std::vector<std::int32_t> answers;  // to the command's own boxes
    std::vector<std::uintptr_t> meanwhile;
    int tasklistRuns;
    std::string asking;    // the status field while Codex is asked; empty: never asked
    std::size_t boxes;     // the command's own
    std::string endsWith;  // the status field after the command
  };
  const row rows[] = {
      {"detect, while Codex is asked and the task list runs",
       idDetect,
       false,
       {},
       {idApply, idRestore, idDetect, idOpenDir, idOpenNewAPI},
       1,
       "正在请 Codex 试读配置…",
       1,
       "【有问题】    "},
      {"apply, while the task list runs before its question",
       idApply,
       true,
       {idNo},
       {idDetect, idRestore, idApply},
       1,
       "",
       1,
       ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    putConfig(config);
    codexRunning(r.running);
    refreshSummary();
    const std::string before = summaryText();
    fs::remove(argsLog);
    typeKey(u"sk-typed1234567890abcd");
    forgetRecords();
    system().answers.assign(r.answers.begin(), r.answers.end());
    system().duringWait.clear();
    for (const std::uintptr_t id : r.meanwhile)
      system().duringWait.push_back({1, msg{handles.window, wmCommand, id, 0, 0, {}}, false});
    system().duringWait.push_back({1, msg{handles.window, wmPaint, 0, 0, 0, {}}, false});
    system().duringWait.push_back({1, msg{handles.window, headless::wmClose, 0, 0, 0, {}}, false});
    // What the window shows each time it looks at its queue.
    std::vector<std::pair<handle, std::string>> seen;
    bool liveAtTheBox = false;
    system().onCall = [&](std::string_view procedure) {
      if (procedure == "PeekMessageW") seen.emplace_back(system().cursor, summaryText());
      if (procedure == "MessageBoxW") liveAtTheBox = headless::find(handles.window) != nullptr;
    };

    press(r.pressed);
    system().onCall = nullptr;

    EXPECT_TRUE(system().duringWait.empty()) << "every message was taken during the wait";
    ASSERT_FALSE(seen.empty());
    for (const auto& [cursor, text] : seen) {
      EXPECT_EQ(cursor, waitCursor);
      if (r.asking.empty()) {
        EXPECT_EQ(text, before) << "only the ask of Codex has a text of its own";
      }
    }
    if (!r.asking.empty()) {
      EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                              [&](const auto& s) { return s.second == r.asking; }));
    }
    // The commands reached the window procedure and went no further.
    std::size_t commands = 0;
    for (const headless::sentMessage& m : system().delivered)
      commands += m.message == wmCommand ? 1 : 0;
    EXPECT_EQ(commands, r.meanwhile.size());
    EXPECT_EQ(tasklistRuns(), r.tasklistRuns);
    EXPECT_EQ(system().messageBoxes.size(), r.boxes);
    EXPECT_TRUE(system().shellOpens.empty());
    EXPECT_EQ(readBytes(fsPath(configPath())), config);
    EXPECT_FALSE(fs::exists(backupDir()));
    EXPECT_TRUE(std::any_of(system().defaulted.begin(), system().defaulted.end(),
                            [](const headless::sentMessage& m) { return m.message == wmPaint; }))
        << "the paint went its usual way";
    // Back as before: the cursor, and the real status line.
    EXPECT_EQ(system().cursor, headless::arrowCursor);
    EXPECT_EQ(summaryText(), r.endsWith + before);
    // The close asked for meanwhile came once the command was over.
    EXPECT_TRUE(liveAtTheBox);
    EXPECT_EQ(headless::find(handles.window), nullptr);
    EXPECT_EQ(system().quitCodes, std::vector<std::int32_t>{0});
    headless::reset();
    handles = {};
    startWindow();
  }
}

// A quit message found in the queue during a wait is kept for the message
// loop, which ends on it once the command is over; the wait takes nothing
// after it.
TEST_F(Commands, AQuitTakenDuringAWaitIsLeftForTheMessageLoop) {
  system().duringWait.push_back({0, msg{0, wmQuit, 5, 0, 0, {}}, false});
  system().duringWait.push_back({1, msg{handles.window, wmCommand, idApply, 0, 0, {}}, false});
  std::size_t quitsWhileWaiting = 0;
  system().onCall = [&](std::string_view procedure) {
    if (procedure == "PeekMessageW") quitsWhileWaiting += system().quitCodes.size();
  };

  press(idDetect);
  system().onCall = nullptr;

  EXPECT_EQ(quitsWhileWaiting, 0u) << "posted again only when the wait is over";
  EXPECT_EQ(system().quitCodes, std::vector<std::int32_t>{5});
  ASSERT_FALSE(system().queue.empty());
  EXPECT_EQ(system().queue.back().message.message, wmQuit);
  EXPECT_EQ(system().queue.back().message.wParam, 5u);
  EXPECT_EQ(system().duringWait.size(), 1u) << "nothing taken after the quit";
  EXPECT_NE(headless::find(handles.window), nullptr);
  EXPECT_EQ(system().messageBoxes.size(), 1u) << "detect's own box, and no apply";
}

TEST_F(Commands, StartUpShowsTheStatusLineAloneWhateverTheFile) {
  putConfig(buildUpdatedConfig("profile = \"w\"\n" + chatProvider, builtinProviderID,
                               builtinProviderName, gatewayBaseURL, "sk-abc"));
  ASSERT_FALSE(loadProblems(home).empty());
  headless::reset();
  handles = {};

  startWindow();

  EXPECT_TRUE(system().messageBoxes.empty());
  EXPECT_EQ(summaryText(), summaryFor(home));
}

TEST_F(Commands, OpenCodexHomeCreatesItAndOpensIt) {
  struct row {
    const char* name;
    bool homeExists;
    bool parentIsFile;
  };
  const row rows[] = {
      {"missing home is created", false, false},
      {"existing home", true, false},
      {"home cannot be created", false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path parent = fsPath(home).parent_path();
    fs::remove_all(parent);
    if (r.homeExists) fs::create_directories(fsPath(home));
    if (r.parentIsFile) writeBytes(parent, "a file");
    forgetRecords();

    press(idOpenDir);

    ASSERT_EQ(system().shellOpens.size(), 1u);
    const headless::shellOpenRecord& open = system().shellOpens[0];
    EXPECT_EQ(open.owner, handles.window);
    EXPECT_EQ(open.verb, "open");
    EXPECT_EQ(open.file, home);
    EXPECT_EQ(open.parameters, std::nullopt);
    EXPECT_EQ(open.directory, std::nullopt);
    EXPECT_EQ(open.show, 5);
    EXPECT_TRUE(system().messageBoxes.empty());
    EXPECT_FALSE(summaryRefreshed());
    if (r.parentIsFile) {
      EXPECT_EQ(readBytes(parent), "a file");
    } else {
      EXPECT_TRUE(fs::is_directory(fsPath(home)));
    }
  }
}

TEST_F(Commands, OpenNewAPIOpensTheConsolePage) {
  press(idOpenNewAPI);

  ASSERT_EQ(system().shellOpens.size(), 1u);
  const headless::shellOpenRecord& open = system().shellOpens[0];
  EXPECT_EQ(open.owner, handles.window);
  EXPECT_EQ(open.verb, "open");
  EXPECT_EQ(open.file, std::string(gatewayConsoleURL));
  EXPECT_EQ(open.parameters, std::nullopt);
  EXPECT_EQ(open.directory, std::nullopt);
  EXPECT_EQ(open.show, 5);
  EXPECT_TRUE(system().messageBoxes.empty());
  EXPECT_FALSE(summaryRefreshed());
  EXPECT_FALSE(fs::exists(fsPath(home)));
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The window's side of the edges: keys that are visibly no key are refused
// before any question, a backup folder that cannot be read is named by the
// restore and the status line, and text from outside reaches a box or the
// status field with its controls made visible. Each row: what is shown, and
// that the disk is as it was.
TEST_F(Commands, EdgesAreRefusedOrNamedAndShownSafely) {
  const std::string backupDirText = utf8(backupDir());
  struct row {
    const char* name;
    std::u16string field;
    void (*setUp)(Commands& t);
    std::uintptr_t button;
    std::string boxText;      // how the one box's text begins ("" when no box is shown)
    std::string summaryHas;   // a piece of the status field after the command
    std::string boxHas = "";  // a piece of the box's text
    std::uintptr_t boxStyle = errorStyle;
  };
  const row rows[] = {
      {"the prefix alone", u"sk-", nullptr, idApply,
       "配置失败：\n" + fillText(keyOnlyPrefixError, {{"prefix", "sk-"}}), ""},
      {"a masked key from the key list", u" sk-****abcd ", nullptr, idApply,
       "配置失败：\n" + std::string(keyMaskedError), ""},
      {"restore with a backup folder that cannot be read", u"",
       [](Commands& t) {
         t.putConfig(previousConfig);
         fs::create_directories(fsPath(t.home) / "backups");
         writeBytes(t.backupDir(), "not a folder");
       },
       idRestore, "恢复失败：\n无法读取备份文件夹（open " + backupDirText + ": ", ""},
      {"the status line names the backup folder it cannot read", u"",
       [](Commands& t) {
         t.putConfig(previousConfig);
         fs::create_directories(fsPath(t.home) / "backups");
         writeBytes(t.backupDir(), "not a folder");
       },
       idDetect, "还没有 Keywright 写入的配置",
       "已发现配置文件    无法读取备份文件夹（open " + backupDirText + ": ", "", infoStyle},
      {"a problem line quotes the file's control characters", u"",
       [](Commands& t) {
         t.putConfig(replaced(buildUpdatedConfig("model = \"m\"\n", builtinProviderID,
                                                 builtinProviderName, gatewayBaseURL, "sk-abc"),
                              "model_provider = \"newapi\"",
                              "model_provider = \"\\u001b]0;pwned\\u0007\""));
       },
       idDetect, "检查发现，Codex 现在还不能通过网关使用这份配置：\n", "", "\\x1B]0;pwned\\x07",
       warningStyle},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(fsPath(home));
    if (r.setUp != nullptr) r.setUp(*this);
    typeKey(r.field);
    codexRunning(false);
    const tree before = fs::exists(fsPath(home)) ? snapshot(home) : tree{};
    fs::remove(argsLog);
    forgetRecords();

    press(r.button);

    if (r.boxText.empty()) {
      EXPECT_TRUE(system().messageBoxes.empty());
    } else {
      ASSERT_EQ(system().messageBoxes.size(), 1u);
      const headless::messageBoxRecord& shown = system().messageBoxes[0];
      EXPECT_TRUE(shown.text.value_or("").starts_with(r.boxText)) << shown.text.value_or("");
      EXPECT_NE(shown.text.value_or("").find(r.boxHas), std::string::npos);
      EXPECT_EQ(shown.text.value_or("").find('\x1b'), std::string::npos);
      EXPECT_EQ(shown.style, r.boxStyle);
    }
    if (!r.summaryHas.empty()) {
      EXPECT_NE(summaryText().find(r.summaryHas), std::string::npos) << summaryText();
      EXPECT_EQ(summaryText().find('\x1b'), std::string::npos);
    }
    if (r.button == idApply) {
      EXPECT_EQ(tasklistRuns(), 0) << "refused before any question";
    }
    EXPECT_EQ(fs::exists(fsPath(home)) ? snapshot(home) : tree{}, before) << "the disk changed";
  }
}

// A CODEX_HOME that cannot be used ("~", a relative path) is named first, as
// on the command line: before the key is judged, before either question and
// before the process test. Restore, detect and the folder button stop at it
// too. Nothing is written, in the temporary tree or in the current directory.
TEST_F(Commands, AnUnusableCodexHomeIsNamedBeforeAnythingIsAsked) {
  const std::string tilde = "环境变量 CODEX_HOME 的值以 ~ 开头（~/.codex）";
  const std::string relative = "环境变量 CODEX_HOME 是相对路径（rel/codex）";
  struct row {
    const char* name;
    const char* codexHome;
    std::u16string field;
    bool running;
    std::uintptr_t button;
    const char* boxLead;  // before the home's error in the one box; null: no box
  };
  const row rows[] = {
      {"apply: no prefix, Codex running", "~/.codex", u"abc", true, idApply, "配置失败：\n"},
      {"apply relative: no prefix, Codex running", "rel/codex", u"abc", true, idApply,
       "配置失败：\n"},
      {"apply: Codex running", "rel/codex", u"sk-abc", true, idApply, "配置失败：\n"},
      {"apply: empty key", "~/.codex", u"", false, idApply, "配置失败：\n"},
      {"apply: a key the input check refuses", "rel/codex", u"sk-a\u200Bbc", false, idApply,
       "配置失败：\n"},
      {"restore", "~/.codex", u"", true, idRestore, "恢复失败：\n"},
      {"open the folder", "rel/codex", u"", false, idOpenDir, ""},
      {"detect: the status field names it", "~/.codex", u"", true, idDetect, nullptr},
  };
  fs::current_path(root);
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    changeVariable("CODEX_HOME", r.codexHome);
    const std::string error = std::string(r.codexHome).starts_with('~') ? tilde : relative;
    codexRunning(r.running);
    typeKey(r.field);
    fs::remove(argsLog);
    const tree before = snapshot(root);
    forgetRecords();

    press(r.button);

    const result<std::string> resolved = defaultCodexHome();
    ASSERT_FALSE(resolved.ok());
    EXPECT_TRUE(resolved.error.starts_with(error)) << resolved.error;
    if (r.boxLead != nullptr) {
      ASSERT_EQ(system().messageBoxes.size(), 1u) << "a question came first";
      expectBox(0, r.boxLead + resolved.error, errorStyle);
      EXPECT_FALSE(summaryRefreshed());
    } else {
      EXPECT_TRUE(system().messageBoxes.empty());
      EXPECT_EQ(summaryText(), resolved.error);
    }
    EXPECT_EQ(tasklistRuns(), 0) << "the process test ran";
    EXPECT_TRUE(system().shellOpens.empty());
    EXPECT_EQ(headless::find(handles.apiKey)->text, r.field);
    EXPECT_EQ(snapshot(root), before) << "the disk changed";
  }
}

// A box quotes the system's and the user's words with their controls visible.
TEST_F(Commands, ABoxShowsControlCharactersOfAnErrorVisibly) {
  testkit::scopedEnv codexHome("CODEX_HOME", "~/\x1b]0;pwned\x07");
  typeKey(u"sk-abc");
  forgetRecords();
  press(idApply);
  ASSERT_EQ(system().messageBoxes.size(), 1u);
  const std::string text = system().messageBoxes[0].text.value_or("");
  EXPECT_NE(text.find("（~/\\x1B]0;pwned\\x07）"), std::string::npos) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_FALSE(fs::exists("~"));
}

}  // namespace
}  // namespace keywright
