#include "config/rules/toml.h"

#include <gtest/gtest.h>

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
  constexpr std::string_view pair = "Error while parsing key-value pair: ";
  constexpr std::string_view header = "Error while parsing table header: ";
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
    ASSERT_FALSE(read.parsed);
    EXPECT_EQ(read.problem, std::string(pair) + std::string(r.problem));
    EXPECT_TRUE(isRedefinition(read.problem));
  }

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
  for (const row& r : unchanged) {
    SCOPED_TRACE(r.name);
    const tomlDocument read = readToml(r.text);
    ASSERT_FALSE(read.parsed);
    EXPECT_EQ(read.problem, r.problem);
  }
}

}  // namespace
}  // namespace keywright
