// The managed-block merge: computes the new config.toml text from the current
// one. Works on lines and markers only; the file is never parsed as TOML.
// Pure functions, linear in the input, no failure path.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace keywright {

inline constexpr std::string_view rootStartMarker = "# >>> keywright:root >>>";
inline constexpr std::string_view rootEndMarker = "# <<< keywright:root <<<";
inline constexpr std::string_view providerStartMarker = "# >>> keywright:provider >>>";
inline constexpr std::string_view providerEndMarker = "# <<< keywright:provider <<<";

// `existing` has no byte-order mark; `providerID` is a slug; the other values
// are trimmed and non-empty. Returns the complete new file text.
std::string buildUpdatedConfig(std::string_view existing, std::string_view providerID,
                               std::string_view providerName, std::string_view baseURL,
                               std::string_view apiKey);

// Removes every block from a line holding `start` (indented by spaces/tabs only,
// followed directly by the line break) through the next line starting with `end`.
std::string stripManagedBlock(std::string_view text, std::string_view start, std::string_view end);

// Removes every table written under the header "[model_providers.<providerID>]"
// (blanks inside the brackets and around the dot, either key bare or quoted,
// optionally followed by a comment): the header line and the lines after it up
// to the next table-header line, or to the end. Sub-tables and other tables stay.
std::string stripProviderTable(std::string_view text, std::string_view providerID);

// Removes root-level assignment lines whose key is in `keys` (mapped to true).
std::string stripRootKeys(std::string_view text, const std::map<std::string, bool>& keys);

}  // namespace keywright
