// Hostile input: values with control characters, zero bytes, ill-formed UTF-8,
// a megabyte of text or nothing but white space; config files of 50 MB, with no
// line break, with 100,000 markers; backup directories with 10,000 entries and
// names that nearly pass; Codex homes with Chinese, spaces and odd elements.
// Each case either works or fails with a clear error, and afterwards config.toml
// and every backup hold what they must. Speed is not measured here (see
// hostile_benchmark); ctest's time limit only catches a run that never ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/rules/guard.h"
#include "config/rules/inputs.h"
#include "config/rules/merge.h"
#include "config/rules/text.h"
#include "config/store/backup.h"
#include "config/store/path.h"
#include "config/store/update.h"
#include "fuzz/support.h"
#include "tests/check_and_write.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"

namespace keywright::robust {

using namespace keywright::testkit;
namespace {

constexpr std::size_t megabyte = 1 << 20;

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', at)) {
    out.emplace_back(text.substr(at, lf + 1 - at));
    at = lf + 1;
  }
  out.emplace_back(text.substr(at));
  return out;
}

// The value of the first line "<key> = <quoted>" of `text`, decoded.
std::optional<std::string> quotedValue(std::string_view text, std::string_view key) {
  const std::string head = "\n" + std::string(key) + " = ";
  const std::size_t at = text.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  const std::size_t begin = at + head.size();
  std::size_t end = text.find('\n', begin);
  if (end != std::string_view::npos && text[end - 1] == '\r') --end;
  return fuzz::decodeQuoted(text.substr(begin, end - begin));
}

struct valueRow {
  const char* name;
  std::string key, url, id, displayName;
  std::string error;  // empty: must work
};

// The error for a key whose first character outside visible ASCII is `found`.
std::string keyError(const std::string& found) {
  return "API Key 的第 " + found +
         "，API Key 里不能有它。Key 只由英文字母、数字和符号组成，请重新复制，"
         "不要带上空格、换行或其他字符。";
}

