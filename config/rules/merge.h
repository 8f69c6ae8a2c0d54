// The managed-block merge: computes the new config.toml text from the current
// one. Works on lines and markers only; the file is never parsed as TOML.
// Pure functions, linear in the input, no failure path.
//
// Codex edits the same file with an editor that keeps comments but puts a new
// key after the last key of its table and a new table at the end of the
// document, which is inside Keywright's blocks. So an apply removes only what
// it wrote itself:
//   - in every block: its marker lines and its comment line;
//   - in a root block: the model_provider key before any table header;
//   - in a provider block: the first table header when it is
//     [model_providers.<id>], and in that table the keys name, base_url,
//     experimental_bearer_token and wire_api.
// Every other line found between the markers keeps its meaning for Codex:
// what stands outside the block's provider table stays where the block was
// (a root key stays a root key right after the new root block, a table stays
// a table before the new provider block, in its order); the other lines of the
// provider table follow Keywright's keys in the new block, blank lines at their
// ends dropped, and a key met again in a later copy of the block replaces the
// earlier one. Lines are read as TOML statements here, so a line inside a
// multi-line value is never taken for a header or a key. A file with nothing
// else in its blocks merges exactly as before.
//
// Before (after an apply, Codex chose a model and added an MCP server):
//   # >>> keywright:root >>>
//   # Written by Keywright. ...
//   model_provider = "newapi"
//   model = "gpt-5.1"
//   # <<< keywright:root <<<
//   # >>> keywright:provider >>>
//   # Written by Keywright. ...
//   [model_providers.newapi]
//   name = "NewAPI"
//   base_url = "https://old.example.com/v1"
//   experimental_bearer_token = "sk-old"
//   wire_api = "responses"
//   request_max_retries = 4
//
//   [mcp_servers.docs]
//   command = "docs-server"
//   # <<< keywright:provider <<<
// After an apply with a new key:
//   # >>> keywright:root >>>
//   # Written by Keywright. ...
//   model_provider = "newapi"
//   # <<< keywright:root <<<
//   model = "gpt-5.1"
//
//   [mcp_servers.docs]
//   command = "docs-server"
//
//   # >>> keywright:provider >>>
//   # Written by Keywright. ...
//   [model_providers.newapi]
//   name = "NewAPI"
//   base_url = "https://old.example.com/v1"
//   experimental_bearer_token = "sk-new"
//   wire_api = "responses"
//   request_max_retries = 4
//   # <<< keywright:provider <<<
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
// followed directly by the line break) through the next line starting with `end`,
// whole: what the block holds goes with it. The merge keeps what is not its own.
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
