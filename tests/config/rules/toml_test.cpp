/*
 * Pins what readToml reports for a given text: whether it parsed, the problem and its position,
 * and where the first TOML 1.1 form stands. Each test walks tables of named rows, and small
 * builders make the deep nests and long dotted keys that sit just at or past the limit of 80.
 * Lines and columns count from 1, and columns count characters, not bytes. An expected line or
 * column of 0 on a refused row means that the position is not checked.
 */
#include "config/rules/toml.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace keywright {
namespace {

// A key defined twice is named in the problem as the user wrote it, quotes and
// all, whatever the parser made of the name; names it got right stay as they were.
TEST(Toml, ARedefinitionNamesTheKeyAsWritten) {
  struct row {
    std::string_view name;
    std::string_view text;
    std::string_view problem;
  };
  // The first two tables hold only the part of the message after one of these prefixes, while the
  // last table spells out the whole text.
  constexpr std::string_view pair = "Error while parsing key-value pair: ";
  constexpr std::string_view header = "Error while parsing table header: ";
  // The message puts single quotes around the key as written, so the literal key 'lit' appears as
  // ''lit''. The spelling reported is that of the second definition: in the CRLF row the first key
  // is a bare a, yet the problem names "a" in its quotes. The type is that of the existing value,
  // so after "a".b = 1 the key is an existing table.
  const row rows[] = {
      // Quoted keys the parser names garbled.
      {"basic-quoted key", "\"abc\" = 1\n\"abc\" = 2\n",
       "cannot redefine existing integer '\"abc\"'"},
      {"quoted key holding a dot, indented first", "x = 0\n  \"a.b\" = 1\n\"a.b\" = 2\n",
       "cannot redefine existing integer '\"a.b\"'"},
      {"dotted key with a quoted part", "a.\"b c\" = 1\na.\"b c\" = 2\n",
       "cannot redefine existing integer 'a.\"b c\"'"},
      {"quoted key holding =", "\"a=b\" = 1\n\"a=b\" = 2\n",
       "cannot redefine existing integer '\"a=b\"'"},
      {"quoted key holding # with a comment after", "\"a#b\" = 1 # x = y\n\"a#b\" = 2 # x = y\n",
       "cannot redefine existing integer '\"a#b\"'"},
      {"quoted key holding an escaped quote", "\"a\\\"b\" = 1\n\"a\\\"b\" = 2\n",
       "cannot redefine existing integer '\"a\\\"b\"'"},
      {"literal key", "'lit' = 1\n'lit' = 2\n", "cannot redefine existing integer ''lit''"},
      {"literal key holding a double quote", "'a\"b' = 1\n'a\"b' = 2\n",
       "cannot redefine existing integer ''a\"b''"},
      {"spaces and tabs around the key", "  \"k\"   = 1\n \t\"k\"\t=\t2\n",
       "cannot redefine existing integer '\"k\"'"},
      {"CRLF file", "a = 1\r\nb = 2\r\n\"a\" = 3\r\n", "cannot redefine existing integer '\"a\"'"},
      {"unicode key before its value", "\"éé\" = 1\n\"éé\" = 2\n",
       "cannot redefine existing integer '\"éé\"'"},
      {"quoted key inside a table", "[t]\n\"a\" = 1\n\"a\" = 2\n",
       "cannot redefine existing integer '\"a\"'"},
      {"quoted key over a table made by a dotted key", "\"a\".b = 1\n\"a\" = 2\n",
       "cannot redefine existing table '\"a\"'"},
      {"quoted model_provider after the bare one", "model_provider = 1\n\"model_provider\" = 2\n",
       "cannot redefine existing integer '\"model_provider\"'"},
      {"second quoted key of an inline table", "a = { \"b c\" = 1, \"b c\" = 2 }\n",
       "cannot redefine existing integer '\"b c\"'"},
      {"inline table inside an array", "a = [{\"b\"=1, \"b\"=2}]\n",
       "cannot redefine existing integer '\"b\"'"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    // The checks below make sense only for a refused text, so a row that parses ends the whole
    // test here.
    ASSERT_FALSE(read.parsed);
    EXPECT_EQ(read.problem, std::string(pair) + std::string(r.problem));
    EXPECT_TRUE(isRedefinition(read.problem));
  }

  // A bracket inside quotes must not end the header, as in ["a]b"]. Blanks next to the outer
  // brackets are dropped but those around the dots are kept, so [ a . "b c" ] is named a . "b c".
  // When a table and an array of tables collide, the words after the name say what the second
  // header tried to make, so they must survive the change of the name.
  const row headers[] = {
      {"quoted header", "[\"a b\"]\n[\"a b\"]\n", "cannot redefine existing table '\"a b\"'"},
      {"dotted header with a quoted part holding a dot", "[a.\"b.c\"]\n[a.\"b.c\"]\n",
       "cannot redefine existing table 'a.\"b.c\"'"},
      {"quoted header holding a bracket", "[\"a]b\"]\n[\"a]b\"]\n",
       "cannot redefine existing table '\"a]b\"'"},
      {"spaced header", "[ a . \"b c\" ]\n[ a . \"b c\" ]\n",
       "cannot redefine existing table 'a . \"b c\"'"},
      {"array of tables then a table", "[[\"a b\"]]\n[\"a b\"]\n",
       "cannot redefine existing array '\"a b\"' as table"},
      {"table then an array of tables", "[\"a b\"]\n[[\"a b\"]]\n",
       "cannot redefine existing table '\"a b\"' as array-of-tables"},
  };
  for (const row& r : headers) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_FALSE(read.parsed);
    EXPECT_EQ(read.problem, std::string(header) + std::string(r.problem));
    EXPECT_TRUE(isRedefinition(read.problem));
  }

  // Names the parser gets right come through as it said them.
  const row unchanged[] = {
      {"bare key", "abc = 1\nabc = 2\n",
       "Error while parsing key-value pair: cannot redefine existing integer 'abc'"},
      {"bare key with spaces", "  abc   = 1\n  abc   = 2\n",
       "Error while parsing key-value pair: cannot redefine existing integer 'abc'"},
      {"bare key of an inline table", "a = {b=1, b=2}\n",
       "Error while parsing key-value pair: cannot redefine existing integer 'b'"},
      {"bare header", "[x]\n[x]\n",
       "Error while parsing table header: cannot redefine existing table 'x'"},
      {"array of tables then a bare table", "[[x]]\n[x]\n",
       "Error while parsing table header: cannot redefine existing array 'x' as table"},
      {"quoted header then the bare one", "[\"x\"]\n[x]\n",
       "Error while parsing table header: cannot redefine existing table 'x'"},
      {"value under a dotted key", "a = 1\n\"a\".b = 2\n",
       "Error while parsing key-value pair: cannot redefine existing integer as dotted key-value "
       "pair"},
  };
  // The row with ["x"] and then [x] expects the bare name, because the second header is the one
  // reported. The last row's message names no key at all, so there is nothing to replace and it
  // must come through whole.
  for (const row& r : unchanged) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_FALSE(read.parsed);
    EXPECT_EQ(read.problem, r.problem);
  }
}

