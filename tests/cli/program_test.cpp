// keywright-cli run as a user runs it: a temporary Codex home, the key on
// standard input (or typed on a terminal), the fake task-list program first on
// the search path. Each test checks the exit status, both outputs and the bytes
// left on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "config/catalogue/gateway.h"
#include "config/catalogue/messages.h"
#include "config/doctor/doctor.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/store/backup.h"
#include "config/store/path.h"
#include "config/store/update.h"
#include "platform/platform.h"
#include "tests/cli/run_cli.h"
#include "tests/support/files.h"
#include "tests/tools/fake_tasklist.h"

#ifndef _WIN32
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keywright::clitest {
namespace {

using namespace keywright::testkit;

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr char listSeparator = ';';
#else
constexpr char listSeparator = ':';
#endif

constexpr std::string_view successHead =
    "配置完成！\n\n接下来请完全关闭 Codex，再重新打开。\n\n配置文件：\n";
constexpr std::string_view prefixRefusal =
    "这个 API Key 看起来不是以 sk- 开头。\n如果你确认它是 NewAPI 生成的 Key，请加 --yes "
    "再运行一次。\n";
constexpr std::string_view runningRefusal =
    "检测到 Codex 可能正在运行。\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n"
    "没有终端可以询问；确认要继续，请加 --yes 再运行一次。\n";
constexpr std::string_view runningNote =
    "注意：检测到 Codex 可能正在运行，配置后请完全关闭 Codex，再重新打开。\n";
constexpr std::string_view runningTasklist = "Image Name   PID\r\nCodex.exe    4242\r\n";
constexpr std::string_view tasklistArgs = "/FI\nIMAGENAME eq Codex.exe\n";
constexpr std::string_view userConfig = "model = \"o3\"\nmodel_provider = \"openai\"\n";

std::string configFor(std::string_view existing, std::string_view key) {
  return buildUpdatedConfig(existing, builtinProviderID, builtinProviderName, gatewayBaseURL, key);
}

// Backups laid out by hand stand for ones brought in together (copied from
// another machine, or made before the store counted the time): one write time
// for all, so that their names alone decide their order.
void broughtInTogether(const fs::path& dir) {
  const auto together = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), together);
  }
}

class CliProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("keywright-cli-" + std::string(info->name()) + "-" +
            std::to_string(fs::hash_value(fs::current_path())) + "-" + std::to_string(counter++));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "user");
    testtools::plantFakeTasklist(root / "bin");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A fresh Codex home path below the test's directory (not created).
  fs::path homeNamed(const std::string& name) const { return root / fsPath(name); }

  std::map<std::string, std::string> environment(
      const std::map<std::string, std::string>& extra = {}) const {
      std::map<std::string, std::string> env = {
          {"PATH", utf8(root / "bin") + listSeparator +
#ifdef _WIN32
                       "C:\\windows\\system32"},
          {"SystemRoot", "C:\\windows"},
          {"USERPROFILE", utf8(root / "user")},
#else
                       "/usr/bin:/bin"},
          {"HOME", utf8(root / "user")},
#endif
          {"KEYWRIGHT_FAKE_ARGS_LOG", utf8(root / "tasklist.log")},
      };
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

runResult
run(const std::vector<std::string>& args, const std::string& input = "",
    const std::map<std::string, std::string>& extra = {}) const {
  return runCli(args, input, environment(extra));
}

// What the fake task-list program received, "" when it never ran.
std::string tasklistLog() const {
  const std::string log = readBytes(root / "tasklist.log");
  std::error_code ec;
  fs::remove(root / "tasklist.log", ec);
  return log;
}

static std::string configPathOf(const fs::path& home) {
  return joinPath(utf8(home), "config.toml");
}

fs::path root;
};  // namespace

TEST_F(CliProgram, HelpVersionAndUsageErrors) {
  struct row {
    std::vector<std::string> args;
    int exitCode;
    std::string outHas;  // "" means standard output must be empty
    std::string errHas;  // "" means standard error must be empty
  };
  const row rows[] = {
      {{"--help"}, 0, "用法：keywright-cli <命令> [选项]", ""},
      {{"apply", "-h"}, 0, "API Key 从标准输入读取", ""},
      {{"--version"}, 0, "keywright-cli " KEYWRIGHT_VERSION "，网关：", ""},
      {{}, 2, "", "keywright-cli：缺少命令\n\n用法："},
      {{"frobnicate"}, 2, "", "keywright-cli：未知命令：frobnicate\n\n用法："},
      {{"status", "--colour"}, 2, "", "keywright-cli：未知选项：--colour\n"},
      {{"apply", "--key", "sk-secret"}, 2, "", "API Key 不能写在命令行参数里"},
      {{"apply", "--api-key=sk-secret"}, 2, "", "API Key 不能写在命令行参数里"},
      {{"apply", "sk-secret"}, 2, "", "API Key 不能写在命令行参数里"},
      {{"status", "extra"}, 2, "", "keywright-cli：多余的参数：extra\n"},
      {{"restore", "config.toml.20250101-000000.bak", "extra"},
       2,
       "",
       "keywright-cli：多余的参数：extra\n"},
      {{"apply", "/home/me/.codex"},
       2,
       "",
       "keywright-cli：这个参数像是一个目录。是要用 --home 指定 Codex 目录吗？例如：keywright-cli "
       "apply --home ~/.codex\n"},
      {{"preview", "--yes", "~/.codex"}, 2, "", "keywright-cli preview --home ~/.codex\n"},
      {{"status", "C:\\Users\\me\\.codex"}, 2, "", "keywright-cli status --home ~/.codex\n"},
      {{"apply", "../codex"}, 2, "", "是要用 --home 指定 Codex 目录吗"},
      {{"apply", ".codex"}, 2, "", "是要用 --home 指定 Codex 目录吗"},
      {{"/home/me/.codex"}, 2, "", "keywright-cli apply --home ~/.codex\n"},
      {{"apply", "sk-abc/def+ghi"}, 2, "", "API Key 不能写在命令行参数里"},
      {{"status", "--yes"}, 2, "", "选项 --yes 只用于 apply、preview、restore 和 remove"},
      {{"restore", "--base-url", "https://x.example.org"},
       2,
       "",
       "选项 --base-url 只用于 apply 和 preview"},
      // Which commands an option is for, named in the table's order.
      {{"doctor", "-y"},
       2,
       "",
       "keywright-cli：选项 --yes 只用于 apply、preview、restore 和 remove\n"},
      {{"backups", "--provider-id", "x"},
       2,
       "",
       "keywright-cli：选项 --provider-id 只用于 apply、preview 和 remove\n"},
      {{"apply", "--json"}, 2, "", "keywright-cli：选项 --json 只用于 doctor\n"},
      {{"preview", "--online"}, 2, "", "keywright-cli：选项 --online 只用于 doctor\n"},
      {{"--online", "status"}, 2, "", "keywright-cli：选项 --online 只用于 doctor\n"},
      {{"doctor", "--home", "/tmp/none", "--json", "--online", "--yes"},
       2,
       "",
       "keywright-cli：选项 --yes 只用于 apply、preview、restore 和 remove\n"},
      // Only restore takes a file; doctor and backups take no argument.
      {{"doctor", "extra"}, 2, "", "keywright-cli：多余的参数：extra\n"},
      {{"backups", "extra"}, 2, "", "keywright-cli：多余的参数：extra\n"},
      {{"preview", "extra"}, 2, "", "API Key 不能写在命令行参数里"},
      {{"APPLY"}, 2, "", "keywright-cli：未知命令\n\n用法："},
      {{"apply", "--home"}, 2, "", "选项 --home 需要一个值"},
      {{"status", "--home="}, 2, "", "选项 --home 的值不能为空"},
      {{"apply", "--yes=1"}, 2, "", "选项 --yes 不带值"},
      // After "--" nothing is an option: a switch is an extra argument, and
      // --help or --version is a command name that does not exist.
      {{"status", "--", "--yes"}, 2, "", "keywright-cli：多余的参数：--yes\n"},
      {{"--", "--help"}, 2, "", "keywright-cli：未知命令：--help\n"},
      {{"--", "status", "--version"}, 2, "", "keywright-cli：多余的参数：--version\n"},
      {{"apply", "--", "--home"}, 2, "", "API Key 不能写在命令行参数里"},
  };
  for (const row& r : rows) {
    std::string joined;
    for (const std::string& a : r.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
    const runResult got = run(r.args, "sk-should-not-be-read\n");
    EXPECT_EQ(got.exitCode, r.exitCode);
    if (r.outHas.empty()) {
      EXPECT_EQ(got.out, "");
    } else {
      EXPECT_NE(got.out.find(r.outHas), std::string::npos) << got.out;
    }
    if (r.errHas.empty()) {
      EXPECT_EQ(got.err, "");
    } else {
      EXPECT_NE(got.err.find(r.errHas), std::string::npos) << got.err;
      EXPECT_NE(got.err.find("用法："), std::string::npos);
    }
    EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before)
        << "a usage error or --help touched the disk";
  }
  // --version prints exactly one line: the version and the base address built in.
  EXPECT_EQ(run({"--version"}).out,
            "keywright-cli " KEYWRIGHT_VERSION "，网关：" + std::string(gatewayBaseURL) + "\n");
}

// A key typed where an argument goes is refused without being repeated:
// standard error often ends up in logs.
TEST_F(CliProgram, UsageErrorsNeverRepeatAKeyLikeArgument) {
  const std::vector<std::string> rows[] = {
      {"apply", "sk-Secret123"},
      {"preview", "--yes", "sk-Secret123"},
      {"sk-Secret123"},
      {"status", "sk-Secret123"},
      {"apply", "-ksk-Secret123"},
      {"status", "--sk-Secret123"},
      {"apply", "/tmp/sk-Secret123"},
      {"apply", "~/sk-Secret123/.codex"},
  };
  for (const std::vector<std::string>& args : rows) {
    SCOPED_TRACE(args.back());
    const runResult got = run(args, "");
    EXPECT_EQ(got.exitCode, 2);
    EXPECT_EQ(got.err.find("Secret123"), std::string::npos) << got.err;
    EXPECT_EQ(got.out, "");
  }
}

TEST_F(CliProgram, ApplyWritesTheTrimmedKeyThenBacksUpOnTheNextRun) {
  const fs::path home = homeNamed("nested/codex");
  const std::string configPath = configPathOf(home);

  // White space around the key, ideographic space included, is not part of it.
  const runResult first =
      run({"apply", "--home", utf8(home)}, " \t sk-first-0123456789 \r\n\xE3\x80\x80");
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, std::string(successHead) + configPath + "\n\n这是首次创建配置文件。\n");
  EXPECT_EQ(first.err, "");
  const std::string firstConfig = configFor("", "sk-first-0123456789");
  EXPECT_EQ(readBytes(fsPath(configPath)), firstConfig);
  EXPECT_FALSE(listBackups(utf8(home)).ok()) << "a first write makes no backup";
  EXPECT_EQ(tasklistLog(), tasklistArgs);

  const runResult second = run({"apply", "--home", utf8(home)}, "sk-second-0123456789");
  EXPECT_EQ(second.exitCode, 0) << second.err;
  const std::string head = std::string(successHead) + configPath + "\n\n旧配置已备份到：\n";
  ASSERT_TRUE(second.out.starts_with(head)) << second.out;
  const std::string backupPath =
      second.out.substr(head.size(), second.out.size() - head.size() - 1);
  EXPECT_TRUE(second.out.ends_with(".bak\n"));
  EXPECT_EQ(baseName(backupPath).substr(0, 12), "config.toml.");
  EXPECT_EQ(readBytes(fsPath(backupPath)), firstConfig);
  EXPECT_EQ(readBytes(fsPath(configPath)), configFor(firstConfig, "sk-second-0123456789"));
  const result<std::vector<std::string>> made = listBackups(utf8(home));
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made.value, std::vector<std::string>{backupPath});
}

// apply ends as the window's success box does: a file Codex will still refuse,
// or load and then go around the gateway, is named on standard error after
// the success text, with the window's paragraph, and the exit status is 3;
// notes and a clean file keep exit 0 and a quiet standard error. --yes
// changes neither.
TEST_F(CliProgram, ApplySaysWhatTheWindowSaysAndExitsThreeWhenCodexWillStillRefuse) {
  constexpr std::string_view key = "sk-warned0123456789";
  const std::string chatProvider =
      "[model_providers.legacy]\nname = \"Legacy\"\nbase_url = \"http://h/v1\"\n"
      "wire_api = \"chat\"\n";
  struct row {
    const char* name;
    std::string previous;  // config.toml before the apply
    std::vector<std::string> args;
    int exitCode;
    std::vector<findingKind> kinds;  // the findings named, in order
  };
  const row rows[] = {
      {"clean file", "model = \"gpt-5\"\n", {}, 0, {}},
      {"notes only (no model)", "[tui]\nnotifications = false\n", {}, 0, {}},
      {"user's chat provider", "model = \"m\"\n" + chatProvider, {}, 3, {findingKind::wireAPIChat}},
      {"user's chat provider, with --yes",
       "model = \"m\"\n" + chatProvider,
       {"--yes"},
       3,
       {findingKind::wireAPIChat}},
      {"root profile line",
       "profile = \"work\"\nmodel = \"m\"\n",
       {},
       3,
       {findingKind::rootProfile}},
      {"already current, still refused",
       configFor("model = \"m\"\n" + chatProvider, key),
       {},
       3,
       {findingKind::wireAPIChat}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed(std::string("警告 ") + r.name);
    fs::create_directories(home);
    writeBytes(home / "config.toml", r.previous);
    std::vector<std::string> args = {"apply", "--home", utf8(home)};
    args.insert(args.end(), r.args.begin(), r.args.end());

    const runResult done = run(args, std::string(key));

    EXPECT_EQ(done.exitCode, r.exitCode) << done.err;
    EXPECT_EQ(readBytes(home / "config.toml"), configFor(r.previous, key)) << "written as ever";
    EXPECT_TRUE(done.out.starts_with("配置") && done.out.find("问题") == std::string::npos)
        << "standard output holds the success text alone:\n"
        << done.out;
    const std::vector<finding> found = loadProblems(utf8(home));
    ASSERT_EQ(found.size(), r.kinds.size());
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].kind, r.kinds[i]);
    const std::string expected = found.empty()
                                     ? ""
                                     : "不过检查发现，Codex 现在还不能通过网关使用这份配置：\n" +
                                           problemLines(utf8(home), found, "\n") + "\n";
    EXPECT_EQ(done.err, expected);
    EXPECT_TRUE(found.empty() || done.err.find("config.toml 第 ") != std::string::npos);
    EXPECT_EQ(done.err.find(key), std::string::npos) << "the key is never shown";
    EXPECT_EQ(done.out.find(key), std::string::npos) << "the key is never shown";
    tasklistLog();
  }
}

