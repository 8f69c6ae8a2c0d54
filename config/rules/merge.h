// The managed-block merge: computes the new config.toml text from the current
// one. Works on lines and markers only; the file is never parsed as TOML.
// Pure functions, linear in the input, no failure path.
//
// An apply removes only what it wrote itself: what Keywright owns inside its
// blocks, and where everything else in them goes, is the blocks' rule
// (config/rules/blocks.h, with an example).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/rules/blocks.h"

namespace keywright {

// `existing` has no byte-order mark; `providerID` is a slug; the other values
// are trimmed and non-empty. Returns the complete new file text.
std::string buildUpdatedConfig(std::string_view existing, std::string_view providerID,
                               std::string_view providerName, std::string_view baseURL,
                               std::string_view apiKey);

// Removes every closed block of `kind` (findBlock) whole: what the block holds
// goes with it. The merge keeps what is not its own.
std::string stripManagedBlock(std::string_view text, blockKind kind);

// Removes every table written under the header "[model_providers.<providerID>]"
// (blanks inside the brackets and around the dot, either key bare or quoted,
// optionally followed by a comment): the header line and the lines after it up
// to the next table-header line, or to the end. Sub-tables and other tables stay.
std::string stripProviderTable(std::string_view text, std::string_view providerID);

// Removes root-level assignment lines whose key is in `keys` (mapped to true).
// The key may be bare or written as a basic string without escapes or as a
// literal string ("model_provider" and 'model_provider' are the bare key).
std::string stripRootKeys(std::string_view text, const std::map<std::string, bool>& keys);

// Removes every line whose trimmed form begins with one of the four markers.
// The merge runs it after the closed blocks are gone, on the lone markers.
std::string stripLoneMarkers(std::string_view text);

// What the merge carries over from `existing` (trimmed, as it stands in the
// result between the two blocks) and, for each of its lines, the number of the
// line of `existing` it came from (counting from 1). The update uses it to
// name the user's line when a result would not load.
// `tuning` holds the lines of the old provider tables that are not
// Keywright's, as they stand in the new provider block after its keys, with
// the line each came from in `tuningOrigins`.
struct carriedText {
  std::string text;
  std::vector<std::size_t> lineOrigins;
  std::string tuning;
  std::vector<std::size_t> tuningOrigins;
};
carriedText carryOver(std::string_view existing, std::string_view providerID);

}  // namespace keywright
