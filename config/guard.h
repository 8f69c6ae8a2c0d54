// The TOML guard of the config update: an apply must never turn a file that
// Codex loads into one it refuses. The merge works on lines; this parses the
// text before and after it and, when only the result fails, finds the line of
// the user's file that clashes with what Keywright writes. Pure.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

// The refusal when the values themselves cannot stand in a TOML file: no TOML
// string holds a byte that is not UTF-8, and Codex would refuse the whole file.
inline constexpr std::string_view unwritableValueError =
    "API Key、名称或地址里有不是 UTF-8 的字节，TOML 无法写入："
    "写入后 Codex 将无法加载 config.toml，所以这次没有改动任何文件。请重新复制 Key 再试。";

struct [[nodiscard]] guardVerdict {
  // Set when the result must not be written: which line of the user's file
  // clashes with the blocks, and what to do (Chinese).
  std::string error;
  // Set when the existing text was not TOML already: the apply goes ahead and
  // reports this (Chinese).
  std::string warning;
};

// `existing` is the file's text without its byte-order mark, `updated` what
// the merge made of it for `providerID`.
guardVerdict guardMerge(std::string_view existing, std::string_view updated,
                        std::string_view providerID);

}  // namespace keywright