TEST(HostileValues, WorkOrFailCleanly) {
  const std::string big(megabyte, 'k');
  // Whole characters only: a cut one would be a byte TOML cannot hold.
  const std::string chinese = repeated("中", megabyte / 3 * 3);
  // Keys travel in an HTTP header, so anything but visible ASCII in them is
  // refused before the disk is touched.
  const valueRow rows[] = {
      {"control characters in the key",
       "sk-a\x01\x02\x1b\x7f"
       "b",
       std::string(gatewayBaseURL), "newapi", "NewAPI", keyError("5 个字符是 U+0001（控制字符）")},
      {"zero bytes in the key", std::string("sk-\0a\0", 6), std::string(gatewayBaseURL), "newapi",
       "NewAPI", keyError("4 个字符是 U+0000（控制字符）")},
      {"ill-formed UTF-8 in the key", "sk-\xff\xfe\xc0\xaf\xed\xa0\x80",
       std::string(gatewayBaseURL), "newapi", "NewAPI",
       keyError("4 个字符是 无效的 UTF-8 字节 0xFF")},
      {"line breaks and a block in the key",
       "sk-a\nmodel_provider = \"evil\"\r\n# <<< keywright:provider <<<\n[x]",
       std::string(gatewayBaseURL), "newapi", "NewAPI", keyError("5 个字符是 U+000A（换行符）")},
      {"marker text in the key", "sk-#<<<keywright:provider<<<]\"x", std::string(gatewayBaseURL),
       "newapi", "NewAPI", ""},
      {"a megabyte of key", "sk-" + big, std::string(gatewayBaseURL), "newapi", "NewAPI", ""},
      {"a key of Unicode white space", "\u3000\u2028\u00a0 \t\u2003\u0085",
       std::string(gatewayBaseURL), "newapi", "NewAPI", std::string(emptyKeyError)},
      {"a key of nothing", "", std::string(gatewayBaseURL), "newapi", "NewAPI",
       std::string(emptyKeyError)},
      {"a key of one zero byte", std::string("\0", 1), std::string(gatewayBaseURL), "newapi",
       "NewAPI", keyError("1 个字符是 U+0000（控制字符）")},
      {"control characters and zero bytes in the name", "sk-1", std::string(gatewayBaseURL),
       "newapi", std::string("名\0\x01\n[x]", 8), ""},
      {"a name of white space", "sk-1", std::string(gatewayBaseURL), "newapi", "\u3000\t\u205f",
       ""},
      {"a megabyte of name", "sk-1", std::string(gatewayBaseURL), "newapi", chinese, ""},
      {"a hostile provider id", "sk-1", std::string(gatewayBaseURL),
       std::string("../\0\n]x[\xff", 9), "NewAPI", ""},
      {"a megabyte of provider id", "sk-1", std::string(gatewayBaseURL), big + chinese, "NewAPI",
       ""},
      // Refused by the address check, which names the first such character.
      {"control characters in the address", "sk-1", "https://h/\x01\n\x7f", "newapi", "NewAPI",
       normalizeBaseURL("https://h/\x01").error},
      {"a zero byte in the address", "sk-1", std::string("https://h/\0x", 12), "newapi", "NewAPI",
       normalizeBaseURL(std::string("https://h/\0", 11)).error},
      {"bytes that are not UTF-8 in the address", "sk-1", "https://h/\xff\xfe", "newapi", "NewAPI",
       normalizeBaseURL("https://h/\xff").error},
      {"bytes that are not UTF-8 in the name", "sk-1", std::string(gatewayBaseURL), "newapi",
       "名\xc0\xaf", std::string(unwritableValueError)},
      {"a megabyte of address", "sk-1", "https://h/" + big, "newapi", "NewAPI", ""},
      {"an address of white space", "sk-1", "\u3000 \u2029", "newapi", "NewAPI",
       std::string(emptyBaseURLError)},
      {"an address without a scheme", "sk-1", "javascript:alert(1)", "newapi", "NewAPI",
       std::string(schemeError)},
      {"an address with only a scheme", "sk-1", "https:////", "newapi", "NewAPI",
       std::string(schemeError)},
  };
  for (const valueRow& row : rows) {
    SCOPED_TRACE(row.name);
    scratchDir dir("values");
    const std::string home = joinPath(dir.root, ".codex");
    const result<applyResult> first =
        checkAndWriteConfig(home, row.key, row.url, row.id, row.displayName);
    // Keys outside visible ASCII are refused by the input check; values TOML
    // cannot hold (bytes that are not UTF-8) by the guard, since Codex would
    // not load the result. Neither touches the disk.
    if (!row.error.empty()) {
      EXPECT_EQ(first.error, row.error);
      EXPECT_TRUE(snapshot(dir.root).empty()) << "a rejected value touched the disk";
      continue;
    }
    ASSERT_TRUE(first.ok()) << first.error;
    const std::string written = readBytes(first.value.configPath);
    // Every value sits on its own line whatever it holds: 13 lines, all CR LF.
    const std::vector<std::string> lines = linesOf(written);
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.back(), "");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].ends_with("\r\n")) << i;

    const std::string slug = slugifyProviderID(row.id);
    for (char c : slug)
      EXPECT_TRUE(std::string_view("abcdefghijklmnopqrstuvwxyz0123456789_-").find(c) !=
                  std::string_view::npos);
    EXPECT_EQ(lines[6], "[model_providers." + slug + "]\r\n");
    EXPECT_EQ(quotedValue(written, "model_provider"), slug);
    const std::string_view name = trim(row.displayName);
    EXPECT_EQ(quotedValue(written, "name"),
              name.empty() ? std::string("NewAPI") : std::string(name));
    EXPECT_EQ(quotedValue(written, "base_url"), normalizeBaseURL(row.url).value);
    EXPECT_EQ(quotedValue(written, "experimental_bearer_token"), std::string(trim(row.key)));

    // Applying the same values again changes nothing: no write, no backup.
    const result<applyResult> second =
        checkAndWriteConfig(home, row.key, row.url, row.id, row.displayName);
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_TRUE(second.value.unchanged);
    EXPECT_EQ(second.value.backupPath, "");
    EXPECT_EQ(readBytes(second.value.configPath), written);
    EXPECT_FALSE(listBackups(home).ok());
  }
}

