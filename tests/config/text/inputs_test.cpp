/*
 * Pins down how the key, address, provider id and provider name a user types are trimmed,
 * completed or refused before use. Most tests walk a table of rows, each holding the raw text with
 * the expected value or error text, and name the row in the trace so that a failure can be found.
 * The address and slug rules are tested alone first or last, and checkInputs is tested for
 * applying them together: key, then address, then the two names that have a fallback instead of an
 * error. The tests share no state, so their order does not matter.
 */
#include "config/inputs.h"

#include <gtest/gtest.h>

#include <string_view>

namespace keywright {
namespace {

TEST(NormalizeBaseURL, CompletesAndChecksTheAddress) {
  struct row {
    std::string_view in;
    std::string_view out;    // empty when an error is expected
    std::string_view error;  // empty on success
  };
  const row rows[] = {
      {"https://api.example.com", "https://api.example.com/v1", ""},
      {"https://api.example.com/", "https://api.example.com/v1", ""},
      {"https://api.example.com///", "https://api.example.com/v1", ""},
      {"http://api.example.com", "http://api.example.com/v1", ""},
      {"https://api.example.com/v1", "https://api.example.com/v1", ""},
      {"https://api.example.com/v1/", "https://api.example.com/v1", ""},
      {"https://api.example.com/api", "https://api.example.com/api", ""},
      {"https://api.example.com/api//", "https://api.example.com/api", ""},
      {"https://host:8443", "https://host:8443/v1", ""},
      {"http://127.0.0.1:3000/", "http://127.0.0.1:3000/v1", ""},
      {"  https://api.example.com \t", "https://api.example.com/v1", ""},
      {"\u3000https://api.example.com\u3000", "https://api.example.com/v1", ""},
      {"https://API.Example.com?x=1", "https://API.Example.com?x=1/v1", ""},
      {"https://a b.com/x y", "https://a b.com/x y", ""},
      {"https://http://host", "https://http://host/v1", ""},
      {"", "", emptyBaseURLError},
      {" \t\u3000 ", "", emptyBaseURLError},
      {"api.example.com", "", schemeError},
      {"HTTPS://api.example.com", "", schemeError},
      {"Https://api.example.com", "", schemeError},
      {"ftp://api.example.com", "", schemeError},
      {"https:/api.example.com", "", schemeError},
      {"\uFEFFhttps://api.example.com", "", schemeError},
      // A scheme with no host is incomplete rather than "https:/v1".
      {"https://", "", schemeError},
      {"http://", "", schemeError},
      {"https:///", "", schemeError},
      {" https://// ", "", schemeError},
      {"https:// /", "", schemeError},
      // Blanks that stood before trailing slashes do not end the address.
      {"http://h/ /", "http://h/v1", ""},
      {"https://h/v1\t//", "https://h/v1", ""},
      {"https://h/api \u3000/", "https://h/api", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    // The variable takes the name of its own type and hides the template for the rest of the loop
    // body, so a second result<...> declared below it would not compile.
    const result<std::string> result = normalizeBaseURL(r.in);
    // Compared on error rows too: a refused address must come back with no value, not with a
    // half-trimmed one.
    EXPECT_EQ(result.value, r.out);
    EXPECT_EQ(result.error, r.error);
  }
}

// The table above compares with schemeError itself and would pass whatever it says. Here the
// wording is spelled out, so a change to the message the user sees has to be made in both places.
TEST(NormalizeBaseURL, SchemeErrorNamesAnExampleAddress) {
  EXPECT_EQ(schemeError, "API 地址必须是完整网址，例如 https://api.example.com/v1");
  EXPECT_EQ(normalizeBaseURL("example.com").error, schemeError);
}

// The one check both front ends run before any question: the key first, then
// the address; the provider id and name only normalise.
TEST(CheckInputs, ChecksTheKeyThenTheAddressAndNormalisesTheRest) {
  struct row {
    const char* name;
    std::string_view key, url, id, displayName;
    checkedInputs expected;  // all empty when an error is expected
    std::string_view error;
  };
  const row rows[] = {
      {"all plain",
       "sk-1",
       "https://h",
       "newapi",
       "NewAPI",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"key trimmed, inner blanks kept",
       " \t sk a\tb\u3000",
       "https://h/api/",
       "newapi",
       "NewAPI",
       {"sk a\tb", "https://h/api", "newapi", "NewAPI"},
       ""},
      {"id slugged",
       "sk-1",
       "https://h",
       "_My Provider!_",
       "NewAPI",
       {"sk-1", "https://h/v1", "my_provider", "NewAPI"},
       ""},
      {"empty id",
       "sk-1",
       "https://h",
       "",
       "NewAPI",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"name trimmed",
       "sk-1",
       "https://h",
       "newapi",
       "  我的网关 ",
       {"sk-1", "https://h/v1", "newapi", "我的网关"},
       ""},
      {"blank name",
       "sk-1",
       "https://h",
       "newapi",
       " \u3000 ",
       {"sk-1", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"key without the prefix passes",
       "abc",
       "https://h",
       "newapi",
       "NewAPI",
       {"abc", "https://h/v1", "newapi", "NewAPI"},
       ""},
      {"blank key", "\u3000 \t", "https://h", "newapi", "NewAPI", {}, emptyKeyError},
      {"key error before address error", "", "ftp://h", "newapi", "NewAPI", {}, emptyKeyError},
      {"empty address", "sk-1", " ", "newapi", "NewAPI", {}, emptyBaseURLError},
      {"address without scheme", "sk-1", "h/v1", "newapi", "NewAPI", {}, schemeError},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const result<checkedInputs> got = checkInputs(r.key, r.url, r.id, r.displayName);
    EXPECT_EQ(got.error, r.error);
    EXPECT_EQ(got.ok(), r.error.empty());
    // On error rows the fields must be empty as well. "address without scheme" has the good key
    // "sk-1", yet expects no apiKey, so a caller never gets a partly filled result.
    EXPECT_EQ(got.value.apiKey, r.expected.apiKey);
    EXPECT_EQ(got.value.baseURL, r.expected.baseURL);
    EXPECT_EQ(got.value.providerID, r.expected.providerID);
    EXPECT_EQ(got.value.providerName, r.expected.providerName);
  }
}

// The prefix is a separate question and not a condition for passing: checkInputs accepts "abc".
// hasKeyPrefix does not trim, so " sk-abc" fails; ask it about the trimmed key.
TEST(CheckInputs, KeyPrefixIsExactAndCaseSensitive) {
  EXPECT_TRUE(hasKeyPrefix("sk-abc"));
  EXPECT_TRUE(hasKeyPrefix("sk-"));
  EXPECT_FALSE(hasKeyPrefix("SK-abc"));
  EXPECT_FALSE(hasKeyPrefix("sk_abc"));
  EXPECT_FALSE(hasKeyPrefix(" sk-abc"));
  EXPECT_FALSE(hasKeyPrefix(""));
}

TEST(SlugifyProviderID, ReducesToLowerCaseLettersDigitsUnderscoreAndHyphen) {
  struct row {
    std::string_view in;
    std::string_view out;
  };
  // Each run of other characters becomes one underscore, while underscores typed by the user stay:
  // in "a _b" the blank gives one and the typed one follows, hence "a__b". Outer underscores are
  // then cut, outer hyphens are not. Lowering goes beyond ASCII and comes before the filter, so
  // U+0130 survives as "i". Some literals are split before "b" because a hex escape would
  // otherwise swallow it as another digit.
  const row rows[] = {
      {"My Provider!", "my_provider"},
      {"New-API", "new-api"},
      {"x!!", "x"},
      {"a__b", "a__b"},
      {"a _b", "a__b"},
      {"--x--", "--x--"},
      {"中文", "newapi"},
      {"!!!", "newapi"},
      {"", "newapi"},
      {" \t\u3000", "newapi"},
      {"___", "newapi"},
      {"-", "-"},
      {"newapi", "newapi"},
      {"  NewAPI  ", "newapi"},
      {"_a_", "a"},
      {"__a-b__", "a-b"},
      {"a\nb\r\nc", "a_b_c"},
      {"Gateway 2", "gateway_2"},
      {"\u0130stanbul", "istanbul"},  // capital I with dot above lowers to i
      {"\u212Aelvin", "kelvin"},      // Kelvin sign lowers to k
      {"\u00C9cole", "cole"},         // é is no ASCII letter
      {"a中文b", "a_b"},
      {"a\u00A0b", "a_b"},  // no-break space inside is a plain character
      {"a\xFF\xFE"
       "b",
       "a_b"},  // ill-formed bytes join the run
      {"a\xE4\xB8"
       "b",
       "a_b"},  // truncated sequence, byte by byte
      {"\xFFx", "x"},
      {"A_B-C", "a_b-c"},
      {"x.y", "x_y"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(slugifyProviderID(r.in), r.out);
  }
}

}  // namespace
}  // namespace keywright