// Codex 0.79.0 and later read TOML 1.1: an apply over a file in one of its
// forms exits 0 and says in one note which line older versions refuse; what
// the newest Codex refuses besides is no valid TOML, and the apply exits 3
// naming it, as for any file Codex will refuse.
TEST_F(CliProgram, ApplyOverTomlOneOneFormsExitsZeroWithANote) {
  constexpr std::string_view key = "sk-toml11x0123456789";
  struct row {
    std::string name;
    std::string previous;
    int exitCode;
    std::string_view notedLine;  // in the written file; empty: no note
  };
  const row rows[] = {
      {"an MCP server's env over lines",
       "model = \"m\"\n[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n  B = "
       "\"2\",\n}\n",
       0, "env = {"},
      {"\\e and a time without seconds", "model = \"m\"\n[x]\ne = \"\\e[0m\"\nt = 07:32\n", 0,
       "e = "},
      {"nested as deep as Codex goes",
       "model = \"m\"\nx = " + std::string(80, '[') + std::string(80, ']') + "\n", 0, ""},
      {"nested one past Codex's limit",
       "model = \"m\"\nx = " + std::string(81, '[') + std::string(81, ']') + "\n", 3, ""},
      {"a hexadecimal float", "model = \"m\"\nf = 0x1p3\n", 3, ""},
      {"a bare key beyond ASCII", "model = \"m\"\n[t]\nключ = 1\n", 3, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("新写法 " + std::to_string(&r - rows));
    fs::create_directories(home);
    writeBytes(home / "config.toml", r.previous);

    const runResult done = run({"apply", "--home", utf8(home)}, std::string(key));

    EXPECT_EQ(done.exitCode, r.exitCode) << done.out << done.err;
    const std::string written = readBytes(home / "config.toml");
    EXPECT_EQ(written, configFor(r.previous, key)) << "written as ever";
    if (r.exitCode == 0) {
      EXPECT_EQ(done.err, "");
      EXPECT_EQ(done.out.find("不是有效的 TOML"), std::string::npos) << done.out;
    } else {
      EXPECT_NE(done.err.find("不是有效的 TOML"), std::string::npos) << done.err;
      EXPECT_NE(done.err.find("Codex 会拒绝加载"), std::string::npos) << done.err;
    }
    const std::size_t at = r.notedLine.empty() ? std::string::npos : written.find(r.notedLine);
    if (at == std::string::npos) {
      EXPECT_EQ(done.out.find("TOML 1.1"), std::string::npos) << done.out;
      continue;
    }
    const auto line =
        1 + std::count(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(at), '\n');
    EXPECT_NE(
        done.out.find("注意：config.toml 第 " + std::to_string(line) + " 行用了 TOML 1.1 的写法"),
        std::string::npos)
        << done.out;
  }
}

TEST_F(CliProgram, ApplyAsksBeforeWritingAndRefusesWithoutATerminal) {
  struct row {
    const char* name;
    std::string key;
    std::vector<std::string> args;
    std::string tasklistOutput;
    int exitCode;
    std::string err;
    bool written;
    bool tasklistRuns;
  };
  const std::string emptyKeyError = "配置失败：\nAPI Key 不能为空\n";
  const row rows[] = {
      {"key without prefix", "abc-0123456789", {}, "", 1, std::string(prefixRefusal), false, false},
      {"prefix in capitals", "SK-0123456789", {}, "", 1, std::string(prefixRefusal), false, false},
      {"key shorter than the prefix", "sk", {}, "", 1, std::string(prefixRefusal), false, false},
      {"key without prefix, --yes", "abc-0123456789", {"--yes"}, "", 0, "", true, true},
      {"key without prefix, -y", "abc-0123456789", {"-y"}, "", 0, "", true, true},
      {"the bare prefix is no key",
       "sk-",
       {"--yes"},
       "",
       1,
       "配置失败：\nAPI Key 只有开头的 sk-，后面是空的。请在 NewAPI 后台点 Key 旁边的“复制”按钮，"
       "把完整的 Key 粘贴过来。\n",
       false,
       false},
      {"Codex running",
       "sk-0123456789",
       {},
       std::string(runningTasklist),
       1,
       std::string(runningRefusal),
       false,
       true},
      {"Codex running, --yes",
       "sk-0123456789",
       {"--yes"},
       std::string(runningTasklist),
       0,
       std::string(runningNote),
       true,
       true},
      // The npm package's program: Windows names it in lower case.
      {"codex.exe in lower case is Codex too",
       "sk-0123456789",
       {},
       "codex.exe 1\n",
       1,
       std::string(runningRefusal),
       false,
       true},
      {"empty key", "", {}, "", 1, emptyKeyError, false, false},
      {"white space only", " \t\r\n\xE3\x80\x80\n", {"--yes"}, "", 1, emptyKeyError, false, false},
      {"empty key wins over a bad address",
       "  ",
       {"--base-url", "ftp://x"},
       "",
       1,
       emptyKeyError,
       false,
       false},
      {"address without scheme",
       "abc",
       {"--base-url", "example.org"},
       std::string(runningTasklist),
       1,
       "配置失败：\nAPI 地址必须是完整网址，例如 ",
       false,
       false},
      {"empty address",
       "sk-1",
       {"--base-url", " "},
       "",
       1,
       "配置失败：\nAPI 地址不能为空\n",
       false,
       false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("home" + std::to_string(n++));
    fs::create_directories(home);
    writeBytes(home / "config.toml", std::string(userConfig));
    const auto before = snapshot(home, fileRecord::bytesAndWriteTime);

    std::vector<std::string> args = {"apply", "--home", utf8(home)};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const runResult got = run(args, r.key, {{"KEYWRIGHT_FAKE_STDOUT", r.tasklistOutput}});
    EXPECT_EQ(got.exitCode, r.exitCode);
    if (r.err.ends_with("\n")) {
      EXPECT_EQ(got.err, r.err);
    } else {
      EXPECT_TRUE(got.err.starts_with(r.err)) << got.err;
    }
    EXPECT_EQ(tasklistLog().empty(), !r.tasklistRuns);
    if (r.written) {
      EXPECT_TRUE(got.out.starts_with(successHead)) << got.out;
      EXPECT_EQ(readBytes(home / "config.toml"), configFor(userConfig, std::string(r.key)));
    } else {
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before)
          << "a refused or failed apply changed the disk";
    }
  }
}

TEST_F(CliProgram, ApplyOverridesPassTheCoreRules) {
  struct row {
    std::vector<std::string> args;
    std::string baseURL, providerID, providerName;
  };
  const row rows[] = {
      {{"--base-url", " https://other.example.org/// "},
       "https://other.example.org/v1",
       "newapi",
       "NewAPI"},
      {{"--base-url=http://gw.example.net:8080/api/"},
       "http://gw.example.net:8080/api",
       "newapi",
       "NewAPI"},
      {{"--provider-id", "My Provider!"}, std::string(gatewayBaseURL), "my_provider", "NewAPI"},
      {{"--provider-id=中文"}, std::string(gatewayBaseURL), "newapi", "NewAPI"},
      {{"--provider-name", "  "}, std::string(gatewayBaseURL), "newapi", "NewAPI"},
      {{"--provider-name", " Team 网关 "}, std::string(gatewayBaseURL), "newapi", "Team 网关"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.args.back());
    const fs::path home = homeNamed("home" + std::to_string(n++));
    std::vector<std::string> args = {"apply", "--home", utf8(home)};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const runResult got = run(args, "sk-0123456789");
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(readBytes(home / "config.toml"),
              buildUpdatedConfig("", r.providerID, r.providerName, r.baseURL, "sk-0123456789"));
  }
}

// A key that cannot stand in an HTTP header is refused with the core's text,
// the same the window shows, naming the character and its place but never
// the key; nothing is written.
TEST_F(CliProgram, KeyOutsideVisibleAsciiIsRefused) {
  struct row {
    const char* name;
    std::string key;
    std::string found;  // the part of the error that names the character
  };
  const row rows[] = {
      {"a zero-width space", "sk-abc\u200Bdef", "第 7 个字符是 U+200B（零宽空格）"},
      {"a space inside", "sk-abc def", "第 7 个字符是 U+0020（空格）"},
      {"full-width letters", "sk-ａｂｃ", "第 4 个字符是 U+FF41（全角字符）"},
      {"a line break inside", "sk-abc\r\ndef", "第 7 个字符是 U+000D（回车符）"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("codex");
    const runResult got = run({"apply", "--yes", "--home", utf8(home)}, r.key + "\n");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.out, "");
    const std::string error =
        checkInputs(r.key, gatewayBaseURL, builtinProviderID, builtinProviderName).error;
    EXPECT_EQ(got.err, "配置失败：\n" + error + "\n");
    EXPECT_NE(error.find(r.found), std::string::npos) << error;
    EXPECT_EQ(got.err.find(r.key), std::string::npos) << "the key is never repeated";
    EXPECT_FALSE(fs::exists(home)) << "a refused key touched the disk";
    tasklistLog();
  }
}

TEST_F(CliProgram, CodexHomeComesFromHomeOptionThenCodexHomeThenUserHome) {
  struct row {
    const char* name;
    std::string codexHomeVar;  // "" leaves CODEX_HOME unset
    std::string homeOption;    // "" gives no --home
    std::string expected;      // below the test directory
  };
  const row rows[] = {
      {"user's home", "", "", "user/.codex"},
      {"CODEX_HOME", "from-env", "", "from-env"},
      {"CODEX_HOME with Chinese", "环境/家", "", "环境/家"},
      {"--home wins over CODEX_HOME", "from-env", "from-option", "from-option"},
      {"--home with Chinese and a space", "", "配置 目录/家", "配置 目录/家"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::map<std::string, std::string> extra;
    if (!r.codexHomeVar.empty()) extra["CODEX_HOME"] = utf8(root / fsPath(r.codexHomeVar));
    std::vector<std::string> args = {"apply"};
    if (!r.homeOption.empty()) args = {"apply", "--home", utf8(root / fsPath(r.homeOption))};
    const fs::path expected = root / fsPath(r.expected);
#ifdef _WIN32
    if (r.codexHomeVar.empty() && r.homeOption.empty()) {
      // Codex takes the profile folder the system reports, not USERPROFILE, and
      // so does the program; the doctor names the home without writing there.
      const std::string profile = platform::profileFolder();
      ASSERT_FALSE(profile.empty());
      std::string home = joinPath(profile, ".codex");
      home = std::regex_replace(home, std::regex(R"(\\)"), R"(\\)");
      const runResult judged = run({"doctor", "--json"}, "", extra);
      EXPECT_NE(judged.out.find("\"codexHome\":\"" + home + "\""), std::string::npos) << judged.out;
      EXPECT_FALSE(fs::exists(expected)) << "USERPROFILE is not the home";
      continue;
    }
#endif

    const runResult got = run(args, "sk-0123456789", extra);
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_NE(got.out.find(configPathOf(expected) + "\n"), std::string::npos) << got.out;
    EXPECT_EQ(readBytes(expected / "config.toml"), configFor("", "sk-0123456789"));

    args[0] = "status";
    EXPECT_TRUE(run(args, "", extra).out.starts_with("已发现配置文件    暂无备份"))
        << "status looks at the same home";
    fs::remove_all(expected);
  }
}

// A CODEX_HOME that only a shell would understand ("~") or that depends on the
// current directory is refused by every command that uses the home, naming
// the variable; no folder of that name appears where the program runs. apply
// and preview refuse it first: before the key is judged, before a question and
// before the process test.
TEST_F(CliProgram, CodexHomeWithATildeOrRelativeIsRefused) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string value;
    std::string errHas;  // where standard error starts (the doctor: a piece of it)
    std::string key = "sk-0123456789";
    std::string tasklistOutput = {};  // what the task list says: "" is nothing running
  };
  const std::string tilde = "环境变量 CODEX_HOME 的值以 ~ 开头（~/.codex）";
  const std::string relative = "环境变量 CODEX_HOME 是相对路径（rel/codex）";
  const row rows[] = {
      {"apply with a tilde", {"apply"}, "~/.codex", "配置失败：\n" + tilde},
      {"apply relative", {"apply"}, "rel/codex", "配置失败：\n" + relative},
      {"preview with a tilde", {"preview"}, "~/.codex", "配置失败：\n" + tilde},
      {"restore relative", {"restore"}, "rel/codex", "恢复失败：\n" + relative},
      {"status with a tilde", {"status"}, "~/.codex", tilde},
      {"backups relative", {"backups"}, "rel/codex", relative},
      {"doctor names it among its findings", {"doctor"}, "rel/codex", ""},
      {"apply: key without prefix, Codex running",
       {"apply"},
       "~/.codex",
       "配置失败：\n" + tilde,
       "abc-0123456789",
       std::string(runningTasklist)},
      {"apply --yes: key without prefix, Codex running",
       {"apply", "--yes"},
       "rel/codex",
       "配置失败：\n" + relative,
       "abc-0123456789",
       std::string(runningTasklist)},
      {"apply: empty key", {"apply"}, "~/.codex", "配置失败：\n" + tilde, ""},
      {"apply: a masked key", {"apply"}, "rel/codex", "配置失败：\n" + relative, "sk-****abcd"},
      {"preview: key without prefix, Codex running",
       {"preview"},
       "rel/codex",
       "配置失败：\n" + relative,
       "abc-0123456789",
       std::string(runningTasklist)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = snapshot(root);
    const runResult got =
        run(r.args, r.key, {{"CODEX_HOME", r.value}, {"KEYWRIGHT_FAKE_STDOUT", r.tasklistOutput}});
    EXPECT_EQ(got.exitCode, 1) << got.out << got.err;
    // The doctor asks whether Codex runs; no other command gets that far.
    const std::string processTest = tasklistLog();
    if (r.args[0] == "doctor") {
      EXPECT_NE(got.out.find("CODEX_HOME 是相对路径"), std::string::npos) << got.out;
    } else {
      EXPECT_TRUE(got.err.starts_with(r.errHas)) << got.err;
      EXPECT_EQ(got.out, "");
      EXPECT_NE(got.err.find("请把 CODEX_HOME 改成完整路径"), std::string::npos) << got.err;
      EXPECT_EQ(processTest, "") << "the process test ran";
    }
    EXPECT_FALSE(fs::exists("~")) << "a folder named ~ appeared in the current directory";
    EXPECT_FALSE(fs::exists("rel")) << "a relative home appeared in the current directory";
    EXPECT_TRUE(snapshot(root) == before) << "the disk changed";
  }
}

TEST_F(CliProgram, FailuresOnDiskLeaveEverythingAsItWas) {
  // A Codex home that is a file, and a config.toml that is a directory.
  const fs::path homes = root / "homes";
  const fs::path fileHome = homes / "afile";
  const fs::path dirConfigHome = homes / "dirconfig";
  fs::create_directories(dirConfigHome / "config.toml");
  writeBytes(fileHome, "keep me\n");
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string errPrefix;
  };
  const row rows[] = {
      {"apply into a file",
       {"apply", "--home", utf8(fileHome)},
       "配置失败：\nmkdir " + utf8(fileHome)},
      {"apply below a file",
       {"apply", "--home", utf8(fileHome / "codex")},
       "配置失败：\nmkdir " + utf8(fileHome)},
      {"restore into a file",
       {"restore", "--home", utf8(fileHome)},
       "恢复失败：\n无法读取备份文件夹（open " + utf8(fileHome / "backups" / "keywright") + ": "},
      {"config.toml is a directory", {"apply", "--home", utf8(dirConfigHome)}, "配置失败：\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = snapshot(homes, fileRecord::bytesAndWriteTime);
    const runResult got = run(r.args, "sk-0123456789");
    EXPECT_EQ(got.exitCode, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_TRUE(got.err.starts_with(r.errPrefix)) << got.err;
    EXPECT_TRUE(got.err.ends_with("\n"));
    auto after = snapshot(homes, fileRecord::bytesAndWriteTime);
    // The apply takes the home's lock in the backup directory first, which
    // stays with its (empty) lock file; nothing else changes.
    after.erase("dirconfig/backups");
    after.erase("dirconfig/backups/keywright");
    after.erase("dirconfig/backups/keywright/keywright.lock");
    EXPECT_EQ(after, before);
    tasklistLog();
  }
}

// remove: the way back to Codex's own provider, backed up first like apply.
// Each row starts from its own home and checks the output, the exit status and
// every file left in the home.
TEST_F(CliProgram, RemoveTakesKeywrightsConfigurationOutAfterABackup) {
  const std::string applied =
      configFor("model = \"o3\"\n[tui]\nx = 1\n", "sk-0123456789") + "request_max_retries = 7\n";
  const std::string keptText = "model = \"o3\"\n[tui]\nx = 1\n";
  // Codex's default-provider setting changed Keywright's model_provider line
  // in place to a provider of the user's: the line is theirs now and stays,
  // and Codex stays on that provider.
  const std::string other = "[model_providers.other]\nname = \"O\"\n";
  std::string chosen = configFor(other, "sk-0123456789");
  const std::string selected = "model_provider = \"newapi\"";
  chosen.replace(chosen.find(selected), selected.size(), "model_provider = \"other\"");
  struct row {
    const char* name;
    std::string existing;  // "\x01": no config.toml; "\x02": config.toml is a folder
    std::vector<std::string> extraArgs;
    int exitCode;
    std::string outStart;  // the start of standard output
    std::string err;
    std::string after;    // config.toml afterwards; empty: unchanged
    bool backup;          // a backup of the old bytes is made
    std::string foreign;  // the line numbers of the user's that went, as reported; empty: none
  };
  const row rows[] = {
      {"after an apply, with a key Codex added to the table",
       applied,
       {"--yes"},
       0,
       "已取出 Keywright 的配置，Codex 会回到它自己的默认提供方。\n",
       "",
       keptText,
       true,
       "原文件第 18 行"},
      {"the file still selects a provider of the user's: Codex stays on it, named",
       chosen,
       {"--yes"},
       0,
       "已取出 Keywright 的配置，Codex 会使用文件里仍然选中的提供方 other（根级的 "
       "model_provider）。\n",
       "",
       "model_provider = \"other\"\n" + other,
       true,
       ""},
      {"without a terminal and without --yes nothing is written",
       applied,
       {},
       1,
       "",
       std::string(removeRefusalText),
       "",
       false,
       ""},
      {"nothing of Keywright's: nothing written, no backup",
       keptText,
       {"--yes"},
       0,
       "config.toml 里没有 Keywright 的配置，没有写入任何文件。\n",
       "",
       "",
       false,
       ""},
      {"no config.toml: nothing made",
       "\x01",
       {"--yes"},
       0,
       "config.toml 里没有",
       "",
       "",
       false,
       ""},
      {"config.toml is a folder", "\x02", {"--yes"}, 1, "", "取出配置失败：\n", "", false, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed(std::string("remove-") + std::to_string(&r - rows));
    fs::create_directories(home);
    if (r.existing == "\x02") {
      fs::create_directories(home / "config.toml");
    } else if (r.existing != "\x01") {
      writeBytes(home / "config.toml", r.existing);
    }
    const auto before = snapshot(home, fileRecord::bytesAndWriteTime);
    std::vector<std::string> args = {"remove", "--home", utf8(home)};
    args.insert(args.end(), r.extraArgs.begin(), r.extraArgs.end());
    const runResult got = run(args);
    EXPECT_EQ(got.exitCode, r.exitCode) << got.err;
    EXPECT_TRUE(got.out.starts_with(r.outStart)) << got.out;
    EXPECT_TRUE(got.err.starts_with(r.err)) << got.err;
    if (r.after.empty()) {
      EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before);
      continue;
    }
    EXPECT_EQ(readBytes(home / "config.toml"), r.after);
    const result<std::vector<std::string>> backups = listBackups(utf8(home));
    ASSERT_EQ(backups.ok(), r.backup);
    ASSERT_EQ(backups.value.size(), 1u);
    EXPECT_EQ(readBytes(fsPath(backups.value[0])), r.existing);
    // The report names the backup, and the lines Codex added that went with
    // the provider.
    EXPECT_NE(got.out.find(backups.value[0]), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("原文件第"),
              r.foreign.empty() ? std::string::npos : got.out.find(r.foreign))
        << got.out;
    EXPECT_EQ(got.out.find("默认提供方"), r.outStart.find("默认提供方")) << got.out;
    // A second remove finds nothing and writes nothing.
    const auto now = snapshot(home, fileRecord::bytesAndWriteTime);
    const runResult again = run(args);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.starts_with("config.toml 里没有 Keywright 的配置")) << again.out;
    EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), now);
  }
}

