// The managed-block merge: computes the new config.toml text from the current
// one. Works on lines and markers only; the file is never parsed as TOML.
// Pure functions, linear in the input, no failure path.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
struct carriedText {
  std::string text;
  std::vector<std::size_t> lineOrigins;
};
carriedText carryOver(std::string_view existing, std::string_view providerID);

}  // namespace keywright
