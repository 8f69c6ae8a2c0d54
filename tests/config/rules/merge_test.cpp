/*
 * Checks byte for byte how a provider selection and a provider table are merged into an existing
 * TOML text, and how they are taken out again. Small builders spell out the two blocks, and
 * composed or composedWith put them around the text a row expects to be carried over, so one
 * comparison covers the whole output. Many tests feed the result back into merge and demand the
 * same bytes, since a merge has to recognise and replace its own output. The strip tests look at
 * single steps alone. Later tests also check the line numbers that mergeConfig and removeKeywright
 * report, counted from 1 in the input.
 */
#include "config/rules/merge.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/rules/text.h"
#include "tests/config/rules/carried.h"
#include "tests/config/rules/strip.h"
#include "tests/config/rules/toml_values.h"

namespace keywright {
namespace {

// The URL and the key are spelled out again as literals in providerBlock and in several expected
// texts, so a change here has to be made there too.
constexpr std::string_view testURL = "https://newapi.example.com/v1";
constexpr std::string_view testKey = "sk-test";
// The bool matters, not just the presence of the key: stripRootKeys takes out a key mapped to true
// and leaves one mapped to false, as OnlyKeysMappedToTrueCount shows.
const std::map<std::string, bool> modelProviderOnly = {{"model_provider", true}};

// Each line followed by `newline`.
std::string lines(std::initializer_list<std::string_view> items, std::string_view newline = "\n") {
  // The last item gets its break as well, so two results can be joined with + and the second
  // starts on a line of its own. rootBlock and providerBlock rely on this.
  std::string out;
  for (std::string_view line : items) {
    out.append(line);
    out.append(newline);
  }
  return out;
}

// The text cut at every LF, without the LFs; a text ending in LF gives a last
// empty element.
std::vector<std::string> splitAtLF(std::string_view text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // For "a\nb\n" the first LF at 1 gives "a" and moves from to 2, the LF at 3 gives "b" and moves
  // from to 4, and the search from 4 finds nothing. A CR before an LF stays at the end of its
  // piece, which the CR LF test looks for.
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', from)) {
    out.emplace_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  // Runs for every input, so an empty text gives one empty element rather than none, and a last
  // line without a break is not lost.
  out.emplace_back(text.substr(from));
  return out;
}

// Fixes id, name, URL and key so that a row only has to vary the existing text. Tests that need
// another id, another key or the reported line numbers call buildUpdatedConfig or mergeConfig
// directly.
std::string merge(std::string_view existing) {
  return buildUpdatedConfig(existing, "newapi", "NewAPI", testURL, testKey);
}

// Four lines; the two adjacent literals in the middle join into a single comment line. The text is
// written out here instead of being taken from the constants of the code under test, so a changed
// wording there shows up as a failure.
std::string rootBlock(std::string_view newline) {
  return lines({"# >>> keywright:root >>>",
                "# Written by Keywright. This only selects the NewAPI provider; model choice stays "
                "in Codex.",
                "model_provider = \"newapi\"", "# <<< keywright:root <<<"},
               newline);
}

// Eight lines, with wire_api as the last key. Lines that a user's old table contributes go between
// wire_api and the end marker, and that is the spot composedWith and many rows insert at.
std::string providerBlock(std::string_view newline) {
  return lines(
      {"# >>> keywright:provider >>>",
       "# Written by Keywright. Re-running the tool safely replaces this managed block.",
       "[model_providers.newapi]", "name = \"NewAPI\"",
       "base_url = \"https://newapi.example.com/v1\"", "experimental_bearer_token = \"sk-test\"",
       "wire_api = \"responses\"", "# <<< keywright:provider <<<"},
      newline);
}

// The whole result for a given remaining text (already trimmed).
std::string composed(std::string_view remaining, std::string_view newline) {
  // With nothing carried over, the provider block follows the root block at once, with no blank
  // line between: 4 + 8 lines and the closing blank line make 13. With text, the first newline
  // ends its last line and the second makes the blank line before the provider block.
  if (remaining.empty()) return rootBlock(newline) + providerBlock(newline) + std::string(newline);
  return rootBlock(newline) + std::string(remaining) + std::string(newline) + std::string(newline) +
         providerBlock(newline) + std::string(newline);
}

// The whole result for a carried text and the old provider table's own lines.
std::string composedWith(std::string_view carried, std::string_view tuning,
                         std::string_view newline) {
  // The tuning lines go in right before the end marker, so they must bring their own final line
  // break; without it the marker would land on the end of the last tuning line. An empty tuning
  // leaves the block as it was.
  std::string provider = providerBlock(newline);
  const std::size_t endMarker = provider.rfind(providerEndMarker);
  provider.insert(endMarker, tuning);
  const std::string nl(newline);
  // Same layout rule as composed: the blank line before the provider block exists only when
  // something is carried over.
  if (carried.empty()) return rootBlock(newline) + provider + nl;
  return rootBlock(newline) + std::string(carried) + nl + nl + provider + nl;
}

// Keys that Keywright owns: every model_provider key (the merge removes root
// ones by line) and the four keys it writes in the provider's table; a table
// written by hand under the provider's header goes whole.
bool ownedByKeywright(std::string_view path, bool providerTableByHand) {
  // The final dot keeps a provider whose id merely begins alike from matching:
  // "model_providers.newapi2.name" does not start with this prefix.
  constexpr std::string_view table = "model_providers.newapi.";
  // A model_provider key inside any table, such as "profiles.work.model_provider", is left out of
  // the comparison as well. That such lines survive is checked by the exact texts in the rows, not
  // through this function.
  if (path == "model_provider" || path.ends_with(".model_provider")) return true;
  // The two table paths themselves carry no setting of the user's; what stands below them is
  // decided by the lines that follow.
  if (path == "model_providers" || path == "model_providers.newapi") return true;
  if (!path.starts_with(table)) return false;
  // For a table written by hand everything below the header's path is left out, sub-tables
  // included. With false, only the four written keys are, so that the user's other provider keys
  // and sub-tables do get compared.
  if (providerTableByHand) return true;
  // The rest of the path is compared whole, so "http_headers.name" is not taken for "name" and
  // still counts as the user's.
  const std::string_view key = path.substr(table.size());
  return key == "name" || key == "base_url" || key == "experimental_bearer_token" ||
         key == "wire_api";
}

// When both texts are TOML: every value outside what Keywright owns is the
// same before and after.
void expectSameUserValues(std::string_view before, std::string_view after,
                          bool providerTableByHand = true) {
  // Both texts are read as TOML values keyed by their full path. The comparison is therefore blind
  // to order, comments and line breaks, and a line that moved within the same table counts as
  // unchanged.
  const testkit::tomlValues old = testkit::readValues(before);
  const testkit::tomlValues now = testkit::readValues(after);
  // Returns without a finding when either text does not parse, so a test that needs the result to
  // be TOML has to expect that itself, as KeepsWhatOthersWroteInsideTheBlocks does.
  if (!old.parsed || !now.parsed) return;
  std::map<std::string, std::string> oldValues;
  std::map<std::string, std::string> newValues;
  // An empty table left where a model_provider line went says nothing.
  const auto counts = [&](const std::string& path, const std::string& value) {
    return value != "{}" && !ownedByKeywright(path, providerTableByHand);
  };
  for (const auto& [path, value] : old.values) {
    if (counts(path, value)) oldValues[path] = value;
  }
  for (const auto& [path, value] : now.values) {
    if (counts(path, value)) newValues[path] = value;
  }
  // Equality works in both directions: a lost user value and a value that turned up from nowhere
  // both fail. The input is printed with its escapes so that CR, LF and odd bytes can be seen.
  EXPECT_EQ(newValues, oldValues) << testing::PrintToString(std::string(before));
}

// Files already written contain these texts, and blocks are found by them. If a marker changed,
// the blocks in existing files would no longer be recognised, so the literals here must not simply
// be adjusted to follow the constants.
TEST(Merge, MarkersAreTheExactTexts) {
  EXPECT_EQ(rootStartMarker, "# >>> keywright:root >>>");
  EXPECT_EQ(rootEndMarker, "# <<< keywright:root <<<");
  EXPECT_EQ(providerStartMarker, "# >>> keywright:provider >>>");
  EXPECT_EQ(providerEndMarker, "# <<< keywright:provider <<<");
}

TEST(Merge, WorkedExampleLineForLine) {
  const std::string existing = lines({
      "# >>> keywright:root >>>",
      "model_provider = \"old\"",
      "# <<< keywright:root <<<",
      "color = \"blue\"",
      "model_provider = \"other\"",
      "",
      "[custom]",
      "model_provider = \"other\"",
      "# >>> keywright:provider >>>",
      "[model_providers.newapi]",
      "name = \"Old\"",
      "# <<< keywright:provider <<<",
  });
  const std::vector<std::string> expected = {
      "# >>> keywright:root >>>",
      "# Written by Keywright. This only selects the NewAPI provider; model choice stays in Codex.",
      "model_provider = \"newapi\"",
      "# <<< keywright:root <<<",
      "color = \"blue\"",
      "",
      "[custom]",
      "model_provider = \"other\"",
      "",
      "# >>> keywright:provider >>>",
      "# Written by Keywright. Re-running the tool safely replaces this managed block.",
      "[model_providers.newapi]",
      "name = \"NewAPI\"",
      "base_url = \"https://newapi.example.com/v1\"",
      "experimental_bearer_token = \"sk-test\"",
      "wire_api = \"responses\"",
      "# <<< keywright:provider <<<",
      "",
      "",  // after the LF that ends line 18
  };
  const std::string result = merge(existing);
  const std::vector<std::string> got = splitAtLF(result);
  // Must stop the test on a mismatch: the loop below indexes got by the positions of expected and
  // would read past its end if the result were shorter.
  ASSERT_EQ(got.size(), expected.size()) << result;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(got[i], expected[i]);
  }
  // The second run gets both blocks already in place and has to remove and write them again
  // without adding a blank line.
  EXPECT_EQ(merge(result), result);
}

TEST(Merge, EmptyInputGivesThirteenCRLFLines) {
  // Without any LF in the input the merge chooses CR LF, so even an empty file gets Windows line
  // breaks.
  const std::string result = merge("");
  const std::vector<std::string> got = splitAtLF(result);
  ASSERT_EQ(got.size(), 14u) << result;  // 13 lines and what follows the last LF
  // Stops before element 13, which is what follows the last LF and therefore has no CR.
  for (std::size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    ASSERT_TRUE(got[i].ends_with('\r'));
  }
  // Root block at 0 to 3, provider block at 4 to 11, the closing blank line at 12. The
  // neighbouring indexes 3 and 4 prove that no blank line stands between the blocks when nothing
  // is carried over.
  EXPECT_EQ(got[3], "# <<< keywright:root <<<\r");
  EXPECT_EQ(got[4], "# >>> keywright:provider >>>\r");
  EXPECT_EQ(got[11], "# <<< keywright:provider <<<\r");
  EXPECT_EQ(got[12], "\r");
  EXPECT_EQ(got[13], "");
  EXPECT_EQ(result, rootBlock("\r\n") + providerBlock("\r\n") + "\r\n");
}

TEST(Merge, ChoosesTheLineBreak) {
  struct row {
    std::string_view name;
    std::string_view existing;
    std::string_view newline;
  };
  // The rule behind the rows: LF is used only when the text has an LF and no CR LF anywhere;
  // everything else gives CR LF. A lone CR counts as neither. In the last row the only CR LF
  // breaks sit in a block that is removed, yet they still decide, so the choice has to be made on
  // the text as it came in, before stripping.
  const row rows[] = {
      {"empty", "", "\r\n"},
      {"one line without a break", "a = 1", "\r\n"},
      {"LF only", "a = 1\nb = 2\n", "\n"},
      {"single LF", "\n", "\n"},
      {"CR LF only", "a = 1\r\nb = 2\r\n", "\r\n"},
      {"mixed", "a = 1\nb = 2\r\n", "\r\n"},
      {"CR alone", "a = 1\rb = 2\r", "\r\n"},
      {"LF and a lone CR", "a = 1\rb = 2\n", "\n"},
      {"CR LF only inside a removed block",
       "x\n# >>> keywright:root >>>\r\ny\r\n# <<< keywright:root <<<\n", "\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string result = merge(r.existing);
    // Looking at the marker together with the characters right after it tells the two breaks
    // apart: a marker followed by "\r\n" does not match marker plus "\n". The end is checked with
    // two breaks, for the marker's own line and the closing blank one.
    EXPECT_TRUE(result.starts_with(std::string(rootStartMarker) + std::string(r.newline)));
    EXPECT_TRUE(result.ends_with(std::string(providerEndMarker) + std::string(r.newline) +
                                 std::string(r.newline)));
  }
}

TEST(Merge, ComposesBlocksAroundTheRemainingText) {
  struct row {
    std::string_view name;
    std::string_view existing;
    std::string expected;
  };
  // Each row passes through removal of paired blocks, of lone marker lines and of root
  // model_provider keys, then trimming. In the unmatched start row the provider marker has no end,
  // so only its line goes; model_provider = "x" then goes as a root key, the closed root block
  // goes whole, and a, b and c remain. In the byte-order mark row the first line is no marker but
  // a comment and stays, while the key and the now lone end marker go.
  const row rows[] = {
      {"only blocks and white space (LF)",
       "\n  \n# >>> keywright:root >>>\nmodel_provider = \"x\"\n# <<< keywright:root <<<\n\t\n"
       "# >>> keywright:provider >>>\n[model_providers.x]\n# <<< keywright:provider <<<\n\n",
       composed("", "\n")},
      {"duplicated blocks all go",
       "# >>> keywright:root >>>\nmodel_provider = \"a\"\n# <<< keywright:root <<<\nkeep = 1\n"
       "# >>> keywright:root >>>\nmodel_provider = \"b\"\n# <<< keywright:root <<<\n"
       "# >>> keywright:provider >>>\n[model_providers.c]\nname = \"c\"\n# <<< keywright:provider "
       "<<<\n"
       "# >>> keywright:provider >>>\n[model_providers.d]\nwire_api = \"d\"\n"
       "# <<< keywright:provider <<<\n",
       composed("keep = 1", "\n")},
      {"unmatched start: only its marker line goes, and a root key and a block of the other "
       "kind after it",
       "a = 1\n# >>> keywright:provider >>>\nmodel_provider = \"x\"\nb = 2\n"
       "# >>> keywright:root >>>\nmodel_provider = \"old\"\n# <<< keywright:root <<<\nc = 3\n",
       composed("a = 1\nb = 2\nc = 3", "\n")},
      {"unmatched end: only its marker line goes", "a = 1\n# <<< keywright:root <<<\nb = 2\n",
       composed("a = 1\nb = 2", "\n")},
      {"lone markers in every disguise go: indented, with trailing blanks or text, CR LF, last "
       "line",
       "a = 1\n\t # >>> keywright:root >>> \n# <<< keywright:provider <<< tail\r\n"
       "\u3000# >>> keywright:provider >>>\nb = 2\n# <<< keywright:root <<<",
       composed("a = 1\nb = 2", "\r\n")},
      {"old root block after a table header goes",
       "[t]\nx = 1\n# >>> keywright:root >>>\nmodel_provider = \"old\"\n# <<< keywright:root <<<\n"
       "y = 2\n",
       composed("[t]\nx = 1\ny = 2", "\n")},
      {"block for another provider goes",
       "a = 1\n# >>> keywright:provider >>>\n[model_providers.other]\nname = \"Other\"\n"
       "# <<< keywright:provider <<<\n",
       composed("a = 1", "\n")},
      {"CR LF file keeps its breaks",
       "# >>> keywright:root >>>\r\nmodel_provider = \"old\"\r\n# <<< keywright:root <<<\r\n"
       "a = 1\r\nmodel_provider = \"x\"\r\nb = 2\r\n",
       composed("a = 1\r\nb = 2", "\r\n")},
      {"mixed file: carried lines keep their own breaks", "a = 1\nb = 2\r\nc = 3\n",
       composed("a = 1\nb = 2\r\nc = 3", "\r\n")},
      {"last line without a line break", "a = 1\nb = 2", composed("a = 1\nb = 2", "\n")},
      {"a single line has no LF, so CR LF", "a = 1", composed("a = 1", "\r\n")},
      {"blank lines and outer white space trimmed, inner kept", "\n\n   a = 1\n\n  b = 2   \n\n\n",
       composed("a = 1\n\n  b = 2", "\n")},
      {"ideographic spaces around the text are trimmed", "\u3000a = 1\u3000\n",
       composed("a = 1", "\n")},
      {"ill-formed bytes carried untouched", "a = \"\xff\xfe\"\n\xc0\xaf = 1\n",
       composed("a = \"\xff\xfe\"\n\xc0\xaf = 1", "\n")},
      {"a leading byte-order mark hides the marker (the caller removes it)",
       "\xEF\xBB\xBF# >>> keywright:root >>>\nmodel_provider = \"old\"\n# <<< keywright:root <<<\n",
       composed("\xEF\xBB\xBF# >>> keywright:root >>>", "\n")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Trimming takes the last line break of the carried text, and the chosen break is written in
    // its place. So "a = 1\nb = 2\r\nc = 3\n" keeps its inner breaks but has c = 3 followed by CR
    // LF.
    EXPECT_EQ(merge(r.existing), r.expected);
  }
}

TEST(Merge, ValuesAreWrittenInQuotedForm) {
  struct row {
    std::string_view name;
    std::string_view apiKey;
    std::string_view keyLine;
  };
  // The raw strings show the bytes as they stand in the file, backslashes included. Quotes,
  // backslashes, tabs, ill-formed bytes and U+2028 come out as escapes; printable characters
  // outside ASCII are written as they are.
  const row rows[] = {
      {"quote", "sk-a\"b", R"(experimental_bearer_token = "sk-a\"b")"},
      {"backslash", "sk-a\\b", R"(experimental_bearer_token = "sk-a\\b")"},
      {"tab", "sk-a\tb", R"(experimental_bearer_token = "sk-a\tb")"},
      {"non-ASCII printable", "sk-密钥é", "experimental_bearer_token = \"sk-密钥é\""},
      {"ill-formed bytes escaped", "sk-\xff\xc0", R"(experimental_bearer_token = "sk-\xff\xc0")"},
      {"line separator escaped", "sk-\u2028", R"(experimental_bearer_token = "sk-\u2028")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The display name contains quotes in every row, so the escaping of the name is checked beside
    // that of the key.
    const std::string result = buildUpdatedConfig("", "newapi", "Name \"Q\"", testURL, r.apiKey);
    // Searching with a line break on both sides demands the whole line, so nothing may stand
    // before the key or after its value. The breaks are CR LF because the existing text is empty.
    EXPECT_NE(result.find("\r\n" + std::string(r.keyLine) + "\r\n"), std::string::npos) << result;
    EXPECT_NE(result.find("\r\nname = \"Name \\\"Q\\\"\"\r\n"), std::string::npos);
  }
  // The same id appears in two forms: quoted as the value of model_provider, and bare inside the
  // header, where TOML allows letters, digits, hyphens and underscores without quotes.
  const std::string custom = buildUpdatedConfig("", "my-gw_2", "NewAPI", testURL, testKey);
  EXPECT_NE(custom.find("\r\nmodel_provider = \"my-gw_2\"\r\n"), std::string::npos);
  EXPECT_NE(custom.find("\r\n[model_providers.my-gw_2]\r\n"), std::string::npos);
}

TEST(Merge, IsAFixedPointOnItsOwnResult) {
  // Inputs where a second run could drift: outer blank lines, mixed breaks, headers with comments,
  // hand-written provider tables and bytes that are not UTF-8. For "\n\n  x = 1  \n\n" the first
  // run trims to "x = 1" and adds a break and a blank line; the second must trim exactly those
  // again, or the file would grow with each run.
  const std::string_view inputs[] = {
      "",
      "a = 1",
      "a = 1\r\nb = 2\r\n",
      "a = 1\nb = 2\r\nc = 3\n",
      "\n\n  x = 1  \n\n",
      "model_provider = \"a\"\n[t]\nmodel_provider = \"b\"\n",
      "[t] # c\nmodel_provider = \"b\"\n[u]\n",
      "a = 1\n[model_providers.newapi]\nname = \"Mine\"\n[other] # note\nmodel_provider = \"z\"\n",
      "[model_providers.newapi] # mine\nmodel_provider = \"z\"\nbase_url = \"x\"\n",
      "\xff\xfe junk \xc0\n\u3000 model_provider = 1\n",
      "# >>> keywright:root >>>\nmodel_provider = \"old\"\n# <<< keywright:root <<<\nk = 1\n",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(input);
    const std::string once = merge(input);
    // Only stability is checked here; what the first result contains is left to the other tests.
    EXPECT_EQ(merge(once), once);
  }
}

// A start marker left without its end by a hand edit must not pair, on the
// next run, with the end marker of the block the first run appended: the
// user's tables between them would be dropped. Each row is applied twice; the
// second run must change nothing, and every user line must still be there.
TEST(Merge, LoneMarkersNeverSwallowUserLinesOnTheNextRun) {
  struct row {
    std::string_view name;
    std::string_view existing;
    std::string_view carried;  // what must stand between the blocks after both runs
  };
  // In the first row the lone start marker stands above [profiles.work], and the first run appends
  // a block that ends with a matching end marker. If the lone marker were carried over, the second
  // run would see one long block from it to that end marker. The first run therefore has to drop
  // lone marker lines. In the second row the root marker has no end of its own and must not pair
  // with the provider's.
  const row rows[] = {
      {"provider start marker left by a hand edit",
       "model = \"gpt-5\"\n# >>> keywright:provider >>>\n[profiles.work]\nmodel = \"o3\"\n"
       "[mcp_servers.docs]\ncommand = \"docs\"\n",
       "model = \"gpt-5\"\n[profiles.work]\nmodel = \"o3\"\n[mcp_servers.docs]\ncommand = "
       "\"docs\""},
      {"root start marker before a closed provider block",
       "# >>> keywright:root >>>\na = 1\n# >>> keywright:provider >>>\n[model_providers.newapi]\n"
       "# <<< keywright:provider <<<\n[t]\nb = 2\n",
       "a = 1\n[t]\nb = 2"},
      {"start marker on the last line, without a break", "[t]\nb = 2\n# >>> keywright:provider >>>",
       "[t]\nb = 2"},
      {"start marker with trailing blanks at the end", "[t]\nb = 2\n# >>> keywright:root >>>  \t",
       "[t]\nb = 2"},
      {"start marker behind an ideographic space on the first line",
       "\u3000# >>> keywright:provider >>>\n[t]\nb = 2\n", "[t]\nb = 2"},
      {"end marker left over before the user's tables",
       "# <<< keywright:provider <<<\n[t]\nb = 2\n", "[t]\nb = 2"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string once = merge(r.existing);
    EXPECT_EQ(merge(once), once);
    // A shortened form of the line break rule: none of the rows contains CR LF, so the presence of
    // an LF alone decides.
    const std::string_view newline =
        r.existing.find('\n') != std::string_view::npos ? "\n" : "\r\n";
    EXPECT_EQ(once, composed(r.carried, newline));
  }
}

// The merge works in one buffer in place; it must equal its steps applied one
// after the other through the public functions, and reproduce its own result. Checked on every
// sequence of up to four lines drawn from fragments that sit on the edges of the rules.
// Every sequence of up to four fragments: the result is the root block, what
// the merge carries over, and the provider block with the old table's own
// lines; and applying again changes nothing.
TEST(Merge, ComposesWhatItCarriesAndIsAFixedPointOnLineSequences) {
  // Fragments without a final LF run into whatever is picked next, which produces lines such as a
  // value followed by a header on one line. Others differ from a plain marker by indentation, a
  // trailing blank, trailing text or CR LF.
  const std::string_view fragments[] = {
      "# >>> keywright:root >>>\n",
      "# <<< keywright:root <<<\n",
      "  # >>> keywright:provider >>>\r\n",
      "# <<< keywright:provider <<< tail\n",
      "# >>> keywright:provider >>> \n",
      "\t# <<< keywright:provider <<<",
      "model_provider = \"x\"\n",
      "[model_providers.newapi] # mine\n",
      "[t] # c\n",
      "[u]\r\n",
      "a = 1\r",
      "\n",
      " \xff\n",
      "b = \"\u3000\"",
  };
  const std::size_t count = std::size(fragments);
  std::vector<std::size_t> picks;
  std::size_t checked = 0;
  // With 14 fragments the lengths 0 to 4 give 1 + 14 + 196 + 2744 + 38416 = 41371 sequences. One
  // more length would multiply the work by about 14.
  for (std::size_t length = 0; length <= 4; ++length) {
    // For length 0 the list is empty, so the loop runs once on an empty text and then ends.
    picks.assign(length, 0);
    while (true) {
      std::string existing;
      for (std::size_t pick : picks) existing += fragments[pick];
      // Restates the rule of ChoosesTheLineBreak so that the expected text does not depend on the
      // merge for its line break.
      const std::string_view newline =
          existing.find('\n') != std::string::npos && existing.find("\r\n") == std::string::npos
              ? "\n"
              : "\r\n";
      const std::string once = merge(existing);
      // carriedOf gives the text that belongs between the blocks and the old table's own lines for
      // this input; composedWith then builds the complete expected result from the two.
      const carriedText carried =
          carriedOf(existing, mergeConfig(existing, "newapi", "NewAPI", testURL, testKey));
      // An ASSERT, so the first failing sequence ends the test. With tens of thousands of
      // sequences an EXPECT could bury the shortest failing input, which comes first because
      // lengths ascend.
      ASSERT_EQ(once, composedWith(carried.text, carried.tuning, newline))
          << testing::PrintToString(existing);
      ASSERT_EQ(merge(once), once) << testing::PrintToString(existing);
      ++checked;
      // Counts up like an odometer with the lowest digit first: at length 2, picks {13, 0} roll
      // over to {0, 1}. When {13, 13} rolls over, i reaches length and all sequences of that
      // length are done.
      std::size_t i = 0;
      while (i < length && ++picks[i] == count) picks[i++] = 0;
      if (i == length) break;
    }
  }
  // Guards the enumeration itself: 41371 sequences exceed 14 to the fourth, 38416, so a loop that
  // stopped early would not pass unnoticed.
  EXPECT_GT(checked, count * count * count * count);
}

// A block as Keywright writes it with `inserted` put after its line `after`,
// the way Codex's editor adds to a file.
std::string withLinesAfter(const std::string& block, std::string_view after,
                           std::string_view inserted) {
  // Finds the first occurrence of `after`, which may be any part of a line, and inserts behind the
  // LF that ends this line. `after` must occur in the block and its line must end in LF. The
  // inserted text needs its own final break, or it runs into the next line.
  std::string out = block;
  const std::size_t line = out.find(after);
  const std::size_t next = out.find('\n', line) + 1;
  out.insert(next, inserted);
  return out;
}

// Expects LF breaks only; a CR LF already in the text would become CR CR LF.
std::string withCRLF(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Merge, KeepsWhatOthersWroteInsideTheBlocks) {
  const std::string root = rootBlock("\n");
  const std::string provider = providerBlock("\n");
  // The existing block carries another key than the one passed to merge. An expected result with
  // "sk-test" thus proves that the key line was written anew and not carried over from the old
  // block.
  const std::string oldProvider = [&] {
    std::string p = provider;
    const std::string key = "experimental_bearer_token = \"sk-test\"";
    p.replace(p.find(key), key.size(), "experimental_bearer_token = \"sk-old\"");
    return p;
  }();
  const std::string_view modelLines = "model = \"gpt-5.1\"\nmodel_reasoning_effort = \"high\"\n";
  const std::string_view tuningLines = "request_max_retries = 4\nstream_idle_timeout_ms = 300000\n";
  // Begins with a blank line. Where this text comes first between the blocks, trimming removes
  // that line, hence the substr(1) in one row; where model keys come before it, the blank line is
  // an inner one and stays.
  const std::string_view mcpTables =
      "\n[mcp_servers.mysrv]\ncommand = \"echo\"\nargs = [\"hi\"]\n\n[mcp_servers.other.env]\n"
      "A = \"1\"\n";
  // Values that span lines and contain text shaped like headers, arrays alone on a line and even a
  // name key. Read line by line, [mcp_servers.fake] would end the provider table and name = "x"
  // would be dropped as a written key; read as statements, all of it moves as one piece.
  const std::string_view longValues =
      "env_http_headers = { X = \"Y\" }\nlist = [\n  [\"a\", \"b\"],\n  \"[x]\",\n]\n"
      "note = \"\"\"\n[mcp_servers.fake]\nname = \"x\"\n\"\"\"\nlit = '''\n[t]\n'''\n";
  // Both insertions go behind the wire_api line, so the one made last ends up first. The tables
  // are inserted before the tuning keys, because keys that followed the tables in the text would
  // belong to the last table instead of the provider.
  const std::string codexEverywhere =
      withLinesAfter(root, "model_provider", modelLines) +
      withLinesAfter(withLinesAfter(oldProvider, "wire_api", mcpTables), "wire_api", tuningLines);
  // Three destinations for what was inside the old blocks: root keys right behind the new root
  // block, tables after them, and provider keys inside the new provider block.
  const std::string codexEverywhereResult =
      root + std::string(modelLines) + std::string(mcpTables) + "\n" +
      withLinesAfter(provider, "wire_api", tuningLines) + "\n";
  struct row {
    std::string_view name;
    std::string existing;
    std::string expected;  // the whole result; empty: only meaning and a second run checked
  };
  // The position inside a block decides where a line goes. Keys directly under the provider header
  // stay with that table, anything from another header on moves out in front of the new block, and
  // lines ahead of the provider header stay where the block was. For two blocks with
  // request_max_retries = 1, extra = 1 and then request_max_retries = 2, only the later duplicate
  // survives, giving extra = 1 and request_max_retries = 2.
  const row rows[] = {
      {"a model chosen in Codex: root keys inside the root block follow it",
       withLinesAfter(root, "model_provider", modelLines) + oldProvider + "\n",
       root + std::string(modelLines) + "\n" + provider + "\n"},
      {"root keys after the user's own root keys stay in order",
       withLinesAfter(root, "model_provider", modelLines) + "notify = [\"x\"]\n\n[tui]\nx = 1\n\n" +
           oldProvider + "\n",
       root + std::string(modelLines) + "notify = [\"x\"]\n\n[tui]\nx = 1\n\n" + provider + "\n"},
      {"keys Codex set in the provider table stay in it, after Keywright's",
       root + withLinesAfter(oldProvider, "wire_api", tuningLines) + "\n",
       root + withLinesAfter(provider, "wire_api", tuningLines) + "\n"},
      {"tables added after the provider table stay tables, before the new block",
       root + withLinesAfter(oldProvider, "wire_api", mcpTables) + "\n",
       root + std::string(mcpTables.substr(1)) + "\n" + provider + "\n"},
      {"the provider's own sub-tables stay tables",
       root +
           withLinesAfter(oldProvider, "wire_api",
                          "\n[model_providers.newapi.http_headers]\nX-Team = \"alpha\"\n") +
           "\n",
       root + "[model_providers.newapi.http_headers]\nX-Team = \"alpha\"\n\n" + provider + "\n"},
      {"root keys, provider keys and tables together", codexEverywhere, codexEverywhereResult},
      {"CR LF file", withCRLF(codexEverywhere), withCRLF(codexEverywhereResult)},
      {"comments go where their lines go",
       withLinesAfter(root, "model_provider", "# picked in Codex\nmodel = \"o3\" # fast\n") +
           withLinesAfter(oldProvider, "wire_api",
                          "# for the office network\nrequest_max_retries = 9\n\n# docs server\n"
                          "[mcp_servers.docs]\ncommand = \"docs\"\n# the end\n") +
           "\n",
       root + "# picked in Codex\nmodel = \"o3\" # fast\n\n# docs server\n[mcp_servers.docs]\n" +
           "command = \"docs\"\n# the end\n\n" +
           withLinesAfter(provider, "wire_api",
                          "# for the office network\nrequest_max_retries = 9\n") +
           "\n"},
      {"values over several lines move whole",
       root + withLinesAfter(oldProvider, "wire_api", longValues) + "\n",
       root + withLinesAfter(provider, "wire_api", longValues) + "\n"},
      {"Keywright's own keys go whatever their values",
       root + "# >>> keywright:provider >>>\n[model_providers.newapi]\nname = \"Mine\"\n"
              "base_url = \"https://x.example.com/v1\" # old gateway\nwire_api = \"chat\"\n"
              "experimental_bearer_token = \"sk-o\"\n\"name\" = \"Quoted\"\n# <<< "
              "keywright:provider <<<\n",
       root + provider + "\n"},
      {"lines before the provider header stay where the block was",
       root + "[tui]\nx = 1\n" +
           withLinesAfter(oldProvider, "# Written by Keywright. Re-running",
                          "# a note of mine\ny = 2\n"),
       root + "[tui]\nx = 1\n# a note of mine\ny = 2\n\n" + provider + "\n"},
      {"a table inside the root block stays a table over the lines after it",
       withLinesAfter(root, "model_provider", "[tui]\nnotifications = true\n") + "x = 1\n\n" +
           oldProvider + "\n",
       root + "[tui]\nnotifications = true\nx = 1\n\n" + provider + "\n"},
      {"a copy of the block with the same key: the later one stays, once",
       root + withLinesAfter(oldProvider, "wire_api", "request_max_retries = 1\nextra = 1\n") +
           withLinesAfter(oldProvider, "wire_api", "request_max_retries = 2\n"),
       root + withLinesAfter(provider, "wire_api", "extra = 1\nrequest_max_retries = 2\n") + "\n"},
      {"a marker line among the table's comments goes, the comments stay",
       root +
           withLinesAfter(oldProvider, "wire_api",
                          "# note\n# >>> keywright:provider >>>\n# more\n") +
           "\n",
       root + withLinesAfter(provider, "wire_api", "# note\n# more\n") + "\n"},
      {"a marker line inside a long value of the table is the value's, and stays",
       root +
           withLinesAfter(oldProvider, "wire_api",
                          "x = [\n  1,\n# >>> keywright:provider >>>\n  2,\n]\n") +
           "\n",
       root +
           withLinesAfter(provider, "wire_api",
                          "x = [\n  1,\n# >>> keywright:provider >>>\n  2,\n]\n") +
           "\n"},

      {"a line that is no key never runs on over the lines after it",
       root +
           withLinesAfter(oldProvider, "wire_api",
                          "mo[el = 1\n# >>> keywright:provider >>>\nretries = 2\n") +
           "\n",
       root + withLinesAfter(provider, "wire_api", "mo[el = 1\nretries = 2\n") + "\n"},
      {"blank lines at the ends of the table's own lines go, inner ones stay",
       root + withLinesAfter(oldProvider, "wire_api", "\n\na = 1\n\nb = 2\n\n\n") + "\n",
       root + withLinesAfter(provider, "wire_api", "a = 1\n\nb = 2\n") + "\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string result = merge(r.existing);
    EXPECT_EQ(result, r.expected);
    // Needed beside the exact text: keys moved into the new provider block must be found there
    // again and stay in the same order.
    EXPECT_EQ(merge(result), result);
    // Duplicated blocks, and a line that is no key, are not TOML before the
    // merge; every file that is stays TOML, with the same meaning.
    if (testkit::readValues(r.existing).parsed) {
      EXPECT_TRUE(testkit::readValues(result).parsed) << result;
    }
    // Passes false because these provider tables come from the blocks: only the four written keys
    // may change, and tuning keys and sub-tables have to keep their values.
    expectSameUserValues(r.existing, result, false);
  }
}

TEST(StripManagedBlock, RemovesWholeBlocksByLine) {
  struct row {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // The first start marker pairs with the first end marker after it, and both must stand at a line
  // start apart from indentation. The start marker has to be alone on its line, while the end
  // marker may have text behind it, which is kept. So with start, start, x, end, y, end the
  // removal reaches to the first end, and "y" and the second end marker remain.
  const row rows[] = {
      {"no block", "a\nb\n", "a\nb\n"},
      {"one block", "a\n# >>> keywright:root >>>\nx\n# <<< keywright:root <<<\nb\n", "a\nb\n"},
      {"end right after start", "# >>> keywright:root >>>\n# <<< keywright:root <<<\nb", "b"},
      {"two blocks",
       "# >>> keywright:root >>>\n# <<< keywright:root <<<\nm\n"
       "# >>> keywright:root >>>\nx\n# <<< keywright:root <<<\n",
       "m\n"},
      {"indented markers go with their indentation",
       "a\n \t # >>> keywright:root >>>\nx\n\t# <<< keywright:root <<<\nb\n", "a\nb\n"},
      {"start marker with a trailing blank is not recognised",
       "# >>> keywright:root >>> \nx\n# <<< keywright:root <<<\n",
       "# >>> keywright:root >>> \nx\n# <<< keywright:root <<<\n"},
      {"start marker with trailing text is not recognised",
       "# >>> keywright:root >>> x\n# <<< keywright:root <<<\n",
       "# >>> keywright:root >>> x\n# <<< keywright:root <<<\n"},
      {"start marker after other text on its line is not recognised",
       "k # >>> keywright:root >>>\n# <<< keywright:root <<<\n",
       "k # >>> keywright:root >>>\n# <<< keywright:root <<<\n"},
      {"start line ended by CR alone is not recognised",
       "# >>> keywright:root >>>\rx\n# <<< keywright:root <<<\n",
       "# >>> keywright:root >>>\rx\n# <<< keywright:root <<<\n"},
      {"start marker on the last line without a break", "a\n# >>> keywright:root >>>",
       "a\n# >>> keywright:root >>>"},
      {"end marker with trailing text keeps that text",
       "a\n# >>> keywright:root >>>\nx\n# <<< keywright:root <<< tail\nb\n", "a\n tail\nb\n"},
      {"end marker followed by CR alone takes the CR",
       "# >>> keywright:root >>>\nx\n# <<< keywright:root <<<\rz\n", "z\n"},
      {"end marker without a final break", "a\n# >>> keywright:root >>>\n# <<< keywright:root <<<",
       "a\n"},
      {"end marker after a lone CR is not at a line start",
       "# >>> keywright:root >>>\nx\r# <<< keywright:root <<<\n",
       "# >>> keywright:root >>>\nx\r# <<< keywright:root <<<\n"},
      {"end marker on the start line does not count",
       "# >>> keywright:root >>># <<< keywright:root <<<\n",
       "# >>> keywright:root >>># <<< keywright:root <<<\n"},
      {"a second start inside a block belongs to it",
       "# >>> keywright:root >>>\n# >>> keywright:root >>>\nx\n# <<< keywright:root <<<\n"
       "y\n# <<< keywright:root <<<\n",
       "y\n# <<< keywright:root <<<\n"},
      {"unmatched start keeps everything", "a\n# >>> keywright:root >>>\nb\n",
       "a\n# >>> keywright:root >>>\nb\n"},
      {"unmatched start after a complete block",
       "# >>> keywright:root >>>\n# <<< keywright:root <<<\nk\n# >>> keywright:root >>>\nz\n",
       "k\n# >>> keywright:root >>>\nz\n"},
      {"unmatched end stays", "a\n# <<< keywright:root <<<\nb\n",
       "a\n# <<< keywright:root <<<\nb\n"},
      {"CR LF block", "a\r\n# >>> keywright:root >>>\r\nx\r\n# <<< keywright:root <<<\r\nb\r\n",
       "a\r\nb\r\n"},
      {"markers of the other kind do not count",
       "# >>> keywright:provider >>>\nx\n# <<< keywright:root <<<\n",
       "# >>> keywright:provider >>>\nx\n# <<< keywright:root <<<\n"},
      {"marker case matters", "# >>> Keywright:root >>>\n# <<< keywright:root <<<\n",
       "# >>> Keywright:root >>>\n# <<< keywright:root <<<\n"},
      // After a block that ends mid-line, line starts are still those of the
      // original text: the start marker behind the end marker is not at one.
      {"start marker right after an end marker on the same line",
       "# >>> keywright:root >>>\n# <<< keywright:root <<< # >>> keywright:root >>>\nx\n"
       "# <<< keywright:root <<<\n",
       " # >>> keywright:root >>>\nx\n# <<< keywright:root <<<\n"},
      {"ill-formed bytes inside and around",
       "\xff\n# >>> keywright:root >>>\n\xc0\n"
       "# <<< keywright:root <<<\n\xfe",
       "\xff\n\xfe"},
  };
  for (const row& r : rows) {
    // This step leaves unpaired markers in place. Dropping lone marker lines is something merge
    // does in addition, so expectations here differ from those of the merge tests on similar
    // input, as they do for text behind an end marker.
    SCOPED_TRACE(r.name);
    EXPECT_EQ(stripManagedBlock(r.in, blockKind::root), r.out);
  }
}

// Looking for an end marker that does not exist means reading to the end of the text. Here 100000
// lines of 25 bytes make 2.5 million bytes, so repeating that search for each start marker would
// make the time grow with the square of the input.
TEST(StripManagedBlock, ManyStartMarkersWithoutEndStayUnchanged) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "# >>> keywright:root >>>\n";
  EXPECT_EQ(stripManagedBlock(text, blockKind::root), text);
}

TEST(StripRootKeys, RemovesRootLevelModelProviderLines) {
  struct row {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // A line goes only if its key is exactly the wanted one, bare or in plain quotes, followed by
  // optional blanks and an equals sign, before the first table header. An escaped spelling is not
  // decoded and so does not match. In "a = [\n  [1, 2]\n]\nmodel_provider = 1\n" the second line
  // is still inside the open array, so it does not end the root, and the last line is removed.
  const row rows[] = {
      {"plain", "a = 1\nmodel_provider = \"x\"\nb = 2\n", "a = 1\nb = 2\n"},
      {"no spaces", "model_provider=\"x\"\n", ""},
      {"wide spacing", "model_provider    =    \"x\"\n", ""},
      {"indented with spaces and tabs", "  \tmodel_provider = 1\nk = 2\n", "k = 2\n"},
      {"indented with an ideographic space", "\u3000model_provider = 1\n", ""},
      {"form feed before the equals sign", "model_provider\f= 1\n", ""},
      {"nothing after the equals sign", "model_provider =\n", ""},
      {"several lines", "model_provider = 1\nx = 1\nmodel_provider = 2\n", "x = 1\n"},
      {"CR LF line", "model_provider = 1\r\nx = 1\r\n", "x = 1\r\n"},
      {"last line without a break", "x = 1\nmodel_provider = 1", "x = 1\n"},
      {"dotted key ending in it", "a.model_provider = 1\n", "a.model_provider = 1\n"},
      {"dotted key beginning with it", "model_provider.x = 1\n", "model_provider.x = 1\n"},
      {"basic-string key", "\"model_provider\" = 1\n", ""},
      {"literal-string key", "'model_provider'='x'\nk = 1\n", "k = 1\n"},
      {"quoted key, indented and spaced", "\t \"model_provider\"   = 1\n", ""},
      {"quoted key with an escape stays", "\"model\\u005fprovider\" = 1\n",
       "\"model\\u005fprovider\" = 1\n"},
      {"quoted dotted key stays", "\"model_provider\".x = 1\n", "\"model_provider\".x = 1\n"},
      {"quoted other key stays", "\"model\" = 1\n", "\"model\" = 1\n"},
      {"unclosed quote stays", "\"model_provider = 1\n", "\"model_provider = 1\n"},
      {"longer key", "model_providers = 1\n", "model_providers = 1\n"},
      {"other case", "Model_Provider = 1\n", "Model_Provider = 1\n"},
      {"commented out", "# model_provider = 1\n", "# model_provider = 1\n"},
      {"vertical tab before the equals sign", "model_provider\v= 1\n", "model_provider\v= 1\n"},
      {"no equals sign", "model_provider\n", "model_provider\n"},
      {"colon instead of an equals sign", "model_provider: 1\n", "model_provider: 1\n"},
      {"another key before the equals sign", "model_provider x = 1\n", "model_provider x = 1\n"},
      {"after a table header", "[t]\nmodel_provider = 1\n", "[t]\nmodel_provider = 1\n"},
      {"after an indented header", "  [t]  \nmodel_provider = 1\n",
       "  [t]  \nmodel_provider = 1\n"},
      {"a header with a comment is a header",
       "[t] # note\nmodel_provider = 1\n[u]\nmodel_provider = 2\n",
       "[t] # note\nmodel_provider = 1\n[u]\nmodel_provider = 2\n"},
      {"array-of-tables header", "[[t]]\nmodel_provider = 1\n", "[[t]]\nmodel_provider = 1\n"},
      {"an inner array alone on a line is part of the value, no header",
       "a = [\n  [1, 2]\n]\nmodel_provider = 1\n", "a = [\n  [1, 2]\n]\n"},
      {"a multi-line value goes whole", "model_provider = [\n  1,\n]\nk = 1\n", "k = 1\n"},
      {"a key-like line inside a multi-line string stays", "s = '''\nmodel_provider = 1\n'''\n",
       "s = '''\nmodel_provider = 1\n'''\n"},
      {"empty brackets", "[]\nmodel_provider = 1\n", "[]\nmodel_provider = 1\n"},
      {"a broken header is still a header", "[\nmodel_provider = 1\n", "[\nmodel_provider = 1\n"},
      {"lone CR does not cut", "a = 1\rmodel_provider = 2\n", "a = 1\rmodel_provider = 2\n"},
      {"ill-formed byte in front stops the trim", "\xff model_provider = 1\n",
       "\xff model_provider = 1\n"},
      {"ill-formed byte in the value", "model_provider = \"\xff\"\nk = \"\xfe\"\n",
       "k = \"\xfe\"\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The expected texts also show that removal takes the line break along with the line, CR LF
    // included, and leaves neighbouring lines byte for byte as they were.
    EXPECT_EQ(stripRootKeys(r.in, modelProviderOnly), r.out);
  }
}

TEST(StripRootKeys, OnlyKeysMappedToTrueCount) {
  const std::string_view text = "model_provider = 1\nmodel = 2\nother = 3\n";
  // A key mapped to false is treated like one that is not in the map at all, so this call and the
  // one with an empty map both return the text unchanged.
  EXPECT_EQ(stripRootKeys(text, {{"model_provider", false}}), text);
  EXPECT_EQ(stripRootKeys(text, {}), text);
  // The wanted keys come from the map alone: with model and other selected, model_provider is an
  // ordinary key and stays. It also shows that model does not match model_provider as a prefix.
  EXPECT_EQ(stripRootKeys(text, {{"model", true}, {"other", true}}), "model_provider = 1\n");
  EXPECT_EQ(stripRootKeys(text, {{"model", true}, {"other", false}}),
            "model_provider = 1\nother = 3\n");
}

TEST(Merge, HandWrittenProviderTableIsReplacedByTheBlock) {
  // The table has no markers, yet its header is the provider's, so its name and base_url go. The
  // http_headers sub-table has a header of its own and is carried over as a table.
  const std::string_view existing =
      "model = \"gpt-5\"\n[model_providers.newapi]\nname = \"Mine\"\nbase_url = \"http://old\"\n"
      "\n[model_providers.newapi.http_headers]\nX-Team = \"a\"\n[profiles.fast]\nmodel = \"m\"\n";
  const std::string result = merge(existing);
  // The blank line in front of the sub-table is the user's: it stood between the removed table and
  // the sub-table and is now an inner line of the carried text.
  EXPECT_EQ(result, composed("model = \"gpt-5\"\n\n[model_providers.newapi.http_headers]\n"
                             "X-Team = \"a\"\n[profiles.fast]\nmodel = \"m\"",
                             "\n"));
  // Exactly one header of the provider remains: the block's.
  EXPECT_EQ(result.find("[model_providers.newapi]"), result.rfind("[model_providers.newapi]"));
  // On the second run the provider's sub-table stands ahead of the block; it must neither be taken
  // for the table itself nor be moved again.
  EXPECT_EQ(merge(result), result);
}

}  // namespace
}  // namespace keywright

namespace keywright {
namespace {

// Keywright's lines are known by what they are, markers or not: Codex's
// editors remove markers (the import re-writes the whole file without a
// comment; deleting a key deletes the comment lines above it).
TEST(Merge, KnowsItsOwnLinesWithoutTheMarkers) {
  const std::string root = rootBlock("\n");
  const std::string provider = providerBlock("\n");
  // The expected provider block for the rows whose old table had a retry setting, whether that
  // table was marked, half marked or without markers.
  const std::string withRetries = withLinesAfter(provider, "wire_api", "request_max_retries = 7\n");
  struct row {
    std::string_view name;
    std::string existing;
    std::string expected;
  };
  // The import row shows where text is cut: the root key goes, and the provider table goes from
  // its header to its last key. The blank lines before and after the table both stay, hence the
  // two blank lines ahead of [shell_environment_policy]. Comments divide in a similar way: "#
  // mine" right under the provider header moves with the table, while "# work", after a blank line
  // and directly above [profiles.work], stays with that header.
  const row rows[] = {
      {"after an import: no markers, no comments, keys sorted; the table keeps its other keys",
       "model = \"o3\"\nmodel_provider = \"newapi\"\n\n[model_providers.newapi]\n"
       "base_url = \"https://old.example.com/v1\"\nexperimental_bearer_token = \"sk-old\"\n"
       "name = \"NewAPI\"\nrequest_max_retries = 7\nwire_api = \"responses\"\n\n"
       "[shell_environment_policy]\ninherit = \"all\"\n",
       root + "model = \"o3\"\n\n\n[shell_environment_policy]\ninherit = \"all\"\n\n" +
           withRetries + "\n"},
      {"the root end marker deleted with a key below it: no stray comment line",
       "# >>> keywright:root >>>\n# Written by Keywright. This only selects the NewAPI provider; "
       "model choice stays in Codex.\nmodel_provider = \"newapi\"\nmodel = \"o3\"\n\n" +
           provider + "\n",
       root + "model = \"o3\"\n\n" + provider + "\n"},
      {"lone comment lines of both blocks go",
       "a = 1\n" + std::string(rootComment) + "\n  " + std::string(providerComment) + "\nb = 2\n",
       root + "a = 1\nb = 2\n\n" + provider + "\n"},
      {"the provider end marker deleted with the table after it",
       root + provider.substr(0, provider.rfind(providerEndMarker)) + "request_max_retries = 7\n",

       root + withRetries + "\n"},
      {"an unmarked table at the end without a line break",
       "[model_providers.newapi]\nname = \"x\"\nrequest_max_retries = 7",
       root + withRetries + "\n"},
      {"an unmarked table: comments before the next header stay with it",
       "[model_providers.newapi]\n# mine\nstream_max_retries = 2\n\n# work\n[profiles.work]\n"
       "model = \"m\"\n",
       root + "# work\n[profiles.work]\nmodel = \"m\"\n\n" +
           withLinesAfter(provider, "wire_api", "# mine\nstream_max_retries = 2\n") + "\n"},
      {"keys after the provider end marker are still the table's",
       root + provider + "request_max_retries = 7\n", root + withRetries + "\n"},
      {"an unmarked table and a block: the later key wins, once",
       "[model_providers.newapi]\nrequest_max_retries = 1\nx = 1\n[t]\n" +
           withLinesAfter(provider, "wire_api", "request_max_retries = 7\n"),
       root + "[t]\n\n" + withLinesAfter(provider, "wire_api", "x = 1\nrequest_max_retries = 7\n") +
           "\n"},
      {"CR LF after an import",
       withCRLF("model_provider = \"newapi\"\n[model_providers.newapi]\nname = \"N\"\n"
                "request_max_retries = 7\n"),
       withCRLF(root + withRetries + "\n")},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string result = merge(r.existing);
    // Rows with a deleted marker end up the same as rows with complete blocks, which is only
    // possible if the four keys, the selection line and the two comment lines are recognised one
    // by one.
    EXPECT_EQ(result, r.expected);
    EXPECT_EQ(merge(result), result);
  }
}

// TOML statements only: text inside a string is never a marker, a header or a
// key, and a header followed by a comment is a header.
TEST(Merge, ReadsMarkersHeadersAndKeysOnlyFromStatements) {
  const std::string root = rootBlock("\n");
  const std::string provider = providerBlock("\n");
  struct row {
    std::string_view name;
    std::string existing;
    std::string carried;  // what stands between the blocks
    std::string tuning;   // the table's own lines in the new block
  };
  // In the first row the end marker inside the triple-quoted string does not close the root block;
  // the block runs on to the marker after the string. Ending it early would cut the string in two
  // and leave "Then stop." as a stray line. The same holds for lines inside arrays and inline
  // tables that are still open, where [1] or model_provider = "x" is part of a value.
  const row rows[] = {
      {"a marker line inside a root-block string is the string's",
       "# >>> keywright:root >>>\nmodel_provider = \"newapi\"\ndeveloper_instructions = \"\"\"\n"
       "Be brief.\n# <<< keywright:root <<<\nThen stop.\n\"\"\"\n# <<< keywright:root <<<\n",
       "developer_instructions = \"\"\"\nBe brief.\n# <<< keywright:root <<<\nThen stop.\n\"\"\"",
       ""},
      {"markers, headers and keys inside strings anywhere",
       "a = '''\n# >>> keywright:provider >>>\n[model_providers.newapi]\nmodel_provider = 1\n'''\n"
       "b = \"# >>> keywright:root >>>\"\n[t]\nc = \"\"\"\n[model_providers.newapi]\nname = "
       "1\n\"\"\"\n",
       "a = '''\n# >>> keywright:provider >>>\n[model_providers.newapi]\nmodel_provider = 1\n'''\n"
       "b = \"# >>> keywright:root >>>\"\n[t]\nc = \"\"\"\n[model_providers.newapi]\nname = "
       "1\n\"\"\"",
       ""},
      {"a header with a comment ends the root: its model_provider stays",
       "[profiles.work] # my work profile\nmodel_provider = \"azure\"\n",
       "[profiles.work] # my work profile\nmodel_provider = \"azure\"", ""},
      {"a header with a comment inside the blocks hides nothing",
       root + withLinesAfter(provider, "wire_api", "[t] # c\nk = 1\n"), "[t] # c\nk = 1", ""},
      {"the provider's header with a comment is its header",
       "[model_providers.newapi] # mine\nname = \"x\"\nretries = 2\n", "", "retries = 2\n"},
      {"text after an end marker is the comment's: it never becomes a header",
       "# >>> keywright:root >>>\n# <<< keywright:root <<< [profiles.x]\nmodel = \"gpt-5\"\n",
       "model = \"gpt-5\"", ""},
      {"a comment after an end marker stays a comment",
       "# >>> keywright:root >>>\n# <<< keywright:root <<< # mine\nmodel = \"gpt-5\"\n",
       "# mine\nmodel = \"gpt-5\"", ""},
      {"a key of the table written over several lines moves whole",

       "[model_providers.newapi]\nquery_params = {\n  a = \"1\" }\n", "",
       "query_params = {\n  a = \"1\" }\n"},
      // TOML 1.1, which Codex reads: an inline table over lines, with comments
      // and trailing commas; no line inside it is a marker, a header or a key.
      {"an MCP server's env over lines goes through byte for byte",
       "[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n  # >>> keywright:root >>>\n"
       "  model_provider = \"x\",\n  B = [\n[1], # <<< keywright:provider <<<\n],\n}\n[t]\nk = 1\n",
       "[mcp_servers.x]\ncommand = \"a\"\nenv = {\n  A = \"1\", # c\n  # >>> keywright:root >>>\n"
       "  model_provider = \"x\",\n  B = [\n[1], # <<< keywright:provider <<<\n],\n}\n[t]\nk = 1",
       ""},
      {"a key of the provider's table over lines, in TOML 1.1, moves whole",
       "[model_providers.newapi]\nhttp_headers = {\n  X = \"1\", # c\n  name = \"y\",\n}\n", "",
       "http_headers = {\n  X = \"1\", # c\n  name = \"y\",\n}\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string result = merge(r.existing);
    // The rows contain LF breaks only, so the expected line break is fixed. The tuning texts end
    // in a break of their own, as composedWith needs.
    EXPECT_EQ(result, composedWith(r.carried, r.tuning, "\n"));
    EXPECT_EQ(merge(result), result);
  }
}

// A new provider id: the old table's own lines and its sub-tables go with it,
// so that what Codex sent before (headers, query parameters) it still sends.
TEST(Merge, ANewProviderIDTakesTheOldTablesSubTablesAlong) {
  const std::string old = rootBlock("\n") +
                          withLinesAfter(providerBlock("\n"), "wire_api",
                                         "request_max_retries = 7\n\n"
                                         "[model_providers.newapi.http_headers]\nX-Team = \"a\"\n"
                                         "[model_providers . 'newapi' . query_params] # q\n"
                                         "v = \"1\"\n") +
                          "\n";
  const mergedConfig merged = mergeConfig(old, "gw2", "NewAPI", testURL, testKey);
  // Zero means that nothing was left behind under the old id; real line numbers start at 1.
  EXPECT_EQ(merged.strandedLine, 0U);
  const std::string& text = merged.text;
  // Only the id within the header is exchanged. Blanks around the dots and the comment after the
  // bracket stay as written, while the quoted 'newapi' gives way to the bare new id.
  EXPECT_NE(text.find("\n[model_providers.gw2.http_headers]\nX-Team = \"a\"\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("\n[model_providers . gw2 . query_params] # q\nv = \"1\"\n"),
            std::string::npos)
      << text;
  // Both spellings of the old id have to be gone, the quoted one and the dotted one; a header left
  // under the old id would define a provider that nothing selects any more.
  EXPECT_EQ(text.find("'newapi'"), std::string::npos) << text;
  EXPECT_EQ(text.find("model_providers.newapi"), std::string::npos) << text;
  // Keys from the old table join directly behind wire_api, although that table was written under
  // the other id.
  EXPECT_NE(text.find("wire_api = \"responses\"\nrequest_max_retries = 7\n"), std::string::npos);
  EXPECT_TRUE(testkit::readValues(text).parsed) << text;
  // Once everything is named gw2, a further run with that id finds its own table and changes
  // nothing.
  EXPECT_EQ(mergeConfig(text, "gw2", "NewAPI", testURL, testKey).text, text);

  // A dotted key elsewhere that defines part of the old provider cannot follow it.
  const std::string dotted = old + "[model_providers]\nnewapi.http_headers.X-Other = \"b\"\n";
  EXPECT_EQ(mergeConfig(dotted, "gw2", "NewAPI", testURL, testKey).strandedLine, 21U);
  // With the id unchanged nothing needs to move, so the same dotted key is not reported.
  EXPECT_EQ(mergeConfig(dotted, "newapi", "NewAPI", testURL, testKey).strandedLine, 0U);
}

// What makes Codex authenticate otherwise than with the pasted key leaves
// Keywright's table, each statement named with its line; the rest of the
// table, and the same keys of other providers, stay.
TEST(Merge, TakesCredentialKeysOutOfItsProviderTable) {
  // lines and kinds run in parallel, one entry for each statement expected to be taken out.
  // variable is compared only when there is such a statement, and an empty kept checks nothing,
  // because an empty text is found in any string.
  struct row {
    std::string_view name;
    std::string_view user;  // the user's lines after the old provider table's own
    std::vector<std::size_t> lines;
    std::vector<credentialKey> kinds;
    std::string_view variable;  // the first one's
    std::string_view kept;      // a line that must stay
  };
  // The old block's own lines end at line 11; the user's lines start at 12.
  const auto withUser = [](std::string_view user) {
    return rootBlock("\n") + withLinesAfter(providerBlock("\n"), "wire_api", user);
  };
  const row rows[] = {
      {"env key",
       "env_key = \"OPENAI_API_KEY\"\nrequest_max_retries = 4\n",
       {12},
       {credentialKey::envKey},
       "OPENAI_API_KEY",
       "request_max_retries = 4\n"},
      {"env key, literal string and a comment",
       "env_key = 'GW_KEY' # from the guide\n",
       {12},
       {credentialKey::envKey},
       "GW_KEY",
       ""},
      {"env key that is no plain string",
       "env_key = \"A\\u0042\"\n",
       {12},
       {credentialKey::envKey},
       "",
       ""},
      {"auth inline",
       "auth = { command = \"print-token\", args = [\"x\"] }\n",
       {12},
       {credentialKey::auth},
       "",
       ""},
      {"auth dotted",
       "auth.command = \"print-token\"\nenv_key_instructions = \"ask\"\n",
       {12},
       {credentialKey::auth},
       "",
       "env_key_instructions = \"ask\"\n"},
      {"requires openai auth true",
       "requires_openai_auth = true # sign in\n",
       {12},
       {credentialKey::requiresOpenAIAuth},
       "",
       ""},
      {"requires openai auth false stays",
       "requires_openai_auth = false\n",
       {},
       {},
       "",
       "requires_openai_auth = false\n"},
      {"gateway oauth",
       "gateway_oauth = { client_id = \"c\" }\n",
       {12},
       {credentialKey::gatewayOAuth},
       "",
       ""},
      {"auth sub-table with its keys and comment",
       "request_max_retries = 4\n\n[model_providers.newapi.auth]\n# the token\ncommand = "
       "\"print-token\"\nargs = [\"x\"]\n\n# MCP\n[mcp_servers.docs]\ncommand = \"docs\"\n",
       {14},
       {credentialKey::auth},
       "",
       "\n# MCP\n[mcp_servers.docs]\ncommand = \"docs\"\n"},
      {"aws sub-table and env key",
       "env_key = \"K\"\n\n[model_providers.newapi.aws]\nprofile = \"p\"\n",
       {12, 14},
       {credentialKey::envKey, credentialKey::aws},
       "K",
       ""},
      {"quoted sub-table header",
       "\n[ model_providers . \"newapi\" . 'auth' ]\ncommand = \"t\"\n",
       {13},
       {credentialKey::auth},
       "",
       ""},
      {"another provider's keys stay",
       "\n[model_providers.other]\nname = \"o\"\nenv_key = \"OTHER_KEY\"\n\n"
       "[model_providers.other.auth]\ncommand = \"t\"\n",
       {},
       {},
       "",
       "[model_providers.other]\nname = \"o\"\nenv_key = \"OTHER_KEY\"\n"},
      {"a string that looks like the key stays",
       "http_headers = { X = \"env_key = 1\" }\n",
       {},
       {},
       "",
       "http_headers = { X = \"env_key = 1\" }\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string old = withUser(r.user);
    const mergedConfig merged = mergeConfig(old, "newapi", "NewAPI", testURL, testKey);
    // Ends the test on a mismatch, since the loop and the check of the first entry index into
    // droppedCredentials by the expected count.
    ASSERT_EQ(merged.droppedCredentials.size(), r.lines.size()) << merged.text;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
      EXPECT_EQ(merged.droppedCredentials[i].line, r.lines[i]);
      EXPECT_EQ(merged.droppedCredentials[i].kind, r.kinds[i]);
    }
    if (!r.lines.empty()) {
      EXPECT_EQ(merged.droppedCredentials[0].variable, r.variable);
    }
    EXPECT_NE(merged.text.find(r.kept), std::string::npos) << merged.text;
    // Reads the result as TOML to check its meaning as well: a dropped statement must not leave
    // half a value or a header without its table behind.
    const testkit::tomlValues values = testkit::readValues(merged.text);
    ASSERT_TRUE(values.parsed) << values.problem << "\n" << merged.text;
    for (const auto& [key, value] : values.values) {
      if (!key.starts_with("model_providers.newapi.")) continue;
      // 23 is the length of "model_providers.newapi.", the prefix tested just above. For
      // "model_providers.newapi.auth.command" this leaves "auth.command", and the part up to the
      // dot, "auth", is the key to judge. Without a dot the whole rest is taken.
      const std::string_view own = std::string_view(key).substr(23);
      // Only receives the kind that credentialKeyOf reports; the loop uses the returned bool
      // alone.
      credentialKey kind = credentialKey::envKey;
      const std::string_view first = own.substr(0, own.find('.'));
      // No credential key may be left in the provider's table, with one exception: a value read as
      // false, because requires_openai_auth = false is allowed to stay.
      EXPECT_FALSE(credentialKeyOf(first, kind) && value != "b:false") << key << " " << value;
    }
    // Nothing more to take out the second time.
    const mergedConfig again = mergeConfig(merged.text, "newapi", "NewAPI", testURL, testKey);
    // A second merge must neither change the text nor report the same statements again, so a
    // message about them appears only for the run that dropped them.
    EXPECT_EQ(again.text, merged.text);
    EXPECT_TRUE(again.droppedCredentials.empty());
  }

  // A dotted key at the root that sets a credential of the provider.
  const std::string dotted = "model_providers.newapi.env_key = \"X\"\nmodel = \"m\"\n";
  const mergedConfig merged = mergeConfig(dotted, "newapi", "NewAPI", testURL, testKey);
  ASSERT_EQ(merged.droppedCredentials.size(), 1U);
  EXPECT_EQ(merged.droppedCredentials[0].line, 1U);
  EXPECT_EQ(merged.droppedCredentials[0].variable, "X");
  EXPECT_EQ(merged.text.find("env_key"), std::string::npos) << merged.text;

  // A new id: the old table's credential sub-table goes rather than follow it.
  const std::string renamed = withUser("\n[model_providers.newapi.aws]\nregion = \"r\"\n");
  // Sub-tables normally move to the new id, as the test before this one shows. A credential
  // sub-table must be taken out before that, or it would come back as part of the gw2 provider.
  const mergedConfig moved = mergeConfig(renamed, "gw2", "NewAPI", testURL, testKey);
  ASSERT_EQ(moved.droppedCredentials.size(), 1U);
  EXPECT_EQ(moved.droppedCredentials[0].kind, credentialKey::aws);
  EXPECT_EQ(moved.text.find("aws"), std::string::npos) << moved.text;

  // remove takes the whole provider anyway and reports nothing of this kind.
  EXPECT_EQ(removeKeywright(withUser("env_key = \"K\"\n"), "newapi").text.find("env_key"),
            std::string::npos);
}

TEST(RemoveKeywright, TakesOutItsLinesAndTheWholeProvider) {
  const std::string merged =
      buildUpdatedConfig("model = \"o3\"\n[tui]\nx = 1\n", "newapi", "NewAPI", testURL, testKey);
  struct row {
    std::string_view name;
    std::string existing;
    std::string text;
    bool found;
    std::vector<std::size_t> foreignLines;
  };
  const row rows[] = {
      {"after an apply", merged, "model = \"o3\"\n[tui]\nx = 1\n", true, {}},
      {"what Codex added stays where an apply keeps it; the table's additions go, named",
       withLinesAfter(withLinesAfter(merged, "model_provider = ", "model = \"gpt-5\"\n"),
                      "wire_api",
                      "request_max_retries = 7\n\n[mcp_servers.docs]\ncommand = \"d\"\n"),
       "model = \"gpt-5\"\nmodel = \"o3\"\n[tui]\nx = 1\n\n\n[mcp_servers.docs]\ncommand = \"d\"\n",
       true,
       {17}},
      {"sub-tables and dotted keys of the provider go, and are named",
       "model_provider = \"newapi\"\na = 1\n[model_providers.newapi.http_headers]\nX = \"1\"\n\n"
       "[model_providers]\nnewapi.query_params.v = \"2\"\nother.name = \"o\"\n",
       "a = 1\n\n[model_providers]\nother.name = \"o\"\n",
       true,
       {3, 4, 7}},

      {"after an import: no markers",
       "model_provider = \"newapi\"\nmodel = \"o3\"\n[model_providers.newapi]\nname = \"N\"\n"
       "base_url = \"u\"\n",
       "model = \"o3\"\n",
       true,
       {}},
      {"a model_provider that selects another provider is the user's and stays",
       "model_provider = \"azure\"\n[model_providers.azure]\nname = \"A\"\n",
       "model_provider = \"azure\"\n[model_providers.azure]\nname = \"A\"\n",
       false,
       {}},
      {"a lone comment line of Keywright's is found and goes",
       "a = 1\n" + std::string(rootComment) + "\n",
       "a = 1\n",
       true,
       {}},
      {"nothing of Keywright's", "a = 1\n[t]\nb = 2\n", "a = 1\n[t]\nb = 2\n", false, {}},
      {"only Keywright's: an empty file",
       buildUpdatedConfig("", "newapi", "N", testURL, testKey),
       "",
       true,
       {}},
      {"CR LF", withCRLF(merged), "model = \"o3\"\r\n[tui]\r\nx = 1\r\n", true, {}},
      {"text inside strings is never Keywright's",
       "s = '''\n[model_providers.newapi]\nmodel_provider = \"newapi\"\n# >>> keywright:root "
       ">>>\n'''\n",
       "s = '''\n[model_providers.newapi]\nmodel_provider = \"newapi\"\n# >>> keywright:root "
       ">>>\n'''\n",
       false,
       {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const removedConfig removed = removeKeywright(r.existing, "newapi");
    EXPECT_EQ(removed.found, r.found);
    EXPECT_EQ(removed.foreignLines, r.foreignLines);
    // When nothing was found the row says nothing about the returned text, so only rows with found
    // set are compared. A model_provider that selects another provider does not count as found.
    if (!r.found) continue;
    EXPECT_EQ(removed.text, r.text);
    // A second removal finds nothing more.
    EXPECT_FALSE(removeKeywright(removed.text, "newapi").found) << removed.text;
  }
}

// A value still open at the end of the file: the statements after it cannot
// be read as Codex reads them, and the update refuses to write.
TEST(Merge, AValueLeftOpenIsNamed) {
  EXPECT_EQ(mergeConfig("a = 1\ns = '''\n[t]\n", "newapi", "N", testURL, testKey).unclosedLine, 2U);
  // An array that is closed on a later line is complete, and zero stands for no open value.
  EXPECT_EQ(mergeConfig("a = [\n1,\n]\n", "newapi", "N", testURL, testKey).unclosedLine, 0U);
  // Removal reports the same thing, even though the first line alone would be something to remove.
  EXPECT_EQ(removeKeywright("model_provider = \"newapi\"\nt = {\n", "newapi").unclosedLine, 2U);
}

// An id changed earlier: remove takes out the provider of the block too.

TEST(RemoveKeywright, TheBlocksOwnProviderGoesWhateverTheID) {
  // The text was written under gw2, but the removal below is asked for newapi. The block and its
  // selection line have to be recognised as Keywright's independently of the id passed in.
  const std::string merged = buildUpdatedConfig("a = 1\n", "gw2", "NewAPI", testURL, testKey);
  const removedConfig removed = removeKeywright(merged, "newapi");
  EXPECT_TRUE(removed.found);
  // Both blocks, the blank line between and the one at the end are gone, which gives back exactly
  // the text that was merged.
  EXPECT_EQ(removed.text, "a = 1\n");
}

}  // namespace
}  // namespace keywright