// The id keeps only a-z, 0-9, "_" and "-": a --provider-id that had to change
// is named, with the id used, by every command that takes it; one used as
// given is not mentioned.
TEST_F(CliProgram, AProviderIDThatChangedIsNamed) {
  const std::string note =
      "--provider-id 给的是“{given}”，provider id 只能含小写字母、数字、_ 和 "
      "-，所以用的是 {id}。";
  struct row {
    const char* name;
    std::vector<std::string> args;  // the command and its options, --home added
    bool applied = false;           // Keywright's configuration is in the file before
    std::string given{};            // the note's values; empty given: no note
    std::string id{};
    std::string table{};   // the provider's header in config.toml afterwards; empty: see removed
    bool removed = false;  // Keywright's configuration went; else the file is as before
  };
  const row rows[] = {
      {.name = "apply, a blank and capitals",
       .args = {"apply", "--yes", "--provider-id", "My Gateway"},
       .given = "My Gateway",
       .id = "my_gateway",
       .table = "[model_providers.my_gateway]"},
      {.name = "apply, nothing left: the built-in id",
       .args = {"apply", "--yes", "--provider-id", "ÄÖ"},
       .given = "ÄÖ",
       .id = "newapi",
       .table = "[model_providers.newapi]"},
      {.name = "apply, as given",
       .args = {"apply", "--yes", "--provider-id", "my-gw_2"},
       .table = "[model_providers.my-gw_2]"},
      {.name = "preview",
       .args = {"preview", "--provider-id", "My Gateway"},
       .given = "My Gateway",
       .id = "my_gateway"},
      {.name = "remove",
       .args = {"remove", "--yes", "--provider-id", "NewAPI"},
       .applied = true,
       .given = "NewAPI",
       .id = "newapi",
       .removed = true},
      {.name = "remove, nothing of that id",
       .args = {"remove", "--yes", "--provider-id", "Other GW"},
       .given = "Other GW",
       .id = "other_gw"},
      {.name = "preview of remove",
       .args = {"preview", "--remove", "--provider-id", " newapi "},
       .applied = true,
       .given = " newapi ",
       .id = "newapi"},
      {.name = "remove, as given",
       .args = {"remove", "--yes", "--provider-id", "newapi"},
       .applied = true,
       .removed = true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed(std::string("id-") + std::to_string(&r - rows));
    fs::create_directories(home);
    const std::string before =
        r.applied ? configFor("model = \"o3\"\n", "sk-0123456789") : "model = \"o3\"\n";
    writeBytes(home / "config.toml", before);
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--home", utf8(home)});
    const runResult got = run(args, "sk-0123456789");
    EXPECT_EQ(got.exitCode, 0) << got.err;
    const std::size_t at = got.out.find("--provider-id");
    if (r.given.empty()) {
      EXPECT_EQ(at, std::string::npos) << got.out;
    } else {
      EXPECT_NE(got.out.find(fillText(note, {{"given", r.given}, {"id", r.id}})), std::string::npos)
          << got.out;
    }
    const std::string after = readBytes(home / "config.toml");
    if (r.table.empty()) {
      EXPECT_EQ(after, r.removed ? "model = \"o3\"\n" : before);
    } else {
      EXPECT_NE(after.find(r.table + "\n"), std::string::npos) << after;
    }
  }
}

TEST_F(CliProgram, PreviewOfRemoveShowsTheDiffAndTouchesNothing) {
  const fs::path home = homeNamed("codex");
  fs::create_directories(home);
  writeBytes(home / "config.toml", configFor("model = \"o3\"\n", "sk-0123456789abcdef"));
  const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
  const runResult got = run({"preview", "--remove", "--home", utf8(home)});
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_TRUE(got.out.starts_with("预览：没有写入任何文件。\n")) << got.out;
  EXPECT_NE(got.out.find("旧配置将备份到："), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("-model_provider = \"newapi\"\n"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find(" model = \"o3\"\n"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("0123456789abcdef"), std::string::npos) << "the key is masked";
  EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before);

  writeBytes(home / "config.toml", "model = \"o3\"\n");
  const runResult nothing = run({"preview", "--remove", "--home", utf8(home)});
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_NE(nothing.out.find("config.toml 里没有 Keywright 的配置"), std::string::npos);
  // --remove is for preview alone.
  EXPECT_EQ(run({"apply", "--remove", "--home", utf8(home)}).exitCode, 2);
}

// The lines that would make Codex send another credential: the preview names
// them before anything is written, the apply after, and both exit 0.
TEST_F(CliProgram, CredentialLinesAreNamedByThePreviewAndTheApply) {
  const fs::path home = homeNamed("guide");
  fs::create_directories(home);
  const std::string guide =
      "[model_providers.newapi]\nname = \"NewAPI\"\nbase_url = \"https://old.example.com/v1\"\n"
      "env_key = \"OPENAI_API_KEY\"\nrequires_openai_auth = true\n";
  writeBytes(home / "config.toml", guide);
  const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
  const runResult preview = run({"preview", "--home", utf8(home)}, "sk-0123456789abcdef");
  EXPECT_EQ(preview.exitCode, 0) << preview.err;
  EXPECT_NE(preview.out.find("注意：原文件第 4 行 env_key：这一行会让 Codex 改用环境变量 "
                             "OPENAI_API_KEY 里的 Key，写入时会删除（备份里会留着它）。"),
            std::string::npos)
      << preview.out;
  EXPECT_NE(preview.out.find("原文件第 5 行 requires_openai_auth："), std::string::npos);
  EXPECT_NE(preview.out.find("-env_key = \"OPENAI_API_KEY\"\n"), std::string::npos);
  EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before);

  const runResult applied = run({"apply", "--yes", "--home", utf8(home)}, "sk-0123456789abcdef");
  EXPECT_EQ(applied.exitCode, 0) << applied.err;
  EXPECT_EQ(applied.err, "");
  EXPECT_NE(applied.out.find("原文件第 4 行 env_key：这一行会让 Codex 改用环境变量 "
                             "OPENAI_API_KEY 里的 Key，已删除；备份里还有它。"),
            std::string::npos)
      << applied.out;
  EXPECT_EQ(readBytes(home / "config.toml").find("env_key"), std::string::npos);
}

// After a first configuration there is no backup: restore names the way back.
TEST_F(CliProgram, RestoreAfterAFirstConfigurationNamesRemove) {
  const fs::path home = homeNamed("first");
  ASSERT_EQ(run({"apply", "--yes", "--home", utf8(home)}, "sk-0123456789").exitCode, 0);
  const auto before = snapshot(home, fileRecord::bytesAndWriteTime);
  const runResult got = run({"restore", "--home", utf8(home)});
  EXPECT_EQ(got.exitCode, 1);
  EXPECT_EQ(got.err,
            "恢复失败：\n没有找到可恢复的备份\n" + std::string(restoreNamesRemoveNote) + "\n");
  EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before);
  // Without Keywright's configuration there is nothing to name.
  writeBytes(home / "config.toml", "model = \"o3\"\n");
  EXPECT_EQ(run({"restore", "--home", utf8(home)}).err, "恢复失败：\n没有找到可恢复的备份\n");
}

