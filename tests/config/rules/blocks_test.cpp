// The blocks' grammar on its own: finding blocks, mapping a whole file, whose
// each line inside a block is, and the fixed shape of what Keywright writes.
// What the merge makes of it is in merge_test.cpp.
#include "config/rules/blocks.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/rules/merge.h"

namespace keywright {
namespace {

const std::string rootStart = std::string(rootStartMarker) + "\n";
const std::string rootEnd = std::string(rootEndMarker) + "\n";
const std::string providerStart = std::string(providerStartMarker) + "\n";
const std::string providerEnd = std::string(providerEndMarker) + "\n";

// Every closed block of `kind`, each as the text it spans.
std::vector<std::string> blocksIn(std::string_view text, blockKind kind) {
  std::vector<std::string> found;
  for (blockSpan span = findBlock(text, kind, 0); span.start != std::string_view::npos;
       span = findBlock(text, kind, span.end)) {
    found.emplace_back(text.substr(span.start, span.end - span.start));
  }
  return found;
}

TEST(FindBlock, PairsAStartMarkerLineWithTheNextEndMarkerLine) {
  struct row {
    const char* name;
    std::string text;
    blockKind kind;
    std::vector<std::string> blocks;
  };
  const std::string body = "model = \"o3\"\n";
  const row rows[] = {
      {"paired",
       "a = 1\n" + rootStart + body + rootEnd + "b = 2\n",
       blockKind::root,
       {rootStart + body + rootEnd}},
      {"CR LF: the end takes its line break",
       "a = 1\r\n# >>> keywright:root >>>\r\nx = 1\r\n# <<< keywright:root <<<\r\nb = 2\r\n",
       blockKind::root,
       {"# >>> keywright:root >>>\r\nx = 1\r\n# <<< keywright:root <<<\r\n"}},
      {"markers indented by blanks",
       " \t" + rootStart + body + "\t " + rootEnd,
       blockKind::root,
       {" \t" + rootStart + body + "\t " + rootEnd}},
      {"an end marker at the end of the file",
       rootStart + std::string(rootEndMarker),
       blockKind::root,
       {rootStart + std::string(rootEndMarker)}},
      {"text after the end marker stays outside",
       rootStart + std::string(rootEndMarker) + " x\n",
       blockKind::root,
       {rootStart + std::string(rootEndMarker)}},
      {"text after a start marker: no start",
       std::string(rootStartMarker) + " x\n" + rootEnd,
       blockKind::root,
       {}},
      {"a start marker after other text: no start",
       "a = 1 " + rootStart + rootEnd,
       blockKind::root,
       {}},
      {"a start marker at the end of the file, no line break",
       rootEnd + std::string(rootStartMarker),
       blockKind::root,
       {}},
      {"unpaired start", "a = 1\n" + rootStart + body, blockKind::root, {}},
      {"unpaired end", body + rootEnd, blockKind::root, {}},
      {"end before start", rootEnd + rootStart + body, blockKind::root, {}},
      {"a second start inside a block belongs to it",
       rootStart + rootStart + body + rootEnd,
       blockKind::root,
       {rootStart + rootStart + body + rootEnd}},
      {"duplicated blocks, each found",
       providerStart + body + providerEnd + "a = 1\n" + providerStart + providerEnd,
       blockKind::provider,
       {providerStart + body + providerEnd, providerStart + providerEnd}},
      {"the other kind's markers do not pair",
       rootStart + providerEnd + body + providerStart + rootEnd,
       blockKind::provider,
       {}},
      // Blocks are found by line: a marker line inside a multi-line string
      // opens and closes a block all the same.
      {"markers inside a multi-line value",
       "note = \"\"\"\n" + rootStart + body + rootEnd + "\"\"\"\n",
       blockKind::root,
       {rootStart + body + rootEnd}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(blocksIn(r.text, r.kind), r.blocks);
  }
}

TEST(MapBlocks, FindsRootThenProviderBlocksTheirIdAndLoneMarkers) {
  struct row {
    const char* name;
    std::string text;
    std::size_t rootBlocks;
    std::size_t providerBlocks;
    std::string providerID;
    std::vector<std::size_t> loneMarkerLines;
  };
  const std::string header = "[model_providers.newapi]\n";
  const row rows[] = {
      {"no blocks", "model = \"o3\"\n", 0, 0, "", {}},
      {"both blocks",
       rootStart + rootEnd + providerStart + header + providerEnd,
       1,
       1,
       "newapi",
       {}},
      {"CR LF",
       "# >>> keywright:root >>>\r\n# <<< keywright:root <<<\r\n# >>> keywright:provider "
       ">>>\r\n[model_providers.gw]\r\n# <<< keywright:provider <<<\r\n",
       1,
       1,
       "gw",
       {}},
      {"unpaired start", "a = 1\n" + providerStart + header, 0, 0, "", {2}},
      {"unpaired end", "a = 1\n\n" + rootEnd, 0, 0, "", {3}},
      {"lone markers around a block",
       rootEnd + rootStart + rootEnd + providerStart,
       1,
       0,
       "",
       {1, 4}},
      {"provider markers inside a root block are the root block's",
       rootStart + providerStart + header + providerEnd + rootEnd,
       1,
       0,
       "",
       {}},
      {"duplicated provider blocks: the id of the first with an own header",
       providerStart + "x = 1\n" + providerEnd + providerStart + "[model_providers.first]\n" +
           providerEnd + providerStart + "[model_providers.second]\n" + providerEnd,
       0,
       3,
       "first",
       {}},
      {"a quoted id with blanks and a comment",
       providerStart + "[ model_providers . \"my-gw\" ] # mine\n" + providerEnd,
       0,
       1,
       "my-gw",
       {}},
      {"a first header that is another table names no id",
       providerStart + "[mcp_servers.docs]\n" + header + providerEnd,
       0,
       1,
       "",
       {}},
      {"a marker line inside a multi-line value outside the blocks is lone",
       "note = '''\n" + providerEnd + "'''\n",
       0,
       0,
       "",
       {2}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const blockMap map = mapBlocks(r.text);
    EXPECT_EQ(map.rootBlocks.size(), r.rootBlocks);
    EXPECT_EQ(map.providerBlocks.size(), r.providerBlocks);
    EXPECT_EQ(map.providerID, r.providerID);
    EXPECT_EQ(map.loneMarkerLines, r.loneMarkerLines);
  }
}

// Each statement of a block's inside as "<role>:<text>", roles o (own),
// s (stays outside; a run of them as one), t (table line, with its key after
// "=" when it has one).
std::vector<std::string> rolesIn(std::string_view body, blockKind kind) {
  std::vector<std::string> out;
  walkBlock(body, 0, body.size(), kind, [&](const innerStatement& s) {
    const char role = s.role == innerRole::own ? 'o' : s.role == innerRole::outside ? 's' : 't';
    std::string shown(1, role);
    shown += ':';
    shown.append(body.substr(s.from, s.to - s.from));
    if (!s.key.empty()) {
      shown += '=';
      shown.append(s.key);
    }
    out.push_back(shown);
  });
  return out;
}

TEST(WalkBlock, SaysWhoseEachStatementIs) {
  struct row {
    const char* name;
    blockKind kind;
    std::string body;
    std::vector<std::string> roles;
  };
  const std::string rootComment =
      "# Written by Keywright. This only selects the NewAPI provider; model choice stays in "
      "Codex.\n";
  const std::string providerComment =
      "# Written by Keywright. Re-running the tool safely replaces this managed block.\n";
  const row rows[] = {
      {"root: the comment and model_provider are Keywright's",
       blockKind::root,
       rootComment + "model_provider = \"newapi\"\nmodel = \"o3\"\n",
       {"o:" + rootComment, "o:model_provider = \"newapi\"\n", "s:model = \"o3\"\n"}},
      {"root: a quoted model_provider key is the same key, after a header it is not",
       blockKind::root,
       "'model_provider' = \"a\"\n[t]\nmodel_provider = \"b\"\n",
       {"o:'model_provider' = \"a\"\n", "s:[t]\nmodel_provider = \"b\"\n"}},
      {"provider: own header and keys, the table's other lines, then a table",
       blockKind::provider,
       providerComment + "[model_providers.newapi]\nname = \"N\"\nretries = 4\n\n# "
                         "docs\n[mcp]\ncommand = \"x\"\n",
       {"o:" + providerComment, "o:[model_providers.newapi]\n", "o:name = \"N\"\n",
        "t:retries = 4\n=retries", "s:\n# docs\n[mcp]\ncommand = \"x\"\n"}},
      {"provider: blank and comment lines followed by a key stay in the table",
       blockKind::provider,
       "[model_providers.newapi]\n# mine\nwire_api = \"responses\"\n\n",
       {"o:[model_providers.newapi]\n", "t:# mine\n", "o:wire_api = \"responses\"\n", "t:\n"}},
      {"provider: a multi-line value is one statement, its lines never headers or keys",
       blockKind::provider,
       "[model_providers.newapi]\nnote = \"\"\"\n[fake]\nname = 1\n\"\"\"\n",
       {"o:[model_providers.newapi]\n", "t:note = \"\"\"\n[fake]\nname = 1\n\"\"\"\n=note"}},
      {"provider: a first header that is not the provider's leaves everything outside",
       blockKind::provider,
       "[mcp]\n[model_providers.newapi]\nname = \"N\"\n",
       {"s:[mcp]\n[model_providers.newapi]\nname = \"N\"\n"}},
      {"marker lines inside are Keywright's",
       blockKind::provider,
       std::string(rootStartMarker) + "\nx = 1\n",
       {"o:" + std::string(rootStartMarker) + "\n", "s:x = 1\n"}},
      {"CR LF lines",
       blockKind::root,
       "model_provider = \"a\"\r\nmodel = \"o3\"\r\n",
       {"o:model_provider = \"a\"\r\n", "s:model = \"o3\"\r\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(rolesIn(r.body, r.kind), r.roles);
  }
}

std::size_t lineCount(std::string_view text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// The guard counts lines of the result: what Keywright writes has a fixed
// number of them whatever the values hold, in either line break.
TEST(BuildBlocks, WhatKeywrightWritesHasAFixedNumberOfLines) {
  for (const std::string_view newline : {"\n", "\r\n"}) {
    for (const std::string_view value : {"plain", "two\nlines", "cr\rlf\r\n", "\"quoted\""}) {
      SCOPED_TRACE(std::string(value));
      // The id is a slug; the other values may hold anything.
      const std::string root = rootBlock("newapi", newline);
      const std::string head = providerBlockHead("newapi", value, value, value, newline);
      EXPECT_EQ(lineCount(root), rootBlockLines);
      EXPECT_EQ(lineCount(head), providerOwnLines);
      EXPECT_EQ(lineCount(providerBlockTail(newline)), 1U);
      EXPECT_TRUE(root.ends_with(newline));
      EXPECT_TRUE(head.ends_with(newline));
      // What was built is found again, and all of it is Keywright's.
      const std::string block = head + providerBlockTail(newline);
      const blockSpan span = findBlock(block, blockKind::provider, 0);
      ASSERT_EQ(span.start, 0U);
      EXPECT_EQ(span.end, block.size());
      for (const std::string& role :
           rolesIn(block.substr(span.body, span.endLine - span.body), blockKind::provider)) {
        EXPECT_TRUE(role.starts_with("o:")) << role;
      }
    }
  }
}

TEST(OwnLinesOf, KeepsOnlyWhatKeywrightWroteInAMergeResult) {
  const std::string merged = buildUpdatedConfig(
      "model = \"o3\"\n" + providerStart + "[model_providers.newapi]\nretries = 4\n" + providerEnd,
      "newapi", "NewAPI", "https://h/v1", "sk-1");
  const std::string own = rootBlock("newapi", "\n") +
                          providerBlockHead("newapi", "NewAPI", "https://h/v1", "sk-1", "\n") +
                          providerBlockTail("\n") + "\n";
  EXPECT_EQ(ownLinesOf(merged), own);
  // Without the blocks there is nothing to pick: the text is judged whole.
  EXPECT_EQ(ownLinesOf("model = \"o3\"\n"), "model = \"o3\"\n");
}

}  // namespace
}  // namespace keywright
