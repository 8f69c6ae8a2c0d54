// The managed-block merge: computes the new config.toml text from the current
// one, and the text without Keywright's lines. Reads the file statement by
// statement (blocks.h) and never changes a statement it does not own. Pure
// functions, linear in the input, no failure path.
//
// What Keywright owns, markers or not, and where everything else goes, is the
// blocks' rule (config/rules/blocks.h, with an example).
#pragma once

#include <cstddef>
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

// A run of the merge's result taken from `existing`: `size` bytes at `at` in
// the result, copied from offset `from` of `existing`; a renamed sub-table
// header (`renamed`) stands for its line at `from` with the new id in it.
struct keptRun {
  std::size_t at = 0;
  std::size_t size = 0;
  std::size_t from = 0;
  bool renamed = false;
};

// A statement of the user's file that the apply took out of Keywright's
// provider table because it makes Codex authenticate otherwise (blocks.h,
// credentialKey): a key, a dotted key or a whole sub-table.
struct droppedCredential {
  std::size_t line = 0;  // in `existing`, from 1
  credentialKey kind = credentialKey::envKey;
  std::string variable;  // env_key: the variable it names, when a plain string
};

// The merge with what the update needs to judge it.
struct mergedConfig {
  std::string text;
  // Where what is carried over from `existing` stands in `text` (between the
  // two blocks, trimmed), and where the statements of Keywright's old
  // provider tables that are not Keywright's stand (in the new provider
  // block, after its keys).
  std::size_t carriedFrom = 0;
  std::size_t carriedTo = 0;
  std::size_t tuningFrom = 0;
  std::size_t tuningTo = 0;
  // Every byte of `text` that came from `existing`, in order; the rest is
  // Keywright's. Lets a judge of the result name the user's line.
  std::vector<keptRun> kept;
  // When the provider id changes: the line (from 1) of `existing` of a key
  // that defines part of the old provider outside its table and sub-tables
  // (a dotted key), which cannot follow the table to the new id; 0 when none.
  // Left as it was, it would leave the old provider without a name.
  std::size_t strandedLine = 0;
  // The line (from 1) of a value still open at the end of `existing` (a
  // multi-line string, an array or an inline table never closed): not TOML,
  // and what follows it cannot be read as Codex would; 0 when none.
  std::size_t unclosedLine = 0;
  // In the order of the file; the rest of the table stays as it was.
  std::vector<droppedCredential> droppedCredentials;
};
mergedConfig mergeConfig(std::string_view existing, std::string_view providerID,
                         std::string_view providerName, std::string_view baseURL,
                         std::string_view apiKey);

// For each line of `merged.text`, the line of `existing` it came from
// (counting from 1), or 0 for a line of Keywright's own. One pass over both.
std::vector<std::size_t> lineOrigins(std::string_view existing, const mergedConfig& merged);

// The way back to Codex's own provider: `existing` without Keywright's lines
// (blocks.h) and without the whole provider it defined, `providerID` or the
// first table of a provider block: its table and sub-tables with what Codex
// or the user added to them, and keys elsewhere that define part of it. A
// model_provider key at the root goes only when it selects that provider.
// Everything else stays where it is; the text is trimmed and ends with a line
// break (empty when nothing else is left).
struct removedConfig {
  std::string text;
  bool found = false;  // something of Keywright's was there
  // The lines (from 1) of `existing` that were removed with the provider and
  // that Keywright does not write: the user's or Codex's, named to the user.
  std::vector<std::size_t> foreignLines;
  std::size_t unclosedLine = 0;  // as in mergedConfig
};

removedConfig removeKeywright(std::string_view existing, std::string_view providerID);

}  // namespace keywright
