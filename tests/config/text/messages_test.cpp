#include "config/messages.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace keywright