// A normalised address must come out the same when normalised again; else a
// second apply with the written address would write a different one. Blanks
// hidden behind trailing slashes are what trip it: trimming comes first, so
// "http://h/ /" loses its last slash and keeps the blank before it.
TEST(HostileValues, NormalisedAddressIsAFixedPoint) {
  for (const char* raw :
       {"http://h/ /", "https://h/v1\t//", "https://h/v1/\u3000/", "https://h/\u2028/ "}) {
    SCOPED_TRACE(raw);
    const result<std::string> once = normalizeBaseURL(raw);
    ASSERT_TRUE(once.ok()) << once.error;
    EXPECT_EQ(trim(once.value), once.value) << "white space left at the end";
    const result<std::string> twice = normalizeBaseURL(once.value);
    EXPECT_EQ(twice.value, once.value);
  }
}

// Config files built so that the expected result is known line by line.
struct fileRow {
  const char* name;
  std::string existing;
  std::string carried;  // what must stand between the two blocks
  const char* newline;
};

constexpr std::size_t markerCount = 100000;
// Under AddressSanitizer every byte costs many times more, and a memory error
// shows at a fifth of the size just as well; the other builds use 50 MB.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t fiftyMegabytes = 10 * megabyte;
#else
constexpr std::size_t fiftyMegabytes = 50 * megabyte;
#endif

std::vector<fileRow> fiftyMegabyteFiles() {
  std::vector<fileRow> rows;

  // A long real-looking file: root keys, a model_provider line, many tables.
  {
    const std::string unit = "[profiles.p]\nmodel = \"gpt-5\"\nmodel_provider = \"keep\"\n\n";
    const std::string tables = repeated(unit, fiftyMegabytes / unit.size() * unit.size());
    rows.push_back({"50 MB of tables", "model = \"o3\"\nmodel_provider = \"openai\"\n" + tables,
                    "model = \"o3\"\n" + tables.substr(0, tables.size() - 2), "\n"});
  }
  {
    const std::string line = repeated("x = \"长行\" ", fiftyMegabytes);
    rows.push_back({"50 MB with no line break", line, std::string(trim(line)), "\r\n"});
  }
  return rows;
}

std::vector<fileRow> markerFiles() {
  std::vector<fileRow> rows;
  {
    std::string lone;
    for (std::size_t i = 0; i < markerCount; ++i) lone += std::string(rootStartMarker) + "\n";
    rows.push_back({"100,000 start markers without an end, all lone", lone, "", "\n"});
  }
  {
    std::string ends;
    for (std::size_t i = 0; i < markerCount; ++i) ends += std::string(providerEndMarker) + "\r\n";
    rows.push_back({"100,000 end markers without a start, all lone", ends, "", "\r\n"});
  }
  {
    std::string blocks = "keep = 1\n";
    for (std::size_t i = 0; i < markerCount / 2; ++i) {
      blocks += i % 2 != 0 ? std::string(rootStartMarker) + "\nmodel_provider = \"x\"\n" +
                                 std::string(rootEndMarker) + "\n"
                           : std::string(providerStartMarker) +
                                 "\n[model_providers.newapi]\nname = \"N\"\n" +
                                 std::string(providerEndMarker) + "\n";
    }
    blocks += "[t]\nkept = 2\n";
    rows.push_back({"50,000 complete blocks", blocks, "keep = 1\n[t]\nkept = 2", "\n"});
  }
  {
    // Each block holds a line of the user's, which stays where it stood.
    std::string blocks = "keep = 1\n";
    std::string carried = "keep = 1\n";
    for (std::size_t i = 0; i < markerCount / 2; ++i) {
      const std::string userLine = "old_" + std::to_string(i) + " = 1\n";
      blocks += std::string(i % 2 != 0 ? rootStartMarker : providerStartMarker) + "\n" + userLine +
                std::string(i % 2 != 0 ? rootEndMarker : providerEndMarker) + "\n";
      carried += userLine;
    }
    blocks += "[t]\nkept = 2\n";
    rows.push_back({"50,000 complete blocks holding a user's line each", blocks,
                    carried + "[t]\nkept = 2", "\n"});
  }
  {
    // Copies of the provider block that each set the same key of the table:
    // one key is kept, and replacing the earlier ones stays linear.
    std::string blocks = "keep = 1\n";
    for (std::size_t i = 0; i < markerCount / 2; ++i) {
      blocks += std::string(providerStartMarker) +
                "\n[model_providers.newapi]\nretries = " + std::to_string(i) + "\n" +
                std::string(providerEndMarker) + "\n";
    }
    rows.push_back({"50,000 provider blocks setting the same key", blocks, "keep = 1", "\n"});
  }
  {
    // Start markers that each fail by a trailing blank (lone marker lines all
    // the same), between 100,000 root lines, and a user line between each pair.
    std::string soup;
    std::string carried;
    for (std::size_t i = 0; i < markerCount; ++i) {
      const std::string userLine = std::string("k").append(std::to_string(i)).append(" = 1\n");
      soup.append(rootStartMarker).append(" \nmodel_provider=\"x\"\n").append(userLine);
      carried.append(userLine);
    }
    rows.push_back({"100,000 blank-spoilt markers and root keys", soup,
                    carried.substr(0, carried.size() - 1), "\n"});
  }
  return rows;
}