TEST_F(CliProgram, RestorePutsBackTheNewestBackup) {
  const fs::path home = homeNamed("codex");
  const runResult none = run({"restore", "--home", utf8(home)});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "恢复失败：\n没有找到可恢复的备份\n");
  EXPECT_FALSE(fs::exists(home)) << "a failed restore created the home";

  const fs::path dir = home / "backups" / "keywright";
  fs::create_directories(dir);
  writeBytes(dir / "config.toml.20250101-000000.bak", "older = 1\n");
  writeBytes(dir / "config.toml.20250301-000000.bak", "\xEF\xBB\xBFnewest = 3\r\n");
  writeBytes(dir / "config.toml.20250201-000000.bak", "middle = 2\n");
  broughtInTogether(dir);
  writeBytes(home / "config.toml", "current = 0\n");
  const std::string newest = joinPath(utf8(dir), "config.toml.20250301-000000.bak");

  const runResult got = run({"restore", "--home", utf8(home)});
  EXPECT_EQ(got.exitCode, 0) << got.err;
  // The restore keeps the file it replaces and names the copy.
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().ends_with(".pre-restore"))
      kept.push_back(utf8(entry.path()));
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(readBytes(fsPath(kept[0])), "current = 0\n");
  EXPECT_EQ(got.out, "已恢复最近备份：\n" + newest + "\n\n恢复前的配置已另存为：\n" + kept[0] +
                         "\n\n请重启 Codex。\n");
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(readBytes(home / "config.toml"), "\xEF\xBB\xBFnewest = 3\r\n");
  EXPECT_EQ(readBytes(dir / "config.toml.20250101-000000.bak"), "older = 1\n");

  // Run again, it would step back to the backup before, which nobody is
  // here to confirm: refused, and the disk is as it was.
  const tree before = snapshot(root);
  const runResult again = run({"restore", "--home", utf8(home)});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_TRUE(again.err.find("--yes") != std::string::npos) << again.err;
  EXPECT_EQ(snapshot(root), before);
}

// Run again and again after three applies, restore walks back through the
// backups as the window's button does: a step past the newest needs --yes (or
// a terminal's yes), and the walk stops at the file from before the first apply.
TEST_F(CliProgram, RepeatedRestoresWalkBack) {
  const fs::path home = homeNamed("回退");
  fs::create_directories(home);
  const std::string original = "model = \"mine\"\n";
  writeBytes(home / "config.toml", original);
  std::vector<std::string> states = {original};
  for (const char* key : {"sk-first", "sk-second", "sk-third"}) {
    ASSERT_EQ(run({"apply", "--home", utf8(home)}, key).exitCode, 0);
    states.push_back(readBytes(home / "config.toml"));
  }
  const std::vector<std::string> made = listBackups(utf8(home)).value;
  ASSERT_EQ(made.size(), 3u);
  const auto lastKept = [&] { return listBackupFiles(utf8(home)).value.back().path; };
  const auto restored = [&](const char* lead, std::size_t backup) {
    return lead + made[backup] + "\n\n恢复前的配置已另存为：\n" + lastKept() +
           "\n\n请重启 Codex。\n";
  };
  enum class said { newest, refused, earlier, oldestReached };
  struct row {
    const char* name;
    std::vector<std::string> args;
    said report;
    std::size_t backup;  // restored, offered or (oldest reached) held
    std::size_t state;   // config.toml afterwards
  };
  const row rows[] = {
      {"the newest backup", {}, said::newest, 2, 2},
      {"a step back without --yes is refused", {}, said::refused, 1, 2},
      {"a step back with --yes", {"--yes"}, said::earlier, 1, 1},
      {"and the one before", {"-y"}, said::earlier, 0, 0},
      {"nothing older: said, nothing changed", {"--yes"}, said::oldestReached, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = snapshot(home, fileRecord::bytesAndWriteTime);
    std::vector<std::string> args = {"restore", "--home", utf8(home)};
    args.insert(args.end(), r.args.begin(), r.args.end());

    const runResult got = run(args);

    EXPECT_EQ(got.exitCode, r.report == said::refused ? 1 : 0) << got.err;
    EXPECT_EQ(readBytes(home / "config.toml"), states[r.state]);
    switch (r.report) {
      case said::newest: EXPECT_EQ(got.out, restored("已恢复最近备份：\n", r.backup)); break;
      case said::refused:
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "config.toml 现在和 " + backupTimeText(made[r.backup + 1]) +
                               " 的备份内容相同；再运行 restore 会恢复更早的备份 " +
                               backupTimeText(made[r.backup]) + "：\n" + made[r.backup] +
                               "\n没有终端可以询问；确认要恢复它，请加 --yes 再运行一次"
                               "（keywright-cli backups 列出全部备份）。\n");
        EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before);
        break;
      case said::earlier:
        EXPECT_EQ(got.out, restored("已恢复备份：\n", r.backup));
        EXPECT_EQ(readBytes(lastKept()), states[r.state + 1]);
        break;
      case said::oldestReached:
        EXPECT_EQ(got.out, "config.toml 现在和 " + backupTimeText(made[r.backup]) +
                               " 的备份内容相同，没有比它更早、内容不同的备份了，没有改动任何文件。"
                               "\n\n备份：\n" +
                               made[r.backup] + "\n");
        EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before);
        break;
    }
  }
  // A chosen file still goes where it is told, the newest backup included.
  const runResult chosen = run({"restore", baseName(made[2]), "--home", utf8(home)});
  EXPECT_EQ(chosen.exitCode, 0) << chosen.err;
  EXPECT_EQ(readBytes(home / "config.toml"), states[2]);
}

// restore FILE takes a file from the backups list, by its bare name or its
// path as listed; anything else is refused before anything is touched.
TEST_F(CliProgram, RestoreOfAChosenFile) {
  const fs::path home = homeNamed("codex");
  const fs::path dir = home / "backups" / "keywright";
  const std::string d = utf8(dir);
  const fs::path elsewhere = root / "elsewhere";
  const std::string older = "config.toml.20250101-000000.bak";
  const std::string kept = "config.toml.20250215-000000.pre-restore";
  const std::string unknown =
      "恢复失败：\n备份列表里没有这个文件（请用 keywright-cli backups 查看可恢复的文件）";
  struct row {
    const char* name;
    std::string file;
    int exitCode;
    std::string out;       // for a success, without the kept copy's lines
    std::string err;       // exactly
    std::string restored;  // config.toml afterwards
  };
  const row rows[] = {
      {"an older backup by its bare name", older, 0, "已恢复备份：\n" + joinPath(d, older), "",
       "older = 1\n"},
      {"an older backup by its path as listed", joinPath(d, older), 0,
       "已恢复备份：\n" + joinPath(d, older), "", "older = 1\n"},
      {"a copy a restore kept aside", kept, 0, "已恢复备份：\n" + joinPath(d, kept), "",
       "kept = 2\n"},
      {"a name not in the list", "config.toml.20990101-000000.bak", 1, "",
       unknown + "：config.toml.20990101-000000.bak\n", "current = 0\n"},
      {"a file of that name in another folder", utf8(elsewhere / older), 1, "",
       unknown + "：" + utf8(elsewhere / older) + "\n", "current = 0\n"},
      {"the leftover of a killed process", older + ".tmp", 1, "", unknown + "：" + older + ".tmp\n",
       "current = 0\n"},
      {"config.toml itself", "config.toml", 1, "", unknown + "：config.toml\n", "current = 0\n"},
      {"a key typed by mistake is not repeated", "sk-Secret123", 1, "", unknown + "\n",
       "current = 0\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(home);
    fs::create_directories(dir);
    fs::create_directories(elsewhere);
    writeBytes(dir / older, "older = 1\n");
    writeBytes(dir / kept, "kept = 2\n");
    writeBytes(dir / "config.toml.20250301-000000.bak", "newest = 3\n");
    writeBytes(dir / (older + ".tmp"), "old");
    writeBytes(elsewhere / older, "elsewhere = 4\n");
    writeBytes(home / "config.toml", "current = 0\n");
    const auto before = snapshot(root);

    const runResult got = run({"restore", r.file, "--home", utf8(home)});
    EXPECT_EQ(got.exitCode, r.exitCode);
    EXPECT_EQ(got.err, r.err);
    EXPECT_EQ(readBytes(home / "config.toml"), r.restored);
    if (r.exitCode != 0) {
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(snapshot(root), before) << "a refused restore touched the disk";
      continue;
    }
    // The file it replaced is kept aside and named.
    std::string keptNow;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".pre-restore") && name != kept) keptNow = utf8(entry.path());
    }
    ASSERT_NE(keptNow, "");
    EXPECT_EQ(readBytes(fsPath(keptNow)), "current = 0\n");
    EXPECT_EQ(got.out, r.out + "\n\n恢复前的配置已另存为：\n" + keptNow + "\n\n请重启 Codex。\n");
  }

  // Without a file the newest backup is restored, as before.
  const runResult newest = run({"restore", "--home", utf8(home)});
  EXPECT_EQ(newest.exitCode, 0) << newest.err;
  EXPECT_TRUE(newest.out.starts_with("已恢复最近备份：\n" +
                                     joinPath(d, "config.toml.20250301-000000.bak") + "\n"))
      << newest.out;
  EXPECT_EQ(readBytes(home / "config.toml"), "newest = 3\n");

  // After "--" an argument that looks like an option is the file to restore
  // (not a switch refused for restore, a usage error); a name that looks like
  // a switch is not echoed.
  const runResult dashed = run({"restore", "--home", utf8(home), "--", "--yes"});
  EXPECT_EQ(dashed.exitCode, 1);
  EXPECT_EQ(dashed.err, unknown + "\n");
  EXPECT_EQ(readBytes(home / "config.toml"), "newest = 3\n");
}

TEST_F(CliProgram, StatusPrintsTheWindowsLine) {
  struct row {
    const char* name;
    bool config;
    bool backup;
    std::string tasklistOutput;
    std::string tasklistExit;
    std::string line;
  };
  const row rows[] = {
      {"an empty home", false, false, "", "0", "未发现配置文件    暂无备份    Codex 未运行\n"},
      {"config, backup, Codex running", true, true, std::string(runningTasklist), "0",
       "已发现配置文件    已有备份：config.toml.20250301-000000.bak    Codex "
       "正在运行，配置后建议重启\n"},
      {"task list failing", true, false, std::string(runningTasklist), "1",
       "已发现配置文件    暂无备份    Codex 未运行\n"},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("home" + std::to_string(n++));
    fs::create_directories(home);  // a missing home is named: StatusNamesWhatTheApplyCannotUse...
    if (r.config) writeBytes(home / "config.toml", "x = 1\n");
    if (r.backup) {
      fs::create_directories(home / "backups" / "keywright");
      writeBytes(home / "backups" / "keywright" / "config.toml.20250301-000000.bak", "x = 0\n");
    }
    const runResult got =
        run({"status", "--home", utf8(home)}, "",
            {{"KEYWRIGHT_FAKE_STDOUT", r.tasklistOutput}, {"KEYWRIGHT_FAKE_EXIT", r.tasklistExit}});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.out, r.line);
    EXPECT_EQ(got.err, "");
  }
}

TEST_F(CliProgram, PreviewShowsTheMaskedDiffAndTouchesNothing) {
  const std::string existing =
      "model = \"o3\"\n"
      "model_provider = \"openai\"\n"
      "\n"
      "[profiles.fast]\n"
      "model = \"o4-mini\"\n"
      "\n"
      "# >>> keywright:provider >>>\n"
      "[model_providers.newapi]\n"
      "experimental_bearer_token = \"sk-oldsecret-4567\"\n"
      "# <<< keywright:provider <<<\n";
  const std::string newKey = "sk-newsecret-9876";
  const std::string expectedDiff =
      "--- a/config.toml\n"
      "+++ b/config.toml\n"
      "@@ -1,10 +1,18 @@\n"
      "+# >>> keywright:root >>>\n"
      "+# Written by Keywright. This only selects the NewAPI provider; model choice stays in "
      "Codex.\n"
      "+model_provider = \"newapi\"\n"
      "+# <<< keywright:root <<<\n"
      " model = \"o3\"\n"
      "-model_provider = \"openai\"\n"
      " \n"
      " [profiles.fast]\n"
      " model = \"o4-mini\"\n"
      " \n"
      " # >>> keywright:provider >>>\n"
      "+# Written by Keywright. Re-running the tool safely replaces this managed block.\n"
      " [model_providers.newapi]\n"
      "-experimental_bearer_token = \"sk-****4567\"\n"
      "+name = \"NewAPI\"\n"
      "+base_url = \"https://newapi.example.com/v1\"\n"
      "+experimental_bearer_token = \"sk-****9876\"\n"
      "+wire_api = \"responses\"\n"
      " # <<< keywright:provider <<<\n"
      "+\n";

  const fs::path home = homeNamed("codex");
  fs::create_directories(home);
  writeBytes(home / "config.toml", existing);
  const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
  const runResult got = run({"preview", "--home", utf8(home)}, "  " + newKey + "\n");
  EXPECT_EQ(got.exitCode, 0) << got.err;
  EXPECT_EQ(got.err, "");
  EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before) << "preview changed the disk";
  EXPECT_EQ(tasklistLog(), "") << "preview asks nothing, so it needs no process test";

  const std::string head =
      "预览：没有写入任何文件。\n\n配置文件：\n" + configPathOf(home) + "\n\n旧配置将备份到：\n";
  ASSERT_TRUE(got.out.starts_with(head)) << got.out;
  const std::string rest = got.out.substr(head.size());
  const std::string backupDir = joinPath(utf8(home), "backups", "keywright");
  EXPECT_TRUE(
      std::regex_search(rest, std::regex("^[^\n]*config\\.toml\\.[0-9]{8}-[0-9]{6}\\.bak\n\n")))
      << rest;
  EXPECT_TRUE(rest.starts_with(joinPath(backupDir, "config.toml."))) << rest;
  EXPECT_TRUE(rest.ends_with("\n\n" + expectedDiff)) << rest;
  for (const char* secret : {"oldsecret", "newsecret"})
    EXPECT_EQ(got.out.find(secret), std::string::npos) << secret;
}

