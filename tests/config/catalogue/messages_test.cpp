#include "config/catalogue/messages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>

namespace keywright {
namespace {

TEST(FillText, PutsEachValueInItsPlace) {
  struct row {
    std::string_view name;
    std::string_view text;
    std::string_view expected;
  };
  // Every row fills "a" with "1" and "path" with "C:\{a}" (a value that looks
  // like a place must not be filled again).
  const row rows[] = {
      {"no places", "没有要填的", "没有要填的"},
      {"one place", "第 {a} 行", "第 1 行"},
      {"the same place twice", "{a}-{a}", "1-1"},
      {"places side by side", "{a}{path}", "1C:\\{a}"},
      {"a value is not searched again", "文件：{path}", "文件：C:\\{a}"},
      {"an unknown name stays", "{b} 和 {a}", "{b} 和 1"},
      {"TOML braces stay", "model_providers = { ... }：{a}", "model_providers = { ... }：1"},
      {"an open brace without its end", "{a} {", "1 {"},
      {"an empty name stays", "{}{a}", "{}1"},
      {"a brace inside a name is no place", "{{a}}", "{1}"},
      {"empty text", "", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(fillText(r.text, {{"a", "1"}, {"path", "C:\\{a}"}}), r.expected);
  }
}

TEST(FillText, FillsFromTemporaries) {
  // The usual call: numbers made into text in the call itself.
  EXPECT_EQ(fillText("第 {line} 行第 {column} 列",
                     {{"line", std::to_string(12)}, {"column", std::to_string(3)}}),
            "第 12 行第 3 列");
}

// Written as printf's "%0*d", "%0*X" and "%0*o" write them.
TEST(PaddedNumber, PadsLikePrintf) {
  struct row {
    long long value;
    std::size_t width;
    int base;
    std::string_view expected;
  };
  const row rows[] = {
      {7, 2, 10, "07"},
      {0, 4, 10, "0000"},
      {2025, 4, 10, "2025"},
      {123456, 4, 10, "123456"},  // wider than the field: whole, never cut
      {-5, 4, 10, "-005"},        // the sign comes first and counts
      {-12345, 3, 10, "-12345"},
      {42, 0, 10, "42"},
      {0x3000, 4, 16, "3000"},
      {0xA, 4, 16, "000A"},
      {0x1F600, 4, 16, "1F600"},
      {0xff, 2, 16, "FF"},
      {0600, 4, 8, "0600"},
      {07777, 4, 8, "7777"},
      {LLONG_MIN, 1, 10, "-9223372036854775808"},
      {LLONG_MIN, 1, 2, "-1000000000000000000000000000000000000000000000000000000000000000"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(paddedNumber(r.value, r.width, r.base), r.expected);
  }
  EXPECT_EQ(modeText(0100600), "0600");  // the permission bits alone
}

// The key-prefix doubt and the running-Codex finding are each one sentence,
// shared by the window's question, the terminal's question, the refusal without
// a terminal and the notes; each form must still read exactly as written.
TEST(QuestionsBeforeAWrite, EachFormReadsWhole) {
  struct row {
    std::string_view name;
    std::string text;
    std::string_view expected;
  };
  const row rows[] = {
      {"prefix question", prefixQuestion(),
       "这个 API Key 看起来不是以 sk- 开头。\n\n如果你确认它是 NewAPI 生成的 Key，可以继续配置。"
       "\n\n要继续吗？"},
      {"prefix refusal", prefixRefusal(),
       "这个 API Key 看起来不是以 sk- 开头。\n如果你确认它是 NewAPI 生成的 Key，请加 --yes "
       "再运行一次。\n"},
      {"prefix note of preview", prefixPreviewNote(),
       "\n注意：这个 API Key 看起来不是以 sk- 开头，apply 会先请你确认。\n"},
      {"running question", codexRunningQuestion(),
       "检测到 Codex 可能正在运行。\n\n建议先关闭 Codex "
       "再写入配置，避免配置被覆盖。\n\n要继续吗？"},
      {"running refusal", codexRunningRefusal(),
       "检测到 Codex 可能正在运行。\n建议先关闭 Codex 再写入配置，避免配置被覆盖。\n"
       "没有终端可以询问；确认要继续，请加 --yes 再运行一次。\n"},
      {"running note after --yes", codexRunningNote(),
       "注意：检测到 Codex 可能正在运行，配置后请完全关闭 Codex，再重新打开。\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.text, r.expected);
  }
}

}  // namespace
}  // namespace keywright
