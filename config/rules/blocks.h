// Keywright's two blocks in config.toml: the markers, what Keywright writes
// in each, how the blocks are found in a text and which lines inside them are
// Keywright's own. The merge, the guard and the doctor all read the blocks
// through this file. Pure functions over lines; the file is never parsed as
// TOML here.
//
// A block runs from a start-marker line (blanks, the marker, the line break)
// through the next line beginning with its end marker (after blanks). Root
// blocks are found first; provider blocks among what is left. A start marker
// without an end marker after it opens no block, and then no later one does.
//
// What Keywright owns inside its blocks. Codex edits the same file with an
// editor that keeps comments but puts a new key after the last key of its
// table and a new table at the end of the document, which is inside
// Keywright's blocks. So only these lines are Keywright's:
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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace keywright {

inline constexpr std::string_view rootStartMarker = "# >>> keywright:root >>>";
inline constexpr std::string_view rootEndMarker = "# <<< keywright:root <<<";
inline constexpr std::string_view providerStartMarker = "# >>> keywright:provider >>>";
inline constexpr std::string_view providerEndMarker = "# <<< keywright:provider <<<";

enum class blockKind { root, provider };

// The root key the root block sets.
inline constexpr std::string_view modelProviderKey = "model_provider";

// Building. Values are written in the quoted form (text.h), which puts no raw
// line break in a line, so each block has a fixed number of lines:
// the root block its start marker, comment, model_provider key and end marker;
// the provider block its start marker, comment, table header and four keys
// (Keywright's own lines), then the table's other lines, then its end marker.
inline constexpr std::size_t rootBlockLines = 4;
inline constexpr std::size_t providerOwnLines = 7;

std::string rootBlock(std::string_view providerID, std::string_view newline);
// The provider block up to its end marker: Keywright's own lines.
std::string providerBlockHead(std::string_view providerID, std::string_view providerName,
                              std::string_view baseURL, std::string_view apiKey,
                              std::string_view newline);
// The end marker line.
std::string providerBlockTail(std::string_view newline);

// Finding. A closed block: where its start-marker line begins, where the line
// after it begins, where its end-marker line begins and the end of that line
// (after its CR LF or LF; the end of the marker when other text follows it).
struct blockSpan {
  std::size_t start = std::string_view::npos;  // npos: no block
  std::size_t body = 0;
  std::size_t endLine = 0;
  std::size_t end = 0;
};

// The first closed block of `kind` whose start-marker line begins at or after
// `from`, or a span whose start is npos.
blockSpan findBlock(std::string_view text, blockKind kind, std::size_t from);

// The blocks of a whole file as the merge sees them: the root blocks, the
// provider blocks among the lines outside them, the id in the own header of
// the first provider block that has one, and the line (from 1) of every
// marker line outside the blocks, which the merge drops as a lone marker.
struct blockMap {
  std::vector<blockSpan> rootBlocks;
  std::vector<blockSpan> providerBlocks;
  std::string providerID;
  std::vector<std::size_t> loneMarkerLines;
};
blockMap mapBlocks(std::string_view text);

// The inside of a block, statement by statement, with whose each one is.
enum class innerRole {
  own,      // Keywright's: an apply writes it anew
  outside,  // not in the block's provider table: stays where the block was
  table,    // a line of the provider table that is not Keywright's
};
struct innerStatement {
  std::size_t from = 0;
  std::size_t to = 0;  // just after the line break of its last line
  innerRole role = innerRole::own;
  std::string_view key;         // a table line's key; empty for a comment or a blank line
  std::string_view providerID;  // the id in the provider block's own header, on that line
};

// Calls `visit` for each statement of [from, to), a block's inside, in order;
// consecutive statements that stay outside come as one. Blank and comment
// lines in the provider table are told once it is known whose they are: right
// before the next header they belong to it and stay outside.
void walkBlock(std::string_view text, std::size_t from, std::size_t to, blockKind kind,
               const std::function<void(const innerStatement&)>& visit);

// The lines Keywright wrote in a merge result: its root block (at the top) and
// its provider block's own lines and end marker. Used to tell whether the
// values themselves make the result unloadable. The whole text when the
// blocks are not found.
std::string ownLinesOf(std::string_view merged);

// Reading the lines the blocks are made of; the merge's line passes use them
// too. A piece is a line with its LF.
// The end of the piece that starts at `from`: just after its LF, or the end.
// Inline: the merge calls it for every line.
inline std::size_t pieceEnd(std::string_view text, std::size_t from) {
  const std::size_t lf = from < text.size() ? text.find('\n', from) : std::string_view::npos;
  return lf == std::string_view::npos ? text.size() : lf + 1;
}
// True when the trimmed line begins with one of the four markers.
bool isMarkerLine(std::string_view trimmed);
// Reads the id of a trimmed line "[model_providers.<id>]" with blanks around
// its parts, either key bare or quoted, and an optional trailing comment.
bool readProviderHeader(std::string_view trimmed, std::string_view& providerID);
// The key of an assignment line: the leading run of A-Z a-z 0-9 _ . - when it
// is followed by optional space, tab, form feed, CR or LF and then "=". A key
// written as a basic string without escapes or as a literal string counts too:
// TOML reads "model_provider" and 'model_provider' as the bare key, so leaving
// them would define the key twice once the root block is on top. `valueAt`
// gets the offset just after the "=". Inline: the merge reads every root line
// with it.
inline bool assignedKey(std::string_view trimmed, std::string_view& key,
                        std::size_t* valueAt = nullptr) {
  std::size_t at = 0;
  if (!trimmed.empty() && (trimmed[0] == '"' || trimmed[0] == '\'')) {
    const char quote = trimmed[0];
    const std::size_t close = trimmed.find(quote, 1);
    if (close == std::string_view::npos) return false;
    key = trimmed.substr(1, close - 1);
    if (key.find('\\') != std::string_view::npos || key.find('\n') != std::string_view::npos)
      return false;
    at = close + 1;
  } else {
    while (at < trimmed.size()) {
      const char c = trimmed[at];
      const bool keyChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
      if (!keyChar) break;
      ++at;
    }
    if (at == 0) return false;
    key = trimmed.substr(0, at);
  }
  while (at < trimmed.size()) {
    const char c = trimmed[at];
    if (c != ' ' && c != '\t' && c != '\f' && c != '\r' && c != '\n') break;
    ++at;
  }
  if (at >= trimmed.size() || trimmed[at] != '=') return false;
  if (valueAt != nullptr) *valueAt = at + 1;
  return true;
}

}  // namespace keywright