// A config.toml that exists but cannot be read makes the apply fail in its
// backup step; the preview says so with the same text instead of showing a diff
// from an empty file.
TEST_F(CliProgram, PreviewOfAFileTheApplyCannotReadFailsAsTheApplyWould) {
  struct row {
    const char* name;
    void (*make)(const fs::path& config);
    std::string_view hint;  // the Chinese line after the system's words; "": none asked for
  };
  std::vector<row> rows = {
      {"a directory", [](const fs::path& config) { fs::create_directories(config); },
       directoryHint},
  };
#ifndef _WIN32
  rows.push_back({"a FIFO",
                  [](const fs::path& config) { ASSERT_EQ(mkfifo(utf8(config).c_str(), 0644), 0); },
                  notRegularHint});
  rows.push_back({"a link to a device",
                  [](const fs::path& config) { fs::create_symlink("/dev/zero", config); },
                  notRegularHint});
  if (geteuid() != 0) {  // root reads a file of mode 000 all the same
    rows.push_back({"no read permission",
                    [](const fs::path& config) {
                      writeBytes(config, std::string(userConfig));
                      fs::permissions(config, fs::perms::none);
                    },
                    ""});
    // The apply could read it but not write it (as another user under root:
    // Trust.AReadOnlyFileGetsAHintAndNothingChanges).
    rows.push_back({"read-only",
                    [](const fs::path& config) {
                      writeBytes(config, std::string(userConfig));
                      fs::permissions(config, fs::perms::owner_read);
                    },
                    readOnlyHint});
  }
#endif
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("home" + std::to_string(n++));
    fs::create_directories(home);
    r.make(home / "config.toml");
    const fs::file_type kind = fs::symlink_status(home / "config.toml").type();

    const runResult preview = run({"preview", "--home", utf8(home)}, "sk-0123456789");
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.out, "");
    EXPECT_TRUE(preview.err.starts_with("配置失败：\n")) << preview.err;
    EXPECT_FALSE(fs::exists(home / "backups")) << "preview touched the disk";
    EXPECT_EQ(fs::symlink_status(home / "config.toml").type(), kind);

    const runResult apply = run({"apply", "--home", utf8(home)}, "sk-0123456789");
    EXPECT_EQ(apply.exitCode, 1);
    EXPECT_EQ(preview.err, apply.err);
    if (!r.hint.empty()) {
      EXPECT_TRUE(apply.err.ends_with("\n" + std::string(r.hint) + "\n")) << apply.err;
    }
    if (fs::exists(home / "backups" / "keywright")) {
      for (const auto& entry : fs::directory_iterator(home / "backups" / "keywright")) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("config.toml."))
            << "a failed apply made " << entry.path();
      }
    }
    if (kind != fs::file_type::symlink) {
      fs::permissions(home / "config.toml", fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

// Every secret-looking value in the diff is masked, not only the key written.
TEST_F(CliProgram, PreviewMasksEverySecretInItsDiff) {
  const std::string existing =
      "[mcp_servers.github]\n"
      "env = { \"GITHUB_TOKEN\" = \"ghp_secret_value_1\" }\n"
      "http_headers = { \"Authorization\" = \"Bearer bearer_secret_2\" }\n"
      "client_secret = \"plain_secret_value_3\"\n"
      "args = [\"-c\", \"export API_KEY=plainvalue12345; mysql -pS3cretPass4 -H 'X-Auth: "
      "rawsecret567890'\"]\n"
      "# hf_hubtoken0123456 AIzaSyGoogleKey0123 "
      "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJlMDEyMw\n";
  const fs::path home = homeNamed("codex");
  fs::create_directories(home);
  writeBytes(home / "config.toml", existing);
  const runResult got = run({"preview", "--home", utf8(home)}, "sk-0123456789-new");
  EXPECT_EQ(got.exitCode, 0) << got.err;
  for (const char* context : {" env = { \"GITHUB_TOKEN\" = \"ghp****ue_1\" }\n",
                              " http_headers = { \"Authorization\" = \"Bearer bea****et_2\" }\n",
                              " client_secret = \"pla****ue_3\"\n",
                              " args = [\"-c\", \"export API_KEY=pla****2345; mysql -p**** -H "
                              "'X-Auth: raw****7890'\"]\n",
                              " # hf_****3456 AIz****0123 eyJ****EyMw\n"}) {
    EXPECT_NE(got.out.find(context), std::string::npos) << context << "\n" << got.out;
  }
  for (const char* secret :
       {"secret_value_1", "bearer_secret", "secret_value_3", "0123456789-new", "plainvalue",
        "S3cretPass", "rawsecret", "hubtoken", "GoogleKey", "eyJzdWIiOiIxMjMifQ"})
    EXPECT_EQ(got.out.find(secret), std::string::npos) << secret;
}

TEST_F(CliProgram, PreviewCasesWithoutAnExistingFile) {
  struct row {
    const char* name;
    std::string key;
    int exitCode;
    std::string outHas;
    std::string err;
  };
  const row rows[] = {
      {"first creation", "sk-0123456789", 0,
       "这将是首次创建配置文件。\n\n--- a/config.toml\n+++ b/config.toml\n@@ -0,0 +1,13 @@\n", ""},
      {"key without prefix", "abcdefghijk", 0,
       "\n注意：这个 API Key 看起来不是以 sk- 开头，apply 会先请你确认。\n", ""},
      {"short key masked whole", "sk-1234", 0, "+experimental_bearer_token = \"****\"\r\n", ""},
      {"empty key", " \n", 1, "", "配置失败：\nAPI Key 不能为空\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("missing/codex");
    const runResult got = run({"preview", "--home", utf8(home)}, r.key);
    EXPECT_EQ(got.exitCode, r.exitCode);
    EXPECT_EQ(got.err, r.err);
    if (r.outHas.empty()) {
      EXPECT_EQ(got.out, "");
    } else {
      EXPECT_NE(got.out.find(r.outHas), std::string::npos) << got.out;
    }
    if (r.key.size() > 1) {
      EXPECT_EQ(got.out.find(r.key), std::string::npos) << "the key was shown in the clear";
    }
    EXPECT_FALSE(fs::exists(root / "missing")) << "preview created the home";
  }

  // After an apply, a preview with the same key has nothing to change.
  const fs::path home = homeNamed("codex");
  ASSERT_EQ(run({"apply", "--home", utf8(home)}, "sk-0123456789").exitCode, 0);
  const runResult same = run({"preview", "--home", utf8(home)}, "sk-0123456789");
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_TRUE(same.out.ends_with("\n配置文件的内容不会改变。\n")) << same.out;
}

#ifndef _WIN32
TEST_F(CliProgram, OnATerminalTheKeyIsHiddenAndTheWindowsQuestionsAreAsked) {
  const std::string keyPrompt = "请粘贴 API Key（输入的内容不会显示），然后按回车：";
  const std::string prefixQuestion =
      "这个 API Key 看起来不是以 sk- 开头。\n\n如果你确认它是 NewAPI 生成的 "
      "Key，可以继续配置。\n\n要继续吗？\n[y/N] ";
  const std::string runningQuestion =
      "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex "
      "再写入配置，避免配置被覆盖。\n\n要继续吗？\n[y/N] ";
  struct row {
    const char* name;
    std::string key;
    std::string tasklistOutput;
    std::vector<terminalStep> answers;  // after the key
    int exitCode;
    bool written;
  };
  const row rows[] = {
      {"prefixed key asks nothing", "sk-typed-secret-1", "", {}, 0, true},
      {"yes to the prefix question", "typed-secret-22", "", {{"[y/N] ", "y\n"}}, 0, true},
      {"YES in capitals", "typed-secret-22", "", {{"[y/N] ", " YES \n"}}, 0, true},
      {"no to the prefix question", "typed-secret-22", "", {{"[y/N] ", "n\n"}}, 1, false},
      {"Enter alone declines", "typed-secret-22", "", {{"[y/N] ", "\n"}}, 1, false},
      {"yes to both questions",
       "typed-secret-22",
       std::string(runningTasklist),
       {{"[y/N] ", "y\n"}, {runningQuestion, "yes\n"}},
       0,
       true},
      {"no to the running question",
       "sk-typed-secret-1",
       std::string(runningTasklist),
       {{"[y/N] ", "no\n"}},
       1,
       false},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("home" + std::to_string(n++));
    std::vector<terminalStep> steps = {{keyPrompt, "  " + r.key + "  \n"}};
    steps.insert(steps.end(), r.answers.begin(), r.answers.end());
    const terminalResult got =
        runCliOnTerminal({"apply", "--home", utf8(home)}, steps,
                         environment({{"KEYWRIGHT_FAKE_STDOUT", r.tasklistOutput}}));
    EXPECT_FALSE(got.stalled) << got.screen;
    EXPECT_EQ(got.exitCode, r.exitCode) << got.screen;
    EXPECT_EQ(got.screen.find(r.key), std::string::npos)
        << "the typed key was echoed: " << got.screen;
    const bool askedPrefix = !r.key.starts_with("sk-");
    EXPECT_EQ(got.screen.find(prefixQuestion) != std::string::npos, askedPrefix) << got.screen;
    if (!r.answers.empty()) {
      // Echo is back on for the answer.
      EXPECT_NE(got.screen.find("[y/N] " + r.answers.back().type.substr(0, 1)), std::string::npos)
          << got.screen;
    }
    if (r.written) {
      EXPECT_TRUE(got.out.starts_with(successHead)) << got.out;
      EXPECT_EQ(readBytes(home / "config.toml"), configFor("", r.key));
    } else {
      EXPECT_NE(got.screen.find("已取消，没有写入任何文件。"), std::string::npos) << got.screen;
      EXPECT_EQ(got.out, "");
      EXPECT_FALSE(fs::exists(home));
    }
    tasklistLog();
  }
}
#endif

}  // namespace keywright::clitest
}  // namespace keywright::clitest

namespace keywright::clitest {
namespace {

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// doctor: exit 0 exactly when Codex will load the file and use the gateway, 1
// when not, 2 on a usage error; nothing is written, and the key never shows.
TEST_F(CliProgram, DoctorTellsWhetherCodexWillUseTheGateway) {
  constexpr std::string_view key = "sk-doctorcli0123456789";
  struct row {
    const char* name;
    std::string config;  // empty: no config.toml
    std::vector<std::string> extraArgs;
    std::map<std::string, std::string> extraEnv;
    int exitCode;
    std::string saying;  // a piece of standard output
  };
  const row rows[] = {
      {"written by Keywright",
       configFor("model = \"o3\"\n", key),
       {},
       {},
       0,
       "结论：Codex 会加载这份配置，并通过网关工作"},
      {"no config.toml", "", {}, {}, 1, "config.toml：没有这个文件"},
      {"not TOML",
       configFor("model = \"o3\"\npath = \"C:\\Users\\me\"\n", key),
       {},
       {},
       1,
       "config.toml 第 6 行第 "},
      {"another provider selected by a hand edit",
       replaced(configFor("", key), "model_provider = \"newapi\"", "model_provider = \"openai\""),
       {},
       {},
       1,
       "不会经过网关"},
      {"Codex running is only a note",
       configFor("model = \"o3\"\n", key),
       {},
       {{"KEYWRIGHT_FAKE_STDOUT", std::string(runningTasklist)}},
       0,
       "提示：Codex 正在运行"},
      {"CODEX_HOME relative",
       configFor("model = \"o3\"\n", key),
       {},
       {{"CODEX_HOME", "rel"}},
       1,
       "CODEX_HOME 是相对路径"},
      {"JSON for scripts",
       configFor("model = \"o3\"\n", key),
       {"--json"},
       {},
       0,
       "{\"ok\":true,\"codexHome\":"},
      {"JSON for a refused file",
       "model = \"o3\"\n",
       {"--json"},
       {},
       1,
       "\"severity\":\"error\",\"code\":\"no-blocks\""},
      {"--json belongs to doctor only, --yes does not", configFor("", key), {"--yes"}, {}, 2, ""},
      // Without Keywright's provider there is no address to ask: the check is
      // skipped (an unreachable address would say online-unreachable).
      {"--online without the provider: skipped",
       "model = \"o3\"\n",
       {"--online"},
       {},
       1,
       std::string(onlineSkippedText)},
      {"--online without the provider, for scripts",
       "model = \"o3\"\n",
       {"--online", "--json"},
       {},
       1,
       "\"severity\":\"error\",\"code\":\"online-skipped\""},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("医生" + std::to_string(n++));
    fs::create_directories(home);
    if (!r.config.empty()) writeBytes(home / "config.toml", r.config);
    std::vector<std::string> args = {"doctor", "--home", utf8(home)};
    args.insert(args.end(), r.extraArgs.begin(), r.extraArgs.end());
    const auto before = snapshot(home, fileRecord::bytesAndWriteTime);
    const runResult got = run(args, "", r.extraEnv);
    EXPECT_EQ(got.exitCode, r.exitCode) << got.out << got.err;
    EXPECT_NE(got.out.find(r.saying), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find(key), std::string::npos) << "the key is never printed";
    EXPECT_EQ(got.err.find(key), std::string::npos) << "the key is never printed";
    EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before) << "doctor wrote something";
  }
}

// Inputs that cannot work are refused, problems are named, and nothing from
// outside reaches the terminal unescaped. One row per case: the command, what
// it says, its exit status, and that it left the disk as it was.
TEST_F(CliProgram, EdgesAreRefusedOrNamedAndNothingUnsafeIsPrinted) {
  using namespace std::string_literals;
  constexpr std::string_view key = "sk-edges0123456789";
  const std::string maskMark(maskedChangeMark);
  struct row {
    const char* name;
    std::function<void(const fs::path& home)> setUp;
    std::vector<std::string> args;  // "{home}" stands for the row's Codex home
    std::string input;
    std::map<std::string, std::string> env;  // "{home}", "{other}" as in args
    int exitCode;
    std::vector<std::string> outHas;  // pieces of standard output
    std::vector<std::string> errHas;  // pieces of standard error
    std::vector<std::string> absent;  // in neither output
  };
  const auto withConfig = [&](std::string text) {
    return [text](const fs::path& home) {
      fs::create_directories(home);
      writeBytes(home / "config.toml", text);
    };
  };
  const auto backupFolderIsAFile = [&](const fs::path& home) {
    fs::create_directories(home / "backups");
    writeBytes(home / "config.toml", configFor("model = \"o3\"\n", key));
    writeBytes(home / "backups" / "keywright", "not a folder\n");
  };
  const auto homeIsAFile = [](const fs::path& home) { writeBytes(home, "not a folder\n"); };
  const std::string good = configFor("model = \"o3\"\n", key);
  const std::string keyLine = "experimental_bearer_token = \"" + std::string(key) + "\"";
  const std::string tilde = "--home 的值以 ~ 开头（~/.codex）。写成 --home=~/... 时 shell";
  const std::string backupDir = "{home}" + std::string(1, platform::separator) + "backups" +
                                std::string(1, platform::separator) + "keywright";
  const row rows[] = {
      // --home with a tilde, for every command.
      {"apply --home=~",
       nullptr,
       {"apply", "--home=~/.codex"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\n" + tilde, "请写完整路径"},
       {}},
      {"preview --home=~",
       nullptr,
       {"preview", "--home=~/.codex"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\n" + tilde},
       {}},
      {"status --home=~", nullptr, {"status", "--home=~/.codex"}, "", {}, 1, {}, {tilde}, {}},
      {"restore --home=~",
       nullptr,
       {"restore", "--home=~/.codex"},
       "",
       {},
       1,
       {},
       {"恢复失败：\n" + tilde},
       {}},
      {"backups --home=~", nullptr, {"backups", "--home=~/.codex"}, "", {}, 1, {}, {tilde}, {}},
      {"doctor --home=~", nullptr, {"doctor", "--home=~/.codex"}, "", {}, 1, {}, {tilde}, {}},
      // Addresses Codex would append /responses to and miss.
      {"apply to the chat endpoint",
       nullptr,
       {"apply", "--home", "{home}", "--base-url", "https://gw.example.com/v1/chat/completions"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\nAPI 地址 https://gw.example.com/v1/chat/completions 是一个接口的地址（以 "
        "/chat/completions 结尾）",
        "请改用 https://gw.example.com/v1\n"},
       {}},
      {"apply to the responses endpoint",
       nullptr,
       {"apply", "--home", "{home}", "--base-url=https://gw.example.com/v1/responses"},
       std::string(key),
       {},
       1,
       {},
       {"请改用 https://gw.example.com/v1\n"},
       {}},
      {"preview of an address with a query",
       nullptr,
       {"preview", "--home", "{home}", "--base-url", "https://gw.example.com/v1?x=1"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\nAPI 地址 https://gw.example.com/v1?x=1 带有 ? 后的参数或 # 后的片段",
        "请改用 https://gw.example.com/v1\n"},
       {}},
      {"apply to an address with a fragment",
       nullptr,
       {"apply", "--home", "{home}", "--base-url", "https://gw.example.com#frag"},
       std::string(key),
       {},
       1,
       {},
       {"请改用 https://gw.example.com/v1\n"},
       {}},
      // Addresses Codex's URL parser cannot send to: refused before anything
      // is read or written, each with its rule's words.
      {"apply to a port out of range",
       withConfig(good),
       {"apply", "--home", "{home}", "--base-url", "http://127.0.0.1:99999", "--yes"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\nAPI 地址 http://127.0.0.1:99999 的端口“99999”用不了：端口必须是 1 到 65535 "
        "之间的数字"},
       {"配置完成"}},
      {"apply to a port that is no number",
       nullptr,
       {"apply", "--home", "{home}", "--base-url", "http://127.0.0.1:abc", "--yes"},
       std::string(key),
       {},
       1,
       {},
       {"API 地址 http://127.0.0.1:abc 的端口“abc”用不了"},
       {"配置完成"}},
      {"apply to an empty port",
       nullptr,
       {"apply", "--home", "{home}", "--base-url", "http://127.0.0.1:/v1", "--yes"},
       std::string(key),
       {},
       1,
       {},
       {"API 地址 http://127.0.0.1:/v1 的冒号后面没有端口号"},
       {"配置完成"}},
      {"apply to an address without a host",
       withConfig(good),
       {"apply", "--home", "{home}", "--base-url", "http://:18080", "--yes"},
       std::string(key),
       {},
       1,
       {},
       {"配置失败：\nAPI 地址 http://:18080 里没有主机名"},
       {"配置完成"}},
      {"preview of an address with a blank in the host",
       nullptr,
       {"preview", "--home", "{home}", "--base-url", "https://gw example.com"},
       std::string(key),
       {},
       1,
       {},
       {"API 地址的第 11 个字符是 U+0020（空格）：网址里不能有空格或控制字符"},
       {}},
      {"apply to an address with a password",
       withConfig(good),
       {"apply", "--home", "{home}", "--base-url", "https://me:s3cret@gw.example.com", "--yes"},
       std::string(key),
       {},
       1,
       {},
       {"API 地址里带有用户名或密码", "改用 https://gw.example.com/v1\n"},
       {"s3cret", "配置完成"}},
      // A scheme in capitals is Codex's too: accepted and written in lower case.
      {"preview of a scheme in capitals",
       nullptr,
       {"preview", "--home", "{home}", "--base-url", "HTTPS://Gw.Example.com"},
       std::string(key),
       {},
       0,
       {"+base_url = \"https://Gw.Example.com/v1\""},
       {},
       {"HTTPS://"}},
      {"doctor on a file whose base_url has a port out of range",
       withConfig(replaced(good, std::string(gatewayBaseURL), "http://127.0.0.1:99999/v1")),
       {"doctor", "--home", "{home}"},
       "",
       {},
       1,
       {"base_url 用不了：API 地址 http://127.0.0.1:99999/v1 的端口“99999”用不了"},
       {},
       {}},
      {"doctor on a file whose base_url is an endpoint",
       withConfig(
           replaced(good, std::string(gatewayBaseURL), std::string(gatewayBaseURL) + "/responses")),
       {"doctor", "--home", "{home}"},
       "",
       {},
       1,
       {"base_url 用不了：API 地址 " + std::string(gatewayBaseURL) + "/responses 是一个接口的地址",
        "请改用 " + std::string(gatewayBaseURL) + "。"},
       {},
       {}},
      // Keys that are visibly no key; nothing is asked (no task list runs).
      {"apply of the bare prefix",
       nullptr,
       {"apply", "--home", "{home}"},
       "sk-\n",
       {},
       1,
       {},
       {"配置失败：\nAPI Key 只有开头的 sk-，后面是空的。请在 NewAPI 后台点 Key 旁边的“复制”按钮"},
       {}},
      {"apply of a masked key",
       nullptr,
       {"apply", "--home", "{home}", "--yes"},
       "sk-****abcd\n",
       {},
       1,
       {},
       {"配置失败：\nAPI Key 里有 *：这是被遮住的 Key", "不要从列表里抄。\n"},
       {}},
      {"preview of a masked key",
       nullptr,
       {"preview", "--home", "{home}"},
       "sk-****abcd",
       {},
       1,
       {},
       {"配置失败：\nAPI Key 里有 *"},
       {}},
      // A folder that cannot be read is named with the system's message.
      {"backups with a backup folder that cannot be read",
       backupFolderIsAFile,
       {"backups", "--home", "{home}"},
       "",
       {},
       1,
       {},
       {"无法读取备份文件夹（open " + backupDir + ": "},
       {"暂无备份"}},
      {"restore with a backup folder that cannot be read",
       backupFolderIsAFile,
       {"restore", "--home", "{home}"},
       "",
       {},
       1,
       {},
       {"恢复失败：\n无法读取备份文件夹（open " + backupDir + ": "},
       {"没有找到可恢复的备份"}},
      {"status with a backup folder that cannot be read",
       backupFolderIsAFile,
       {"status", "--home", "{home}"},
       "",
       {},
       1,
       {"已发现配置文件    无法读取备份文件夹（open " + backupDir + ": "},
       {},
       {"暂无备份"}},
      {"doctor with a backup folder that cannot be read",
       backupFolderIsAFile,
       {"doctor", "--home", "{home}"},
       "",
       {},
       0,
       {"提示：无法读取备份文件夹（open " + backupDir + ": ", "结论：Codex 会加载这份配置"},
       {},
       {}},
      {"status with a Codex home that cannot be read",
       homeIsAFile,
       {"status", "--home", "{home}"},
       "",
       {},
       1,
       {"无法读取 Codex 目录（open {home}: "},
       {},
       {"未发现配置文件"}},
      {"doctor with a Codex home that cannot be read",
       homeIsAFile,
       {"doctor", "--home", "{home}"},
       "",
       {},
       1,
       {"错误：无法读取 Codex 目录（open {home}: "},
       {},
       {"没有这个文件"}},
      // One process check: the npm package's codex.exe counts for both.
      {"status sees codex.exe",
       withConfig(good),
       {"status", "--home", "{home}"},
       "",
       {{"KEYWRIGHT_FAKE_STDOUT", "codex.exe                     4242 Console    1\r\n"}},
       0,
       {"Codex 正在运行，配置后建议重启\n"},
       {},
       {}},
      {"doctor sees codex.exe",
       withConfig(good),
       {"doctor", "--home", "{home}"},
       "",
       {{"KEYWRIGHT_FAKE_STDOUT", "codex.exe                     4242 Console    1\r\n"}},
       0,
       {"提示：Codex 正在运行"},
       {},
       {}},
      // The doctor says when --home is not the folder Codex here reads.
      {"doctor --home elsewhere than CODEX_HOME",
       withConfig(good),
       {"doctor", "--home", "{home}"},
       "",
       {{"CODEX_HOME", "{other}"}},
       0,
       {"提示：检查的是 --home 给出的 “{home}”，但在这个环境里启动的 Codex 读取的是 “{other}”"},
       {},
       {}},
      {"doctor --home where CODEX_HOME points",
       withConfig(good),
       {"doctor", "--home", "{home}"},
       "",
       {{"CODEX_HOME", "{home}"}},
       0,
       {"结论：Codex 会加载这份配置"},
       {},
       {"检查的是 --home"}},
      // The preview says what the apply will do.
      {"preview of an apply that changes nothing",
       withConfig(good),
       {"preview", "--home", "{home}"},
       std::string(key),
       {},
       0,
       {"配置已经是最新的：apply 不会写入任何文件，也不会新建备份。\n", "配置文件的内容不会改变。"},
       {},
       {"旧配置将备份到"}},
      {"preview when the newest backup holds the file",
       [](const fs::path& home) {
         fs::create_directories(home / "backups" / "keywright");
         writeBytes(home / "config.toml", "model = \"o3\"\n");
         writeBytes(home / "backups" / "keywright" / "config.toml.20250301-000000.bak",
                    "model = \"o3\"\n");
       },
       {"preview", "--home", "{home}"},
       std::string(key),
       {},
       0,
       {"旧配置和最新的备份完全相同，apply 不会再备份一次；需要时可以恢复它：\n" + backupDir +
        std::string(1, platform::separator) + "config.toml.20250301-000000.bak\n"},
       {},
       {"旧配置将备份到"}},
      // Text from outside reaches the terminal with its controls made visible.
      {"doctor quotes a provider name with escape sequences",
       withConfig(replaced(good, "model_provider = \"newapi\"",
                           "model_provider = \"\\u001b]0;pwned\\u0007\\u001b[2J\"")),
       {"doctor", "--home", "{home}"},
       "",
       {},
       1,
       {"\\x1B]0;pwned\\x07\\x1B[2J"},
       {},
       {"\x1b"}},
      {"doctor --json keeps its own escapes",
       withConfig(replaced(good, "model_provider = \"newapi\"",
                           "model_provider = \"\\u001b]0;pwned\\u0007\\u007f\\u009b\"")),
       {"doctor", "--home", "{home}", "--json"},
       "",
       {},
       1,
       {"\\u001b]0;pwned\\u0007\\u007f\\u009B"},
       {},
       {"\x1b", "\\x1B", "\x7f", "\u009b"}},
      {"preview shows a file's control characters",
       withConfig("# \x1b[2J\x1b]0;title\x07 \0 end\nmodel = \"o3\"\n"s),
       {"preview", "--home", "{home}"},
       std::string(key),
       {},
       0,
       {"# \\x1B[2J\\x1B]0;title\\x07 \\x00 end\n"},
       {},
       {"\x1b", "\x07"}},
      // Control characters are refused before any error could quote the address.
      {"an address with escape sequences is refused without repeating them",
       nullptr,
       {"apply", "--home", "{home}", "--base-url", "https://gw.example.com/\x1b[2J/responses"},
       std::string(key),
       {},
       1,
       {},
       {"API 地址的第 24 个字符是 U+001B（控制字符）"},
       {"\x1b"}},
      // Secret-shaped text is masked wherever it stands; variable names are shown.
      {"preview masks keys in comments, URLs and arguments, not variable names",
       withConfig("# my old key: sk-abcdefghijklmnop\n"
                  "url = \"https://me:hunter2hunter2@example.com/?access_token=abcdefghijklmnop\"\n"
                  "args = [\"--api-key\", \"abcdefghijklmnop\"]\n"
                  "[model_providers.other]\nenv_key = \"FOO_API_KEY\"\n"),
       {"preview", "--home", "{home}"},
       std::string(key),
       {},
       0,
       {"# my old key: sk-****mnop\n", "https://****@example.com/?access_token=abc****mnop\"",
        "args = [\"--api-key\", \"abc****mnop\"]", "env_key = \"FOO_API_KEY\"\n"},
       {},
       {"abcdefghijklmnop", "hunter2"}},
      {"preview of a key that ends like the old one still shows the change",
       withConfig(configFor("model = \"o3\"\n", "sk-old0000000abcd")),
       {"preview", "--home", "{home}"},
       "sk-new1111111abcd",
       {},
       0,
       {"-experimental_bearer_token = \"sk-****abcd\"\n"
        "+experimental_bearer_token = \"sk-****abcd\"" +
        maskMark + "\n"},
       {},
       {"0000000", "1111111"}},
  };
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("边缘" + std::to_string(n));
    const fs::path other = homeNamed("别处" + std::to_string(n++));
    fs::create_directories(other);
    const auto fill = [&](std::string text) {
      for (const auto& [place, value] :
           {std::pair<std::string, std::string>{"{home}", utf8(home)}, {"{other}", utf8(other)}}) {
        for (std::size_t at = text.find(place); at != std::string::npos;
             at = text.find(place, at + value.size())) {
          text.replace(at, place.size(), value);
        }
      }
      return text;
    };
    if (r.setUp) r.setUp(home);
    std::vector<std::string> args;
    for (const std::string& arg : r.args) args.push_back(fill(arg));
    std::map<std::string, std::string> env;
    for (const auto& [name, value] : r.env) env[name] = fill(value);
    tasklistLog();
    const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
    const runResult got = run(args, r.input, env);
    EXPECT_EQ(got.exitCode, r.exitCode) << got.out << got.err;
    for (const std::string& piece : r.outHas) {
      EXPECT_NE(got.out.find(fill(piece)), std::string::npos) << fill(piece) << "\n" << got.out;
    }
    for (const std::string& piece : r.errHas) {
      EXPECT_NE(got.err.find(fill(piece)), std::string::npos) << fill(piece) << "\n" << got.err;
    }
    if (r.outHas.empty()) {
      EXPECT_EQ(got.out, "");
    }
    for (const std::string& piece : r.absent) {
      EXPECT_EQ(got.out.find(piece), std::string::npos) << piece;
      EXPECT_EQ(got.err.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(got.out.find(key.substr(3)), std::string::npos) << "the key is never printed";
    tasklistLog();
    EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before) << "the disk changed";
    EXPECT_FALSE(fs::exists("~")) << "a folder named ~ appeared in the current directory";
  }
}

// "Newest" is the backup made last, whatever the time zone each process had:
// names carry local time, so a later backup can carry a smaller name (another
// zone, the hour that repeats in autumn). The status line, the listing, the
// restore and the duplicate check all take the one made last.
TEST_F(CliProgram, NewestBackupIsTheOneMadeLastWhateverTheTimeZone) {
  struct zoneCase {
    const char* name;
    const char* first;  // TZ of the first apply
    const char* later;  // TZ of the one a second later
  };
  // POSIX forms, which the C runtime and Wine's GetLocalTime both take.
  const zoneCase cases[] = {
      {"east, then west: the later name is 8 hours smaller", "CST-8", "UTC0"},
      {"the hour that repeats when summer time ends", "CEST-2", "CET-1"},
      {"west, then east: names and times agree", "UTC0", "CST-8"},
  };
  int n = 0;
  for (const zoneCase& row : cases) {
    SCOPED_TRACE(row.name);
    const fs::path home = homeNamed("zone" + std::to_string(n++));
    const fs::path dir = home / "backups" / "keywright";
    fs::create_directories(home);
    const std::string first = "model = \"first\"\n";
    const std::string later = "model = \"later\"\n";
    writeBytes(home / "config.toml", first);
    const runResult a = run({"apply", "--home", utf8(home)}, "sk-0123456789", {{"TZ", row.first}});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    // The times are compared in whole seconds, the names' resolution.
    const auto madeAt = std::chrono::system_clock::now();
    while (std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) ==
           std::chrono::floor<std::chrono::seconds>(madeAt)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    writeBytes(home / "config.toml", later);
    const runResult b = run({"apply", "--home", utf8(home)}, "sk-0123456789", {{"TZ", row.later}});
    ASSERT_EQ(b.exitCode, 0) << b.err;

    std::string newest;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (readBytes(entry.path()) == later) newest = utf8(entry.path());
    }
    ASSERT_NE(newest, "") << "no backup of the later file";
    const runResult status = run({"status", "--home", utf8(home)}, "", {{"TZ", row.first}});
    EXPECT_NE(status.out.find("已有备份：" + baseName(newest)), std::string::npos) << status.out;
    const runResult listed = run({"backups", "--home", utf8(home)}, "", {{"TZ", row.first}});
    EXPECT_NE(listed.out.find("* " + newest + "\n"), std::string::npos) << listed.out;
    // The same bytes as the newest backup are not backed up again.
    writeBytes(home / "config.toml", later);
    const runResult again =
        run({"apply", "--home", utf8(home)}, "sk-0123456789", {{"TZ", row.first}});
    EXPECT_NE(again.out.find("旧配置已备份到：\n" + newest + "\n"), std::string::npos) << again.out;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3)
        << "two backups and the lock file";
    const runResult restored = run({"restore", "--home", utf8(home)}, "", {{"TZ", row.first}});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_TRUE(restored.out.starts_with("已恢复最近备份：\n" + newest + "\n")) << restored.out;
    EXPECT_EQ(readBytes(home / "config.toml"), later);
  }
}

#ifndef _WIN32
// A report that cannot be written is no success: the reason goes to standard
// error and the exit status says so.
TEST_F(CliProgram, AReportThatCannotBeWrittenFailsTheCommand) {
  const fs::path home = homeNamed("满");
  fs::create_directories(home);
  writeBytes(home / "config.toml", configFor("model = \"o3\"\n", "sk-full0123456789"));
  struct row {
    const char* name;
    std::string command;
  };
  const row rows[] = {
      {"doctor --json", "doctor --json --home '" + utf8(home) + "'"},
      {"doctor", "doctor --home '" + utf8(home) + "'"},
      {"status", "status --home '" + utf8(home) + "'"},
      {"--help", "--help"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = snapshot(root, fileRecord::bytesAndWriteTime);
    const fs::path err = root / "err.txt";
    const std::string line = "env -i PATH='" + utf8(root / "bin") + ":/usr/bin:/bin' HOME='" +
                             utf8(root / "user") + "' '" + std::string(KEYWRIGHT_CLI) + "' " +
                             r.command + " > /dev/full 2> '" + utf8(err) + "'";
    const int status = std::system(line.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string said = readBytes(err);
    fs::remove(err);
    EXPECT_TRUE(said.starts_with("keywright-cli：输出没有写完（write <standard output>: ")) << said;
    EXPECT_TRUE(said.ends_with("），这次的结果不完整。\n")) << said;
    EXPECT_EQ(snapshot(root, fileRecord::bytesAndWriteTime), before);
  }
}

// What a command run through sh did: its exit status and standard error.
struct shellOutcome {
  int exitCode = -1;
  std::string err;
};

// keywright-cli with `args` (quoted by the caller) in a clean environment, the
// key on standard input, standard output to `out` (a file or /dev/full), and
// `wrapper` before it ("faketime -f -2h", or "").
shellOutcome runInShell(const fs::path& root, const std::string& wrapper, const std::string& args,
                        const std::string& out) {
  const fs::path key = root / "key.txt";
  const fs::path err = root / "err.txt";
  writeBytes(key, "sk-0123456789abcdef");
  // faketime preloads its library ahead of everything; in the sanitizer build
  // AddressSanitizer's runtime must then be told not to insist on coming first.
  const std::string line = "env -i PATH='" + utf8(root / "bin") + ":/usr/bin:/bin' HOME='" +
                           utf8(root / "user") + "' ASAN_OPTIONS=verify_asan_link_order=0 " +
                           wrapper + " '" +

                           std::string(KEYWRIGHT_CLI) + "' " + args + " < '" + utf8(key) + "' > " +
                           out + " 2> '" + utf8(err) + "'";
  const int status = std::system(line.c_str());
  shellOutcome outcome;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  outcome.err = readBytes(err);
  fs::remove(err);
  return outcome;
}

// apply and restore that made their change but could not print their report:
// standard error says what was changed, before why the report is missing, and
// the exit status is 4, so that a script neither runs them again blindly nor
// takes the failure for "nothing happened". An apply that changed nothing
// fails as any other report.
TEST_F(CliProgram, AChangeWhoseReportCannotBeWrittenIsNamedOnStandardError) {
  const fs::path home = homeNamed("满 改动");
  const std::string config = configPathOf(home);
  const std::string key = "sk-0123456789abcdef";
  const std::string quotedHome = "'" + utf8(home) + "'";
  const std::string lost =
      "keywright-cli：输出没有写完（write <standard output>: No space left on device），"
      "这次的结果不完整。\n";
  const std::string lead(changeMadeLead);

  // A first apply: no old file, so no backup.
  shellOutcome first = runInShell(root, "", "apply --yes --home " + quotedHome, "/dev/full");
  EXPECT_EQ(first.exitCode, exitChangedButUnreported);
  EXPECT_EQ(first.err, lead + "配置文件已改写：" + config + "\n" + std::string(appliedFirstNote) +
                           "\n" + lost);
  EXPECT_EQ(readBytes(home / "config.toml"), configFor("", key));

  // Over the user's file: the backup is named, and holds that file.
  writeBytes(home / "config.toml", std::string(userConfig));
  shellOutcome second = runInShell(root, "", "apply --yes --home " + quotedHome, "/dev/full");
  EXPECT_EQ(second.exitCode, exitChangedButUnreported);
  const std::string prefix = lead + "配置文件已改写：" + config + "\n旧配置的备份：";
  ASSERT_TRUE(second.err.starts_with(prefix)) << second.err;
  ASSERT_TRUE(second.err.ends_with("\n" + lost)) << second.err;
  const std::string backup =
      second.err.substr(prefix.size(), second.err.size() - prefix.size() - lost.size() - 1);
  EXPECT_EQ(readBytes(fsPath(backup)), userConfig);
  EXPECT_EQ(readBytes(home / "config.toml"), configFor(userConfig, key));

  // Nothing to change: nothing was changed, and the failure says only that.
  const auto before = snapshot(home, fileRecord::bytesAndWriteTime);
  shellOutcome unchanged = runInShell(root, "", "apply --yes --home " + quotedHome, "/dev/full");
  EXPECT_EQ(unchanged.exitCode, exitFailure);
  EXPECT_EQ(unchanged.err, lost);
  EXPECT_EQ(snapshot(home, fileRecord::bytesAndWriteTime), before);

  // The restore names the backup it wrote back and where it kept the file it replaced.
  shellOutcome restored = runInShell(root, "", "restore --home " + quotedHome, "/dev/full");
  EXPECT_EQ(restored.exitCode, exitChangedButUnreported);
  const std::string restoredHead =
      lead + "已用备份 " + backup + " 恢复了配置文件：" + config + "\n恢复前的配置另存为：";
  ASSERT_TRUE(restored.err.starts_with(restoredHead)) << restored.err;
  ASSERT_TRUE(restored.err.ends_with(".pre-restore\n" + lost)) << restored.err;
  const std::string kept = restored.err.substr(
      restoredHead.size(), restored.err.size() - restoredHead.size() - lost.size() - 1);
  EXPECT_EQ(readBytes(fsPath(kept)), configFor(userConfig, key));
  EXPECT_EQ(readBytes(home / "config.toml"), userConfig);

  // A restore that fails changed nothing, and says only that.
  const shellOutcome none =
      runInShell(root, "", "restore --home '" + utf8(homeNamed("空")) + "'", "/dev/full");
  EXPECT_EQ(none.exitCode, exitFailure);
  EXPECT_EQ(none.err, std::string(restoreFailedPrefix) + std::string(noBackupError) + "\n");

  // A remove names the file it rewrote and its backup, like an apply.
  writeBytes(home / "config.toml", configFor(userConfig, key));
  const shellOutcome removed =
      runInShell(root, "", "remove --yes --home " + quotedHome, "/dev/full");
  EXPECT_EQ(removed.exitCode, exitChangedButUnreported);
  ASSERT_TRUE(removed.err.starts_with(lead + "配置文件已改写：" + config + "\n旧配置的备份："))
      << removed.err;
  EXPECT_TRUE(removed.err.ends_with(lost)) << removed.err;
  EXPECT_EQ(readBytes(home / "config.toml"), "model = \"o3\"\n");
}

// A clock set back between two applies (by NTP, or another system's clock on a
// dual-boot machine): the later backup carries the earlier name, and is still
// the newest for the status line, the listing, the restore and the duplicate
// check. The names keep the clock's time, since people read them.
TEST_F(CliProgram, NewestBackupIsTheOneMadeLastWhenTheClockWentBack) {
  if (!fs::exists("/usr/bin/faketime")) {
    GTEST_SKIP() << "faketime is not installed (tools/test-all.sh installs it)";
  }
  const fs::path home = homeNamed("时钟");
  const fs::path dir = home / "backups" / "keywright";
  const std::string quotedHome = "'" + utf8(home) + "'";
  const fs::path out = root / "out.txt";
  const std::string first = "model = \"first\"\n";
  const std::string later = "model = \"later\"\n";
  fs::create_directories(home);
  writeBytes(home / "config.toml", first);
  ASSERT_EQ(runInShell(root, "", "apply --yes --home " + quotedHome, utf8(out)).exitCode, 0);
  writeBytes(home / "config.toml", later);
  const shellOutcome setBack =
      runInShell(root, "faketime -f -2h", "apply --yes --home " + quotedHome, utf8(out));
  ASSERT_EQ(setBack.exitCode, 0) << setBack.err;

  std::string older, newest;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string bytes = readBytes(entry.path());
    if (bytes == first) older = utf8(entry.path());
    if (bytes == later) newest = utf8(entry.path());
  }
  ASSERT_NE(older, "");
  ASSERT_NE(newest, "");
  EXPECT_LT(baseName(newest), baseName(older)) << "the later backup's name is two hours earlier";

  const runResult status = run({"status", "--home", utf8(home)});
  EXPECT_NE(status.out.find("已有备份：" + baseName(newest) + "    "), std::string::npos)
      << status.out;
  const runResult listed = run({"backups", "--home", utf8(home)});
  EXPECT_EQ(listed.out, "  " + older + "\n* " + newest + "\n");
  // The same bytes again, with the clock right: the newest backup already holds them.
  writeBytes(home / "config.toml", later);
  const runResult again = run({"apply", "--yes", "--home", utf8(home)}, "sk-0123456789abcdef");
  EXPECT_NE(again.out.find("旧配置已备份到：\n" + newest + "\n"), std::string::npos) << again.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3)
      << "two backups and the lock file";
  // A restore with the clock still set back, and one with it right, take the later file.
  for (const char* wrapper : {"faketime -f -2h", ""}) {
    SCOPED_TRACE(wrapper);
    const shellOutcome restored =
        runInShell(root, wrapper, "restore --home " + quotedHome, utf8(out));
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_TRUE(readBytes(out).starts_with("已恢复最近备份：\n" + newest + "\n")) << readBytes(out);
    EXPECT_EQ(readBytes(home / "config.toml"), later);
    writeBytes(home / "config.toml", first);  // so that the next restore keeps a copy
  }
  // The copies the restores kept come after every backup, in the order made.
  const runResult all = run({"backups", "--home", utf8(home)});
  EXPECT_TRUE(all.out.starts_with("  " + older + "\n* " + newest + "\n+ ")) << all.out;
}
#endif

// The status line tells what the apply would meet: a folder, a pipe or a
// device under the name of config.toml is named (and the status fails, as
// the apply would), and so is a Codex home that is not there at all.
TEST_F(CliProgram, StatusNamesWhatTheApplyCannotUseAndAMissingHome) {
  struct row {
    const char* name;
    void (*make)(const fs::path& home);
    std::string piece;  // the first piece of the line; {home} stands for the home
    int exitCode;
  };
  std::vector<row> rows = {
      {"a folder named config.toml",
       [](const fs::path& home) { fs::create_directories(home / "config.toml"); },
       std::string(configIsFolderText), 1},
      {"no Codex home", [](const fs::path&) {}, "未发现配置文件（Codex 目录不存在：{home}）", 0},
      {"a home without config.toml", [](const fs::path& home) { fs::create_directories(home); },
       std::string(configMissingText), 0},
      {"a config.toml",
       [](const fs::path& home) {
         fs::create_directories(home);
         writeBytes(home / "config.toml", "x = 1\n");
       },
       std::string(configFoundText), 0},
  };
#ifndef _WIN32
  rows.push_back({"a FIFO",
                  [](const fs::path& home) {
                    fs::create_directories(home);
                    ASSERT_EQ(mkfifo(utf8(home / "config.toml").c_str(), 0644), 0);
                  },
                  std::string(configNotRegularText), 1});
  rows.push_back({"a link to a device",
                  [](const fs::path& home) {
                    fs::create_directories(home);
                    fs::create_symlink("/dev/null", home / "config.toml");
                  },
                  std::string(configNotRegularText), 1});
#endif
  int n = 0;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path home = homeNamed("状态 " + std::to_string(n++));
    r.make(home);
    const auto before = snapshot(root / "user");
    const runResult got = run({"status", "--home", utf8(home)});
    std::string piece = r.piece;
    if (const std::size_t at = piece.find("{home}"); at != std::string::npos) {
      piece.replace(at, 6, utf8(home));
    }
    EXPECT_EQ(got.out, piece + "    暂无备份    Codex 未运行\n");
    EXPECT_EQ(got.exitCode, r.exitCode);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(fs::exists(home), r.piece.find("{home}") == std::string::npos)
        << "status created the home";
    EXPECT_EQ(snapshot(root / "user"), before);
  }
}

// A relative --home is the folder below the current directory, as for any
// program, and every message names it in full. (CODEX_HOME must be absolute:
// Codex itself reads it, from wherever it was started.)
TEST_F(CliProgram, ARelativeHomeIsTakenFromTheCurrentDirectory) {
  const fs::path work = root / fsPath("工作 目录");
  fs::create_directories(work);
  const fs::path was = fs::current_path();
  fs::current_path(work);
  const fs::path home = work / "rel" / "codex";
  const std::string relative = std::string("rel") + platform::separator + "codex";
  const runResult status = run({"status", "--home", relative});
  const runResult apply = run({"apply", "--home", "./" + relative}, "sk-0123456789abcdef");
  const runResult again = run({"apply", "--home", relative + "/"}, "sk-0123456789abcdef");
  const runResult backups = run({"backups", "--home", relative});
  const runResult restore = run({"restore", "--home", relative});
  const runResult doctor = run({"doctor", "--home", relative});
  fs::current_path(was);

  const std::string abs = utf8(home);
  EXPECT_EQ(status.out,
            "未发现配置文件（Codex 目录不存在：" + abs + "）    暂无备份    Codex 未运行\n");
  EXPECT_EQ(apply.exitCode, 0) << apply.err;
  EXPECT_NE(apply.out.find("配置文件：\n" + configPathOf(home) + "\n"), std::string::npos)
      << apply.out;
  EXPECT_EQ(readBytes(home / "config.toml"), configFor("", "sk-0123456789abcdef"));
  EXPECT_NE(again.out.find(configPathOf(home)), std::string::npos) << again.out;
  EXPECT_EQ(backups.exitCode, 0);
  EXPECT_EQ(backups.out, "") << "an unchanged file is not backed up";
  EXPECT_TRUE(restore.err.starts_with("恢复失败：\n")) << restore.err;
  EXPECT_TRUE(doctor.out.starts_with("检查的 Codex 目录：" + abs + "\n")) << doctor.out;
  EXPECT_FALSE(fs::exists(root / "rel"));
}

#ifndef _WIN32
// The status line and the doctor ask the same question: a codex process
// (the app-server here) reading this home counts for both.
TEST_F(CliProgram, StatusAndDoctorAgreeOnARunningCodex) {
  const fs::path home = homeNamed("运行");
  fs::create_directories(home);
  writeBytes(home / "config.toml", configFor("model = \"o3\"\n", "sk-running0123456789"));
  const fs::path program = root / "bin" / "codex";
  fs::copy_file("/bin/sleep", program);
  std::string path = utf8(program);
  std::string seconds = "30";
  std::string codexHome = "CODEX_HOME=" + utf8(home);
  char* argv[] = {path.data(), seconds.data(), nullptr};
  char* envp[] = {codexHome.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp), 0);
  for (int i = 0; i < 200; ++i) {
    if (readBytes("/proc/" + std::to_string(pid) + "/comm") == "codex\n" &&
        !readBytes("/proc/" + std::to_string(pid) + "/environ").empty()) {
      break;
    }
    ::usleep(10000);
  }
  const runResult status = run({"status", "--home", utf8(home)});
  const runResult doctor = run({"doctor", "--home", utf8(home)});
  ::kill(pid, SIGKILL);
  int ended = 0;
  ::waitpid(pid, &ended, 0);
  EXPECT_EQ(status.exitCode, 0);
  EXPECT_TRUE(status.out.ends_with("Codex 正在运行，配置后建议重启\n")) << status.out;
  EXPECT_EQ(doctor.exitCode, 0);
  EXPECT_NE(doctor.out.find("提示：Codex 正在运行"), std::string::npos) << doctor.out;
}

