// The TOML guard of the config update: an apply must never turn a file that
// Codex loads into one it refuses. The merge works on lines; this parses the
// text before and after it and, when only the result fails, finds the line of
// the user's file that clashes with what Keywright writes. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/catalogue/messages.h"
#include "config/rules/merge.h"
#include "config/rules/toml.h"
#include "platform/result.h"

namespace keywright {

struct [[nodiscard]] guardVerdict {
  // Failed (errorKind::refused) when the result must not be written: which
  // line of the user's file clashes with the blocks, and what to do
  // (Chinese); unwritableValueError when the values themselves cannot be
  // written.
  result<> refusal;
  // Set when the existing text was not TOML already, or when the result uses
  // a form of TOML 1.1 that older Codex versions refuse: the apply goes ahead
  // and reports this (Chinese).
  std::string warning;
};

// `existing` is the file's text without its byte-order mark, `merged` what
// the merge made of it for `providerID`, and `after` readToml(merged.text),
// made by the caller, who keeps it for the findings.
guardVerdict guardMerge(std::string_view existing, const mergedConfig& merged,
                        const tomlDocument& after, std::string_view providerID);

// The refusal of a merge that changes the provider id while line `line` of
// `existing` defines part of the old provider with a dotted key
// (mergedConfig::strandedLine). The old id is the one in the old block.
failure strandedRefusal(std::string_view existing, std::size_t line, std::string_view providerID);

// The refusal of a file whose value at line `line` is still open at its end
// (mergedConfig::unclosedLine).
failure unclosedRefusal(std::size_t line);

// Why the text parsed as `after` (readToml of `existing` without Keywright's
// lines) must not be written (errorKind::refused): Codex loads the file now
// and would refuse the result.
result<> guardRemoval(std::string_view existing, const tomlDocument& after);

}  // namespace keywright