// Wraps `inner` in `depth` pairs: nested("{a=", "1", "}", 2) gives {a={a=1}}. An empty `inner`
// leaves the innermost container empty without changing the depth.
std::string nested(std::string_view open, std::string_view inner, std::string_view close,
                   std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// `depth` containers, arrays and inline tables taking turns.
std::string mixed(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += i % 2 == 0 ? "[" : "{a=";
  out += "1";
  // Closers come in reverse order, and i - 1 is the index of the opener being closed, so the
  // parity matches: depth 3 gives [{a=[1]}]. Counting down to 1 keeps the unsigned index from
  // wrapping below zero.
  for (std::size_t i = depth; i > 0; --i) out += (i - 1) % 2 == 0 ? ']' : '}';
  return out;
}

// What the newest Codex (0.177.3) loads and refuses, as measured with it: it
// reads TOML 1.1, whose new forms are found (older Codex versions refuse
// them), and refuses what the parser's unreleased features would let through
// besides. `newer` is where the first TOML 1.1 form stands; a refused row
// names where Codex's own message points.
TEST(Toml, ReadsTomlOneOneAsCodexDoes) {
  struct row {
    std::string name;
    std::string text;
    bool parsed = true;
    tomlPosition at;  // the first TOML 1.1 form, or the problem
  };
  // Tells character columns from byte columns. In the rows that use it, x = [" fills columns 1 to
  // 6, the text 7 to 106, then come a quote, a comma and a blank, so the next value starts at
  // column 110. Counted in bytes it would be 310.
  std::string han;  // 100 characters of three bytes each
  for (int i = 0; i < 100; ++i) han += "中";
  // The expected position is the start of the whole value or key, not of the new detail: an escape
  // in a string reports the opening quote, a trailing comma the opening brace. In the nested row
  // the inner brace at column 18 is reported, since the line break belongs to that table. Line
  // breaks within a multi-line string or an array do not make the surrounding inline table a newer
  // form. A refused \x with one digit points at column 9, the closing quote that stands where the
  // second digit should be.
  const row rows[] = {
      // TOML 1.1 forms Codex 0.125.0 and 0.177.3 load and 0.50.0 refuses.
      {"inline table over lines",
       "[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\",\n  B = \"2\"\n}\n",
       true,
       {3, 7}},
      {"inline table over lines, comment and trailing comma inside",
       "[mcp_servers.x]\nenv = {\n  A = \"1\", # c\n  B = \"2\",\n}\n",
       true,
       {2, 7}},
      {"trailing comma on one line", "[a]\nenv = { A = \"1\", }\n", true, {2, 7}},
      {"trailing comma after a dotted key", "env = { a.b = 1 ,}\n", true, {1, 7}},
      {"comment inside", "env = { A = \"1\" # c\n}\n", true, {1, 7}},
      {"empty inline table over lines", "env = {\n}\n", true, {1, 7}},
      {"trailing comma after a multi-line string", "x = { a = \"\"\"\nq\"\"\", }\n", true, {1, 5}},
      {"a line break after a multi-line string", "x = { a = '''\nq'''\n}\n", true, {1, 5}},
      {"nested inline table over lines", "x = { y = 1, z = {\n w = 2 } }\n", true, {1, 18}},
      {"\\e", "[a]\ns = \"x\\ey\"\n", true, {2, 5}},
      {"\\e in a multi-line basic string", "s = \"\"\"\nx\\ey\"\"\"\n", true, {1, 5}},
      {"\\x41", "s = \"\\x41\"\n", true, {1, 5}},
      {"\\x00", "s = \"\\x00\"\n", true, {1, 5}},
      {"\\xff", "s = \"\\xff\"\n", true, {1, 5}},
      {"\\x in a quoted key", "[a]\n\"k\\x41\" = 1\n", true, {2, 1}},
      {"\\x inside an array", "a = [1,\n  \"\\x41\"]\n", true, {2, 3}},
      {"time without seconds", "[a]\nt = 07:32\n", true, {2, 5}},
      {"local date-time without seconds", "d = 1979-05-27T07:32\n", true, {1, 5}},
      {"date-time with a blank and Z, without seconds", "d = 1979-05-27 07:32Z\n", true, {1, 5}},
      {"date-time with an offset, without seconds", "d = 1979-05-27T07:32+01:00\n", true, {1, 5}},
      {"the first of several forms", "a = 07:32\nb = \"\\e\"\nc = { x = 1, }\n", true, {1, 5}},
      {"non-ASCII text before the form",
       "# 注释\nn = \"名字\"\nt = { a = \"é\", }\n",
       true,
       {3, 5}},
      {"far along a line beyond ASCII", "x = [\"" + han + "\", { a = 1, }]\n", true, {1, 110}},
      {"far along a line beyond ASCII, TOML 1.0",
       "x = [\"" + han + "\", { a = 1 }, '\\e']\n",
       true,
       {}},
      // TOML 1.0: parsed, and no TOML 1.1 form.
      {"one-line inline table", "env = { A = \"1\", B = { C = [1, 2] } }\n", true, {}},
      {"array over lines with comments and a trailing comma",
       "a = [\n  1, # one\n  2,\n]\n",
       true,
       {}},
      {"multi-line string inside an inline table", "x = { a = \"\"\"\nb\"\"\" }\n", true, {}},
      {"array over lines inside an inline table", "x = { a = [\n1,\n2] }\n", true, {}},
      {"strings with quotes, hashes and brackets over lines inside an inline table",
       "x = { a = \"\"\"\n# no comment \" { [\n\"\"\"\"\", b = '''\n'} #\n''''' , c = \"#\\\"\" "
       "}\n",
       true,
       {}},
      {"a comment with a quote in an array inside an inline table",
       "x = { a = [\n1, # it's \"\n2] }\n",
       true,
       {}},
      {"literal strings and escaped backslashes", "a = 'x\\ey'\nb = \"\\\\e \\\\x41\"\n", true, {}},
      {"\\u escape", "s = \"\\u0041\"\n", true, {}},
      {"times and date-times with seconds",
       "t = 07:32:00\nd = 1979-05-27T07:32:00Z\ne = 1979-05-27 07:32:00.5\nf = 1979-05-27\n",
       true,
       {}},
      {"hexadecimal integer", "i = 0x1F\n", true, {}},
      {"quoted non-ASCII key", "\"ключ\" = 1\n'a+b' = 2\n", true, {}},
      {"headers and arrays of tables", "[a.b]\nx = 1\n[[c]]\ny = 2\n[[c]]\ny = 3\n", true, {}},
      // What Codex refuses.
      {"hexadecimal float", "[a]\nf = 0x1p3\n", false, {2, 5}},
      {"hexadecimal float far along a line beyond ASCII",
       "x = [\"" + han + "\", 0x1p3]\n",
       false,
       {1, 110}},
      {"negative hexadecimal float", "f = -0x1.8p1\n", false, {1, 5}},
      {"non-ASCII bare key", "[a]\nключ = 1\n", false, {2, 1}},
      {"non-ASCII bare key in an inline table", "t = { 名 = 1 }\n", false, {1, 7}},
      {"non-ASCII part of a dotted key", "a.é = 1\n", false, {1, 3}},
      {"non-ASCII bare header", "[表]\n", false, {1, 2}},
      {"+ in a bare key", "[a]\na+b = 1\n", false, {2, 1}},
      {"\\x with one digit", "s = \"\\x1\"\n", false, {1, 9}},
      {"inline table with only a comma", "x = {,}\n", false, {}},
      {"inline table with two commas", "x = {a=1,,}\n", false, {}},
      {"not TOML at all", "a = \n", false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_EQ(read.parsed, r.parsed) << read.problem;
    if (r.parsed) {
      // Rows in plain TOML 1.0 expect an empty position, so this also catches false finds, such as
      // \e inside a literal string or after an escaped backslash.
      EXPECT_EQ(read.newerSyntaxAt.line, r.at.line);
      EXPECT_EQ(read.newerSyntaxAt.column, r.at.column);
    } else if (r.at.line != 0) {
      // Rows without a position leave the place of the problem open; for them only the refusal and
      // the start of the message are pinned.
      EXPECT_EQ(read.problemAt.line, r.at.line) << read.problem;
      EXPECT_EQ(read.problemAt.column, r.at.column) << read.problem;
    }
    if (!r.parsed) {
      EXPECT_TRUE(read.problem.starts_with("Error while parsing ")) << read.problem;
    }
  }
}

// Codex 0.177.3 (and 0.125.0, 0.50.0) loads arrays and inline tables nested
// 80 deep, in any mix, and refuses 81, pointing at the 81st opening.
TEST(Toml, NestsValuesAsDeepAsCodexAndNoDeeper) {
  constexpr std::size_t limit = 80;
  struct row {
    std::string name;
    std::string text;
    bool parsed;
    std::size_t column;  // of the refusal
  };
  // The columns follow from the four characters of "x = ". The 81st bracket is at 4 + 81 = 85.
  // Inline tables take three characters per level, so the 81st brace is at 4 + 80 * 3 + 1 = 245.
  // In the mix, 40 pairs of four characters come first, which gives 165. The row of empty inline
  // tables passes only `limit` because its inner {} is the 81st level, and the last row passes
  // limit - 1 for the same reason. Headers, arrays of tables and dotted keys add no level.
  const row rows[] = {
      {"arrays at the limit", "x = " + nested("[", "1", "]", limit) + "\n", true, 0},
      {"arrays one past", "x = " + nested("[", "1", "]", limit + 1) + "\n", false, 85},
      {"empty arrays one past", "x = " + nested("[", "", "]", limit + 1) + "\n", false, 85},
      {"arrays far past", "x = " + nested("[", "1", "]", 3 * limit) + "\n", false, 0},
      {"inline tables at the limit", "x = " + nested("{a=", "1", "}", limit) + "\n", true, 0},
      {"inline tables one past", "x = " + nested("{a=", "1", "}", limit + 1) + "\n", false, 245},
      {"empty inline tables one past", "x = " + nested("{a=", "{}", "}", limit) + "\n", false, 245},
      {"a mix at the limit", "x = " + mixed(limit) + "\n", true, 0},
      {"a mix one past", "x = " + mixed(limit + 1) + "\n", false, 165},
      {"at the limit under a deep header and dotted key",
       "[a.b.c.d]\ne.f.g = " + nested("[", "1", "]", limit) + "\n", true, 0},
      {"at the limit beside an array of tables",
       "[[a]]\nx = " + nested("[", "1", "]", limit) + "\n[[a]]\n", true, 0},
      {"dotted keys inside do not count",
       "x = " + nested("{a=", "{b.c.d = 1}", "}", limit - 1) + "\n", true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_EQ(read.parsed, r.parsed) << read.problem;
    if (r.parsed) continue;
    EXPECT_EQ(read.problem,
              "Error while parsing value: arrays and inline tables nested more than 80 deep");
    // A row that begins with a header has its value on the second line.
    EXPECT_EQ(read.problemAt.line, r.text.starts_with("[") ? 2U : 1U);
    if (r.column != 0) {
      EXPECT_EQ(read.problemAt.column, r.column);
    }
  }
}

// Joins `parts` copies of `part`: dotted("a", ".", 3) gives a.a.a. The first copy is written
// before the loop, so the count should be at least 1.
std::string dotted(std::string_view part, std::string_view dot, std::size_t parts) {
  std::string out(part);
  for (std::size_t i = 1; i < parts; ++i) out += std::string(dot) + std::string(part);
  return out;
}

// Codex 0.177.3 loads a dotted key or header of 80 parts and refuses 81
// ("recursion limit"), whether bare or quoted, in a header, a key, an inline
// table or an array of tables; separate keys do not add up.
TEST(Toml, DottedKeysAsLongAsCodexReadsAndNoLonger) {
  constexpr std::size_t limit = 80;
  struct row {
    std::string name;
    std::string text;
    bool parsed;
    tomlPosition at;  // of the refusal: the part past the limit
  };
  const row rows[] = {
      {"header at the limit", "[" + dotted("a", ".", limit) + "]\nx = 1\n", true, {}},
      {"header one past", "[" + dotted("a", ".", limit + 1) + "]\nx = 1\n", false, {1, 162}},
      {"quoted parts with blanks, one past",
       "[" + dotted("\"a\"", " . ", limit + 1) + "]\n",
       false,
       {1, 482}},
      {"array of tables at the limit", "[[" + dotted("a", ".", limit) + "]]\n", true, {}},
      {"array of tables one past", "[[" + dotted("a", ".", limit + 1) + "]]\n", false, {1, 163}},
      {"dotted key at the limit", dotted("a", ".", limit) + " = 1\n", true, {}},
      {"dotted key one past, in a table",
       "[t]\n" + dotted("a", ".", limit + 1) + " = 1\n",
       false,
       {2, 161}},
      {"inside an inline table, at the limit",
       "x = {" + dotted("a", ".", limit) + " = 1}\n",
       true,
       {}},
      {"inside an inline table, one past",
       "x = {" + dotted("a", ".", limit + 1) + " = 1}\n",
       false,
       {1, 166}},
      {"a header and a dotted key under it do not add up",
       "[" + dotted("a", ".", 50) + "]\n" + dotted("b", ".", 31) + " = 1\n",
       true,
       {}},
      {"nor do inline tables in each other",
       "x = {" + dotted("a", ".", 40) + " = {" + dotted("b", ".", 41) + " = 1}}\n",
       true,
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_EQ(read.parsed, r.parsed) << read.problem;
    if (r.parsed) continue;
    // The same text is expected for headers as for keys, so a header that is too long is also
    // reported as a problem with a key.
    EXPECT_EQ(read.problem, "Error while parsing key: a dotted key of more than 80 parts");
    EXPECT_EQ(read.problemAt.line, r.at.line);
    EXPECT_EQ(read.problemAt.column, r.at.column);
  }
}

}  // namespace
}  // namespace keywright