// A user made for one test and removed at its end (root only).
struct testUser {
  explicit testUser(std::string userName) : name(std::move(userName)) {
    made = std::system(("useradd --no-create-home --user-group --shell /usr/sbin/nologin " + name +
                        " >/dev/null 2>&1")
                           .c_str()) == 0;
    if (const passwd* entry = made ? getpwnam(name.c_str()) : nullptr; entry != nullptr) {
      uid = entry->pw_uid;
      gid = entry->pw_gid;
    }
  }
  ~testUser() {
    if (made) static_cast<void>(std::system(("userdel " + name + " >/dev/null 2>&1").c_str()));
  }
  testUser(const testUser&) = delete;
  testUser& operator=(const testUser&) = delete;
  std::string name;
  bool made = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

std::pair<uid_t, gid_t> ownerOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {~0u, ~0u};
  return {st.st_uid, st.st_gid};
}

// `work` run as `user` in a forked child; its exit status (0 for success).
int asUser(const testUser& user, const std::function<bool()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool dropped =
        ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
    ::_exit(dropped && work() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// An administrator applies for another user (a deployment tool run as root):
// everything Keywright makes in that user's Codex home is the user's, an
// existing config.toml keeps its owner, the user's own apply and restore
// then work, and root's doctor names what the user could not use.
TEST_F(CliProgram, AsRootForAnotherUserTheFilesAreTheirs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a user and to act for it";
  const testUser user("kwt" + std::to_string(::getpid()));
  if (!user.made) GTEST_SKIP() << "useradd is not available here";
  const fs::path userHome = homeNamed("用户 u");
  fs::create_directories(userHome);
  ASSERT_EQ(::chown(userHome.c_str(), user.uid, user.gid), 0);
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path home = userHome / ".codex";
  const fs::path dir = home / "backups" / "keywright";
  const std::pair<uid_t, gid_t> theirs{user.uid, user.gid};

  // First apply: nothing there yet, not even the Codex home.
  const runResult first = run({"apply", "--yes", "--home", utf8(home)}, "sk-0123456789");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  for (const fs::path& made :
       {home, home / "config.toml", home / "backups", dir, dir / "keywright.lock"}) {
    EXPECT_EQ(ownerOf(made), theirs) << made;
  }
  // Second apply: the backup is theirs, config.toml stays theirs.
  const runResult second = run({"apply", "--yes", "--home", utf8(home)}, "sk-second-0123456789");
  ASSERT_EQ(second.exitCode, 0) << second.err;
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_EQ(ownerOf(entry.path()), theirs) << entry.path();
  }
  EXPECT_EQ(ownerOf(home / "config.toml"), theirs);
  const runResult clean = run({"doctor", "--home", utf8(home)});
  EXPECT_EQ(clean.out.find("属于"), std::string::npos) << clean.out;

  // The user's own apply and restore go through.
  const std::string homeText = utf8(home);
  EXPECT_EQ(asUser(user,
                   [&] {
                     const result<checkedInputs> inputs =
                         checkInputs("sk-user-0123456789", gatewayBaseURL, builtinProviderID,
                                     builtinProviderName);
                     return inputs.ok() && writeConfig(homeText, inputs.value).ok() &&
                            restoreLatestBackup(homeText).ok();
                   }),
            0);

  // A config.toml that is root's keeps its owner; root's doctor says the
  // user cannot read it (an error) or cannot write it (a note); a backup
  // folder left to root gets a note. Each says how to give it back: chown
  // when another user owns it, chmod when the user does and its mode keeps
  // them out.
  struct doctorCase {
    const char* name;
    fs::path path;
    fs::perms mode;
    bool applied = false;  // root applies again: the owner is kept
    int exitCode = 0;
    std::string code{};
    bool rootOwns = true;  // else the user keeps it
    std::string advice{};  // the command the finding gives
  };
  const std::string user_ = user.name;
  const doctorCase cases[] = {
      {.name = "config.toml root's, owner-only",
       .path = home / "config.toml",
       .mode = fs::perms::owner_read | fs::perms::owner_write,
       .applied = true,
       .exitCode = 1,
       .code = "config-owner-unreadable",
       .advice = "sudo chown " + user_},
      {.name = "config.toml root's, others may read",
       .path = home / "config.toml",
       .mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read,
       .code = "config-owner-unwritable",
       .advice = "sudo chown " + user_},
      {.name = "backup folder root's",
       .path = dir,
       .mode = fs::perms::owner_all,
       .code = "backups-owner",
       .advice = "sudo chown -R " + user_},
      {.name = "config.toml the user's, mode 000",
       .path = home / "config.toml",
       .mode = fs::perms::none,
       .exitCode = 1,
       .code = "config-owner-unreadable",
       .rootOwns = false,
       .advice = "chmod u+rw "},
      {.name = "config.toml the user's, read-only",
       .path = home / "config.toml",
       .mode = fs::perms::owner_read,
       .code = "config-owner-unwritable",
       .rootOwns = false,
       .advice = "chmod u+rw "},
      {.name = "backup folder the user's, mode 000",
       .path = dir,
       .mode = fs::perms::none,
       .code = "backups-owner",
       .rootOwns = false,
       .advice = "chmod u+rwx "},
      {.name = "a backup the user's, mode 000",
       .path = dir / "keywright.lock",
       .mode = fs::perms::none,
       .code = "backups-owner",
       .rootOwns = false,
       .advice = "chmod u+rw "},
  };
  for (const doctorCase& row : cases) {
    SCOPED_TRACE(row.name);
    if (row.rootOwns) {
      ASSERT_EQ(::chown(row.path.c_str(), 0, 0), 0);
    }
    fs::permissions(row.path, row.mode);
    if (row.applied) {
      const runResult applied = run({"apply", "--yes", "--home", utf8(home)}, "sk-root-0123456789");
      ASSERT_EQ(applied.exitCode, 0) << applied.err;
      EXPECT_EQ(ownerOf(row.path), (std::pair<uid_t, gid_t>{0, 0})) << "the owner was not kept";
    }
    const runResult doctor = run({"doctor", "--json", "--home", utf8(home)});
    EXPECT_EQ(doctor.exitCode, row.exitCode) << doctor.out;
    EXPECT_NE(doctor.out.find("\"code\":\"" + row.code + "\""), std::string::npos) << doctor.out;
    EXPECT_NE(doctor.out.find(row.advice), std::string::npos) << doctor.out;
    // One command, and a sentence that does not say the owner is someone else.
    EXPECT_EQ(doctor.out.find(row.rootOwns ? "chmod" : "chown"), std::string::npos) << doctor.out;
    EXPECT_EQ(doctor.out.find("却属于 " + user_), std::string::npos) << doctor.out;
    ASSERT_EQ(::chown(row.path.c_str(), user.uid, user.gid), 0);
    fs::permissions(row.path,
                    fs::perms::owner_read | fs::perms::owner_write |
                        (fs::is_directory(row.path) ? fs::perms::owner_exec : fs::perms::none));
  }
}
#endif

}  // namespace
}  // namespace keywright::clitest
