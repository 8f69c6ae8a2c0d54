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
  for (const blockSpan& span : findBlocks(text, kind)) {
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
      // Markers are read from statements only: marker lines inside a
      // multi-line string are the string's text.
      {"markers inside a multi-line value are text",
       "note = \"\"\"\n" + rootStart + body + rootEnd + "\"\"\"\n",
       blockKind::root,
       {}},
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
      {"a marker line inside a multi-line value is no marker",
       "note = '''\n" + providerEnd + "'''\n",
       0,
       0,
       "",
       {}},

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

// Each statement of a text as "<kind>:<text>", with "=<name>" after a header
// or a key whose name could be read (parts joined by "|"). Kinds: b blank,
// c comment, h table, a array of tables, k key, o other.
std::vector<std::string> statementsIn(std::string_view text) {
  std::vector<std::string> out;
  statementReader reader{text};
  tomlStatement s;
  while (nextStatement(reader, s)) {
    constexpr std::string_view kinds = "bchako";
    std::string shown(1, kinds[static_cast<std::size_t>(s.kind)]);
    shown += ':';
    shown.append(text.substr(s.from, s.to - s.from));
    if (s.pathKnown) {
      shown += '=';
      for (std::size_t i = 0; i < s.path.size(); ++i) {
        if (i > 0) shown += '|';
        shown.append(s.path[i].name);
      }
    }
    out.push_back(shown);
  }
  return out;
}

TEST(ReadStatements, TellsEachStatementAsTOMLReadsIt) {
  struct row {
    const char* name;
    std::string text;
    std::vector<std::string> statements;
  };
  const row rows[] = {
      {"keys, a comment, a blank line",
       "a = 1\n# note\n\nb.c = 2\n",
       {"k:a = 1\n=a", "c:# note\n", "b:\n", "k:b.c = 2\n=b|c"}},
      {"quoted keys: a basic string with an escape is not read",
       "'model_provider' = 1\n\"a b\" . c = 2\n\"m\\u0061\" = 3\n",
       {"k:'model_provider' = 1\n=model_provider", "k:\"a b\" . c = 2\n=a b|c",
        "k:\"m\\u0061\" = 3\n"}},
      {"headers: blanks, quotes, a comment after them; arrays of tables; broken ones",
       "[ model_providers . \"gw\" ] # mine\n[[a.b]]\n[t]x\n[\n",
       {"h:[ model_providers . \"gw\" ] # mine\n=model_providers|gw", "a:[[a.b]]\n=a|b", "h:[t]x\n",
        "h:[\n"}},
      {"a multi-line string is one statement: nothing in it is a marker, header or key",
       "s = \"\"\"\n# <<< keywright:root <<<\n[t]\nk = 1\n\"\"\"\nz = 2\n",
       {"k:s = \"\"\"\n# <<< keywright:root <<<\n[t]\nk = 1\n\"\"\"\n=s", "k:z = 2\n=z"}},
      {"literal multi-line strings, with quotes at their end",
       "s = '''a\n[t]\n'''''\nz = 1\n",
       {"k:s = '''a\n[t]\n'''''\n=s", "k:z = 1\n=z"}},
      {"arrays and inline tables left open run on",
       "a = [\n  [1, 2],\n  # c\n]\nt = { x = [\n1] }\n",
       {"k:a = [\n  [1, 2],\n  # c\n]\n=a", "k:t = { x = [\n1] }\n=t"}},
      {"an inline table over lines, with comments and trailing commas (TOML 1.1), is one statement",
       "env = {\n  A = \"1\", # c\n# <<< keywright:root <<<\n  k = 2,\n  B = [\n[1]],\n}\n[t]\n",
       {"k:env = {\n  A = \"1\", # c\n# <<< keywright:root <<<\n  k = 2,\n  B = [\n[1]],\n}\n=env",
        "h:[t]\n=t"}},
      {"a line that is no key stays one line", "mo[el = 1\n[t]\n", {"o:mo[el = 1\n", "h:[t]\n=t"}},
      {"a value still open at the end is one line, and so is everything after it",
       "a = [\nb = \"\"\"\nc = 1\n",
       {"k:a = [\n=a", "k:b = \"\"\"\n=b", "k:c = 1\n=c"}},
      {"CR LF", "a = 1\r\n[t]\r\n", {"k:a = 1\r\n=a", "h:[t]\r\n=t"}},
      {"a last line without a break", "a = 1", {"k:a = 1=a"}},
      {"a one-line string cut off at the end is that line",
       "a = \"x\nb = 'y",
       {"k:a = \"x\n=a", "k:b = 'y=b"}},

  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(statementsIn(r.text), r.statements);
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
      const std::vector<blockSpan> spans = findBlocks(block, blockKind::provider);
      ASSERT_EQ(spans.size(), 1U);
      EXPECT_EQ(spans[0].start, 0U);
      EXPECT_EQ(spans[0].end, block.size());
      const removedConfig removed = removeKeywright(root + block, "newapi");
      EXPECT_TRUE(removed.found);
      EXPECT_EQ(removed.text, "");
      EXPECT_TRUE(removed.foreignLines.empty());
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