void checkApplied(const std::vector<fileRow>& rows) {
  for (const fileRow& row : rows) {
    SCOPED_TRACE(row.name);
    scratchDir dir("files");
    const std::string home = joinPath(dir.root, ".codex");
    makeDirs(home);
    const std::string configPath = joinPath(home, "config.toml");
    writeBytes(configPath, row.existing);

    const result<applyResult> r =
        checkAndWriteConfig(home, "sk-1", gatewayBaseURL, "newapi", "NewAPI");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(readBytes(r.value.backupPath) == row.existing) << "the backup is not the old file";

    const std::string nl = row.newline;
    const std::string written = readBytes(configPath);
    const std::string root = std::string(rootStartMarker) + nl +
                             "# Written by Keywright. This only selects the NewAPI provider; model "
                             "choice stays in Codex." +
                             nl + "model_provider = \"newapi\"" + nl + std::string(rootEndMarker) +
                             nl;
    const std::string provider = std::string(providerStartMarker) + nl;
    ASSERT_TRUE(written.starts_with(root));
    const std::size_t tail = written.rfind(provider);
    ASSERT_NE(tail, std::string::npos);
    const std::string middle = row.carried.empty() ? "" : row.carried + nl + nl;
    EXPECT_TRUE(written.substr(root.size(), tail - root.size()) == middle)
        << "the carried text differs";
    EXPECT_TRUE(written.ends_with(std::string(providerEndMarker) + nl + nl));
  }
}

TEST(HostileFiles, HugeFilesAreMergedAndBackedUp) {
  checkApplied(fiftyMegabyteFiles());
}
TEST(HostileFiles, HundredThousandMarkersAreMergedAndBackedUp) {
  checkApplied(markerFiles());
}

// A backup directory of 10,000 entries, with names that nearly pass. Under
// Wine each file creation is slow, so the Windows run uses fewer entries; what
// it adds is the Chinese and odd names going through the wide-character calls.
#ifdef _WIN32
constexpr int backupEntries = 1000;
#else
constexpr int backupEntries = 10000;
#endif

