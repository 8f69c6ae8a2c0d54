// Keywright's lines in config.toml: the markers, what Keywright writes, how a
// file is read statement by statement and how its blocks are found. The
// merge, the guard and the doctor all read the file through this header.
//
// The file is read as TOML reads it, one statement at a time: a blank line, a
// comment, a table header (a comment may follow it), a key with its value
// (which may run over several lines: a multi-line string, an array or an
// inline table left open), or a line that is none of these. Markers, headers
// and keys are only ever read from statements: text inside a string, or any
// other line of a long value, is never a marker, a header or a key.
//
// A block runs from a start-marker line (blanks, the marker, the line break)
// through the next line beginning with its end marker (after blanks). Root
// blocks are found first; provider blocks among what is left. A start marker
// without an end marker after it opens no block, and then no later one does.
//
// What is Keywright's, markers or not (Codex's own editors may remove the
// markers, or re-write the whole file without a comment in it):
//   - its marker lines and its two comment lines, wherever they stand;
//   - a model_provider key at the root (or in a root block before any header
//     there), which selects its provider;
//   - the table [model_providers.<id>] of the id being written, and the first
//     table of a provider block whatever its id: its header and the keys
//     name, base_url, experimental_bearer_token and wire_api.
// Every other line keeps its meaning for Codex: it stays where it is, except
// that the other statements of Keywright's table follow Keywright's keys in
// the new block (a key met again in a later copy replaces the earlier one).
// When the id changes, the old table's sub-tables are renamed to the new id.
// Text after an end marker on its line is part of that comment: a comment
// there stays as a line of its own, anything else goes with the marker.
// A value left open to the end of the text is not TOML; the update refuses
// such a file rather than guess what follows it.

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
#include <string>
#include <string_view>
#include <vector>

namespace keywright {

inline constexpr std::string_view rootStartMarker = "# >>> keywright:root >>>";
inline constexpr std::string_view rootEndMarker = "# <<< keywright:root <<<";
inline constexpr std::string_view providerStartMarker = "# >>> keywright:provider >>>";
inline constexpr std::string_view providerEndMarker = "# <<< keywright:provider <<<";
inline constexpr std::string_view rootComment =
    "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.";
inline constexpr std::string_view providerComment =
    "# Written by Keywright. Re-running the tool safely replaces this managed block.";

enum class blockKind { root, provider };

// The root key the root block sets, and the table the providers live in.
inline constexpr std::string_view modelProviderKey = "model_provider";
inline constexpr std::string_view providersTableKey = "model_providers";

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

// True for the four keys Keywright writes into its provider table.
bool isOwnProviderKey(std::string_view key);

// The keys of a provider table that make Codex authenticate otherwise than
// with the bearer token Keywright writes (measured with the real Codex):
//   env_key               the named variable's value is sent instead (unset:
//                         Codex stops at the first request)
//   auth                  a command's token; with a bearer token Codex refuses
//                         the file
//   aws                   AWS signing; Codex refuses it for any provider but
//                         its own Amazon Bedrock
//   gateway_oauth         the gateway's OAuth sign-in; Codex refuses it beside
//                         a bearer token
//   requires_openai_auth  = true: an interactive start first asks for an
//                         OpenAI sign-in (false changes nothing)
// In Keywright's table they are Keywright's to decide: an apply takes them out,
// whether written as keys, dotted keys or sub-tables.
enum class credentialKey { envKey, auth, aws, gatewayOAuth, requiresOpenAIAuth };
inline constexpr std::string_view requiresOpenAIAuthKey = "requires_openai_auth";
inline constexpr std::string_view envKeyKey = "env_key";

// The credential key named `key`, if it is one.
bool credentialKeyOf(std::string_view key, credentialKey& kind);
std::string_view credentialKeyName(credentialKey kind);

// Reading statements.
enum class statementKind {
  blank,
  comment,
  table,       // [a.b]
  arrayTable,  // [[a.b]]
  keyValue,
  other,  // none of the above: not TOML
};

// One part of a dotted key or of a header's name: its text without quotes, and
// where it stands (quotes included) in the file.
struct keyPart {
  std::string_view name;
  std::size_t from = 0;
  std::size_t to = 0;
};

struct tomlStatement {
  std::size_t from = 0;      // the start of its first line
  std::size_t to = 0;        // just after the line break of its last line, or the end
  std::size_t lineEnd = 0;   // the end of its first line, before CR LF or LF
  std::string_view trimmed;  // its first line, trimmed
  statementKind kind = statementKind::blank;
  // A header's name, or a key's dotted name. `pathKnown` when each part could
  // be read: a basic string with an escape in it is not read, so it never
  // matches a name the program looks for.
  std::vector<keyPart> path;
  bool pathKnown = false;
  std::size_t valueAt = 0;  // keyValue: just after its "="
};

// Reads a text statement by statement. A value left open to the end of the
// text (not TOML) is taken as its first line only, and from then on every
// statement is one line, so the reading stays linear on any text.
struct statementReader {
  std::string_view text;
  std::size_t at = 0;
  bool unclosedSeen = false;
  std::size_t unclosedAt = std::string_view::npos;  // where that value's statement begins
};

// Fills `s` with the statement at the reader's position and moves past it;
// false at the end of the text. `s`'s buffers are reused from call to call.
bool nextStatement(statementReader& reader, tomlStatement& s);

// The value of a key statement when it is one basic string without escapes or
// one literal string (what Keywright writes); false otherwise.
bool simpleStringValue(std::string_view text, const tomlStatement& s, std::string_view& value);

// True when the value of a key statement is the boolean `true` (a comment may
// follow it).
bool isTrueValue(std::string_view text, const tomlStatement& s);

// Which marker a comment statement is, if any.
enum class markerKind { none, rootStart, rootEnd, providerStart, providerEnd };
markerKind markerOf(const tomlStatement& s);

// True for a statement that is one of Keywright's comment lines.
bool isOwnComment(const tomlStatement& s);

// `[model_providers.<id>]` (a table, not an array of tables): its id.
bool isProviderTable(const tomlStatement& s, std::string_view& providerID);

// Finding. A closed block: where its start-marker line begins, where the line
// after it begins, where its end-marker line begins and the end of that line
// (after its CR LF or LF; the end of the marker when other text follows it).
struct blockSpan {
  std::size_t start = std::string_view::npos;  // npos: no block
  std::size_t body = 0;
  std::size_t endLine = 0;
  std::size_t end = 0;
};

// The blocks of a whole file: the root blocks, the provider blocks among the
// statements outside them, the id of the first table of the first provider
// block that has one, and the line (from 1) of every marker line outside the
// blocks, which an apply drops as a lone marker.
struct blockMap {
  std::vector<blockSpan> rootBlocks;
  std::vector<blockSpan> providerBlocks;
  std::string providerID;
  std::vector<std::size_t> loneMarkerLines;
};
blockMap mapBlocks(std::string_view text);

// The closed blocks of one kind alone, in order.
std::vector<blockSpan> findBlocks(std::string_view text, blockKind kind);

// The lines Keywright wrote in a merge result: its root block (at the top) and
// its provider block's own lines and end marker. Used to tell whether the
// values themselves make the result unloadable. The whole text when the
// blocks are not found.
std::string ownLinesOf(std::string_view merged);

// The end of the line that starts at `from`: just after its LF, or the end.
inline std::size_t pieceEnd(std::string_view text, std::size_t from) {
  const std::size_t lf = from < text.size() ? text.find('\n', from) : std::string_view::npos;
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

}  // namespace keywright