TEST(HostileBackups, TenThousandEntriesAndOddNames) {
  constexpr int plainBackups = backupEntries - 50;
  scratchDir dir("backups");
  const std::string home = joinPath(dir.root, "家 目录", ".codex");
  const std::string backups = backupDirFor(home);
  makeDirs(backups);
  std::vector<std::string> passing;
  int entries = 0;
  const auto file = [&](const std::string& name, const std::string& content, bool passes) {
    writeBytes(joinPath(backups, name), content);
    ++entries;
    if (passes) passing.push_back(joinPath(backups, name));
  };
  for (int i = 0; i < plainBackups; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "config.toml.2024%04d-%06d.bak", 100 + i / 100, i);
    file(name, "old " + std::to_string(i), true);
  }
  // Names that pass the test. Letters sort after digits, so the shortest
  // name of all is the newest.
  file("config.toml..bak", "dots", true);
  file("config.toml. 空 格 .bak", "spaces", true);
  file("config.toml.20990101-000000.bak", "far future", true);
  file("config.toml.bak", "newest", true);
  // Names that nearly pass, sorting above the newest if they counted.
  for (const char* name : {"Config.toml.zzz.bak", "config.toml.zzz.BAK", "config.toml.zzz.bak.tmp",
                           "config.tomlzzz.bak", "config.toml.zzz.pre-restore",
                           "config.toml.zzz.bak~", "config.toml.zzz.ba", "onfig.toml.zzz.bak"}) {
    file(name, "decoy", false);
  }
#ifndef _WIN32
  // Windows drops trailing blanks from names; elsewhere they make a different name.
  for (const char* name :
       {"config.toml.zzz.bak ", " config.toml.zzz.bak", "config.toml.zzz.bak\n"}) {
    file(name, "decoy", false);
  }
#endif
  // Directories named like backups are skipped, however they sort.
  for (const char* name :
       {"config.toml.zzzz.bak", "config.toml.30000101-000000.bak", "config.toml.目录.bak"}) {
    makeDirs(joinPath(joinPath(backups, name), "inside"));
    ++entries;
  }
  while (entries < backupEntries) file("备份 " + std::to_string(entries) + ".txt", "other", false);
  // Backups brought in together (copied from another machine, say) share one
  // write time: then the names alone decide.
  const auto together = std::filesystem::last_write_time(fsPath(passing.front()));
  for (const std::string& path : passing) std::filesystem::last_write_time(fsPath(path), together);
  writeBytes(joinPath(home, "config.toml"), "current");
  const tree before = snapshot(dir.root);

  const result<std::vector<std::string>> listed = listBackups(home);
  ASSERT_TRUE(listed.ok()) << listed.error;
  std::sort(passing.begin(), passing.end());
  EXPECT_EQ(listed.value, passing);
  const result<std::string> latest = latestBackup(home);
  EXPECT_EQ(latest.value, joinPath(backups, "config.toml.bak"));

  const result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(restored.value.backupPath, latest.value);
  EXPECT_EQ(readBytes(joinPath(home, "config.toml")), "newest");
  // Nothing but config.toml and the one kept-aside copy changed.
  tree after = snapshot(dir.root);
  std::vector<std::string> added;
  for (const auto& [k, v] : after) {
    if (!before.contains(k) && !k.ends_with(lockFileName)) added.push_back(k);
  }
  ASSERT_EQ(added.size(), 1u);
  EXPECT_TRUE(added[0].ends_with(preRestoreSuffix)) << added[0];
  EXPECT_EQ(after[added[0]], "current");
  after.erase(added[0]);
  after.erase(added[0].substr(0, added[0].rfind('/') + 1) + std::string(lockFileName));
  tree expected = before;
  for (auto& [k, v] : expected) {
    if (k.ends_with("/.codex/config.toml")) v = "newest";
  }
  // What a killed backup leaves is removed under the lock.
  std::erase_if(expected, [](const auto& entry) { return entry.first.ends_with(".bak.tmp"); });
  EXPECT_TRUE(after == expected) << "entries other than config.toml changed";
}

// A passing name above every time stamp: non-ASCII bytes sort after digits.
TEST(HostileBackups, NonAsciiNameSortsLastAndIsRestored) {
  scratchDir dir("backups-cn");
  const std::string home = joinPath(dir.root, "用户 😀", ".codex");
  const std::string backups = backupDirFor(home);
  makeDirs(backups);
  writeBytes(joinPath(backups, "config.toml.20250307-090503.bak"), "stamped");
  writeBytes(joinPath(backups, "config.toml.备份.bak"), "chinese");
  const result<restoreResult> restored = restoreLatestBackup(home);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(baseName(restored.value.backupPath), "config.toml.备份.bak");
  EXPECT_EQ(readBytes(joinPath(home, "config.toml")), "chinese");
}

struct homeRow {
  const char* name;
  std::string relativeHome;  // below the scratch root, '/' separated
};

// Apply, apply again and restore through homes whose paths are hostile.
TEST(HostilePaths, ApplyAndRestoreThroughOddHomes) {
  const homeRow rows[] = {
      {"Chinese and spaces", "用户 张三/我的 配置/.codex"},
      {"emoji and combining marks", "😀 e\u0301 \u200d/.codex"},
      {"dots and doubled separators", "a/./b//./.codex/"},
      {"leading and trailing blanks in elements", " 前 / 后 /.codex"},
      {"names that look like backups", "config.toml.bak/backups/.codex"},
      {"a long path", repeated("长目录名/", 250) + ".codex"},
  };
  for (const homeRow& row : rows) {
    SCOPED_TRACE(row.name);
    scratchDir dir("paths");
    // Handed over as written, uncleaned; Windows takes '/' as a separator too.
    const std::string home = dir.root + "/" + row.relativeHome;
    const result<applyResult> first =
        checkAndWriteConfig(home, "sk-1", gatewayBaseURL, "newapi", "NewAPI");
    if (!first.ok()) {
      // Some systems refuse very long paths: then the error must say where.
      EXPECT_TRUE(first.error.starts_with("mkdir ") || first.error.starts_with("open "))
          << first.error;
      continue;
    }
    const std::string firstBytes = readBytes(first.value.configPath);
    const result<applyResult> second =
        checkAndWriteConfig(home, "sk-2", gatewayBaseURL, "newapi", "NewAPI");
    ASSERT_TRUE(second.ok()) << second.error;
    EXPECT_EQ(readBytes(second.value.backupPath), firstBytes);
    const result<restoreResult> restored = restoreLatestBackup(home);
    ASSERT_TRUE(restored.ok()) << restored.error;
    EXPECT_EQ(restored.value.backupPath, second.value.backupPath);
    EXPECT_EQ(readBytes(second.value.configPath), firstBytes);
  }
}

TEST(HostilePaths, ZeroByteInTheHomeFailsWithoutTouchingAnything) {
  scratchDir dir("nul");
  const std::string home = joinPath(dir.root, std::string("a\0b", 3));
  const result<applyResult> r =
      checkAndWriteConfig(home, "sk-1", gatewayBaseURL, "newapi", "NewAPI");
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.error.starts_with("mkdir ") || r.error.starts_with("open ")) << r.error;
  // A path the system cannot even look up is no missing folder: it is named.
  const result<restoreResult> restored = restoreLatestBackup(home);
  EXPECT_TRUE(restored.error.starts_with("无法读取备份文件夹（open ")) << restored.error;
  EXPECT_TRUE(snapshot(dir.root).empty());
}

#ifndef _WIN32
// config.toml linked to a device that never ends: the apply must end with an
// error instead of reading until memory runs out. Memory is capped in a child.
TEST(HostileFiles, EndlessDeviceIsRefused) {
  for (const char* device : {"/dev/zero", "/dev/full", "/dev/urandom"}) {
    SCOPED_TRACE(device);
    scratchDir dir("device");
    const std::string home = joinPath(dir.root, ".codex");
    makeDirs(home);
    std::filesystem::create_symlink(device, fsPath(joinPath(home, "config.toml")));
    childConditions c;
    c.extraMemory = 256LL * 1024 * 1024;
    const childOutcome o = inChild(c, [&] {
      const result<applyResult> r =
          checkAndWriteConfig(home, "sk-1", gatewayBaseURL, "newapi", "NewAPI");
      return tree{{"error", r.error}};
    });
    ASSERT_EQ(o.skipped, "");
    ASSERT_EQ(o.died, "") << "the apply read the device until memory ran out";
    EXPECT_FALSE(o.result.at("error").empty());
    EXPECT_TRUE(std::filesystem::is_symlink(fsPath(joinPath(home, "config.toml"))));
  }
}
#endif

}  // namespace
}  // namespace keywright::robust
