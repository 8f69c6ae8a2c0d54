// Masking of keys in what the preview prints.
#include "cli/mask.h"

#include <gtest/gtest.h>

#include <string>

namespace keywright {
namespace {

TEST(MaskSecret, KeepsThreeAndFourCharacters) {
  struct row {
    std::string value, masked;
  };
  const row rows[] = {
      {"", "****"},
      {"sk-1234", "****"},
      {"sk-12345", "****"},
      {"sk-1234567890", "****"},  // thirteen characters: the ends would show more than is hidden
      {"sk-12345678901", "sk-****8901"},
      {"sk-abcdefghijklmnopqrstuvwxyz", "sk-****wxyz"},
      {"密钥一二三四五六七八九十百千",
       "密钥一****九十百千"},  // counted in characters, never split inside one
      {"密钥一二三四五六", "****"},
      {"ab\\tcdefghijklm", "ab\\****jklm"},
      // An ill-formed byte is one character, also a stray continuation byte.
      {"\x80\x80\x80"
       "defghijklmnop",
       "\x80\x80\x80****mnop"},
      {"\xE4\xB8"
       "bcdefghijklmn",
       "\xE4\xB8"
       "b****klmn"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    EXPECT_EQ(maskSecret(r.value), r.masked);
  }
}

TEST(MaskSecrets, HidesSecretValuesBearerTokensAndTheKeyEverywhere) {
  struct row {
    const char* name;
    std::string text, key, masked;
  };
  const std::string key = "sk-newsecret-9876";
  const row rows[] = {
      {"new token line", "experimental_bearer_token = \"sk-newsecret-9876\"\n", key,
       "experimental_bearer_token = \"sk-****9876\"\n"},
      {"old token in a removed diff line", "-experimental_bearer_token = \"sk-oldsecret-4567\"\r\n",
       key, "-experimental_bearer_token = \"sk-****4567\"\r\n"},
      {"any table, indented, literal string", "+  bearer_token='abcdefghijklmn'\n", key,
       "+  bearer_token='abc****klmn'\n"},
      {"other secret names",
       "API_KEY = \"0123456789abcd\"\nclient_secret=\"0123456789\"\npassword = \"hunter2\"\n", key,
       "API_KEY = \"012****abcd\"\nclient_secret=\"****\"\npassword = \"****\"\n"},
      {"escaped quote inside the value", "token = \"ab\\\"cdefghijklm\" # note\n", key,
       "token = \"ab\\****jklm\" # note\n"},
      {"unterminated value", "token = \"abcdefghijklmn\n", key, "token = \"abc****klmn\n"},
      {"the key in a comment", " # old: sk-newsecret-9876 (rotated)\n", key,
       " # old: sk-****9876 (rotated)\n"},
      {"the key in its escaped form", "x = \"a\\tb-0123456789\"\n", "a\tb-0123456789",
       "x = \"a\\t****6789\"\n"},
      {"a secret word anywhere in the name",
       "token_file = \"/tmp/x\"\nApiKeyHelper = \"abcdefghijklmn\"\n", key,
       "token_file = \"****\"\nApiKeyHelper = \"abc****klmn\"\n"},
      {"a variable's name is no secret",
       "env_key = \"OPENAI_API_KEY\"\nbearer_token_env_var = \"GITHUB_TOKEN\"\n", key,
       "env_key = \"OPENAI_API_KEY\"\nbearer_token_env_var = \"GITHUB_TOKEN\"\n"},
      {"a key written where a variable's name belongs is still a key",
       "env_key = \"sk-abcdefghijklmn\"\n", key, "env_key = \"sk-****klmn\"\n"},
      {"quoted names in an inline table",
       "+env = { \"GITHUB_TOKEN\" = \"ghp_abcdefghijklmn\", 'X-Api-Key'='abcdefghijklmn', \"A\" = "
       "\"plain\" }\n",
       key,
       "+env = { \"GITHUB_TOKEN\" = \"ghp****klmn\", 'X-Api-Key'='abc****klmn', \"A\" = \"plain\" "
       "}\n"},
      {"a bearer token under any name",
       " http_headers = { \"Authorization\" = \"Bearer abcdefghijklmn\" }\n", key,
       " http_headers = { \"Authorization\" = \"Bearer abc****klmn\" }\n"},
      {"a bearer token in a comment, any letter case",
       "# curl -H 'Authorization: bearer  abcdefghijklmn' x\n", key,
       "# curl -H 'Authorization: bearer  abc****klmn' x\n"},
      {"bearer inside a word is no bearer token", "mybearer abcdefghijklmn\n", key,
       "mybearer abcdefghijklmn\n"},
      {"an apostrophe before a secret in a comment", "# it's the old token = 'abcdefghijklmn'\n",
       key, "# it's the old token = 'abc****klmn'\n"},
      {"the first line of a multi-line string", "secret = \"\"\"abcdefghijklmn\n", key,
       "secret = \"\"\"abc****klmn\n"},
      {"a quoted value is not a name", "name = \"token\"\n", key, "name = \"token\"\n"},
      {"a secret name without a string value stays", "max_tokens = 4096\n", key,
       "max_tokens = 4096\n"},
      {"no final line feed", "token = \"abcdefghijklmn\"", key, "token = \"abc****klmn\""},
      // Secret-shaped text wherever it stands.
      {"a key in a comment", "# my old key: sk-abcdefghijklmn\n", key,
       "# my old key: sk-****klmn\n"},
      {"a key of another service in a value", "note = \"ghp_abcdefghijklmnop\"\n", key,
       "note = \"ghp****mnop\"\n"},
      {"a key in an argument", "args = [\"--api-key=sk-abcdefghijklmn\", \"-v\"]\n", key,
       "args = [\"--api-key=sk-****klmn\", \"-v\"]\n"},
      {"an option's value without a prefix", "args = [\"--api-key=abcdefghijklmn\"]\n", key,
       "args = [\"--api-key=abc****klmn\"]\n"},
      {"an option's value as the next argument", "args = [\"--token\", \"abcdefghijklmn\"]\n", key,
       "args = [\"--token\", \"abc****klmn\"]\n"},
      {"an option's value after a blank", "command = \"tool --secret abcdefghijklmn -q\"\n", key,
       "command = \"tool --secret abc****klmn -q\"\n"},
      {"a URL's user and password", "url = \"https://user:pass1234@example.com/x\"\n", key,
       "url = \"https://****@example.com/x\"\n"},
      {"a long user and password are hidden whole",
       "# https://someone:hunter2hunter2hunter2@example.com\n", key,
       "# https://****@example.com\n"},
      {"a URL's token parameter",
       "url = \"https://example.com/x?access_token=abcdefghijklmn&page=2\"\n", key,
       "url = \"https://example.com/x?access_token=abc****klmn&page=2\"\n"},
      {"a basic authorization header", "# Authorization: Basic dXNlcjpwYXNzd29yZA==\n", key,
       "# Authorization: Basic dXN****ZA==\n"},
      {"a secret found by two rules is masked once",
       "api_key = \"sk-abcdefghijklmn\" # sk-abcdefghijklmn\n", key,
       "api_key = \"sk-****klmn\" # sk-****klmn\n"},
      {"a masked value is not masked again", "# was sk-****wxyz\n", key, "# was sk-****wxyz\n"},
      {"a prefix inside a word is no key", "risk-level = \"high\"\ndisk-cache = 1\n", key,
       "risk-level = \"high\"\ndisk-cache = 1\n"},
      {"a URL without credentials stays", "url = \"https://example.com/v1?page=2#top\"\n", key,
       "url = \"https://example.com/v1?page=2#top\"\n"},
      // Passwords given to a command: the user stays, the password goes whole.
      {"curl's -u in a command string",
       "args = [\"-c\", \"curl -u admin:hunter2hunter2 https://x/y\"]\n", key,
       "args = [\"-c\", \"curl -u admin:**** https://x/y\"]\n"},
      {"-u and --user in an argument list",
       "args = [\"-u\", \"admin:hunter2hunter2\", \"--user\", \"root:pw\"]\n", key,
       "args = [\"-u\", \"admin:****\", \"--user\", \"root:****\"]\n"},
      {"--user with = and after a blank",
       "# wget --user=admin:hunter5 x; curl --user bob:s3cret y\n", key,
       "# wget --user=admin:**** x; curl --user bob:**** y\n"},
      {"-p and --password in an argument list",
       "args = [\"-p\", \"hunter3hunter3\", \"--password\", \"hunter4hunter4\"]\n", key,
       "args = [\"-p\", \"hun****ter3\", \"--password\", \"hun****ter4\"]\n"},
      {"-p, --pass and --password= in a command string",
       "command = \"mysql -p hunter3hunter3 --pass hunter6 --password=hunter4hunter4\"\n", key,
       "command = \"mysql -p hun****ter3 --pass **** --password=hun****ter4\"\n"},
      {"--pass= and the next string of a list",
       "args = [\"--pass=abcdefghijklmn\", \"--pass\", \"pw\"]\n", key,
       "args = [\"--pass=abc****klmn\", \"--pass\", \"****\"]\n"},
      {"a user name alone is no secret", "args = [\"-u\", \"admin\", \"--user\", \"bob\"]\n", key,
       "args = [\"-u\", \"admin\", \"--user\", \"bob\"]\n"},
      {"options that only begin like one stay",
       "args = [\"-port\", \"8080\", \"-p1\", \"x\", \"--passthrough\", \"y\", \"--user-agent\", "
       "\"a:b\"]\n",
       key,
       "args = [\"-port\", \"8080\", \"-p1\", \"x\", \"--passthrough\", \"y\", \"--user-agent\", "
       "\"a:b\"]\n"},
      {"keys named p and u in a diff stay", "-p = 1\n+u = \"x:y\"\n", key,
       "-p = 1\n+u = \"x:y\"\n"},
      {"a hyphen inside a word is no option", "re-p hunter7hunter7\nmy-u a:b\n", key,
       "re-p hunter7hunter7\nmy-u a:b\n"},
      // Forms that tools and guides write secrets in.
      {"-p with the password written against it",
       "command = \"mysql -pS3cretPass db\"\nargs = [\"-pS3cretPassword123\"]\n", key,
       "command = \"mysql -p**** db\"\nargs = [\"-pS3c****d123\"]\n"},
      {"word options after -p stay",
       "args = [\"-pthread\", \"-preserve-root\", \"-pedantic\", \"-p80\"]\n", key,
       "args = [\"-pthread\", \"-preserve-root\", \"-pedantic\", \"-p80\"]\n"},
      {"a shell assignment inside a string",
       "command = \"export API_KEY=plainvalue12345 && run\"\n# DB_PASSWORD=hunter8\n", key,
       "command = \"export API_KEY=pla****2345 && run\"\n# DB_PASSWORD=****\n"},
      {"a variable's name assigned stays, as in TOML",
       "# env_key=OPENAI_API_KEY\nargs = [\"TOKEN_ENV=GH_TOKEN\"]\n", key,
       "# env_key=OPENAI_API_KEY\nargs = [\"TOKEN_ENV=GH_TOKEN\"]\n"},
      {"a header written out, its whole value",
       "args = [\"-H\", \"X-Auth: rawsecret0123456\"]\n# api_key: abc def ghi jkl mno\n", key,
       "args = [\"-H\", \"X-Auth: raw****3456\"]\n# api_key: abc**** mno\n"},
      {"an auth header name in a table",
       "http_headers = { \"X-Auth\" = \"rawsecret0123456\", \"Proxy-Authorization\" = \"pa55\" "
       "}\n",
       key,
       "http_headers = { \"X-Auth\" = \"raw****3456\", \"Proxy-Authorization\" = \"****\" }\n"},
      {"a scheme word after a header name stays readable",
       "# Authorization: Basic dXNlcjpwYXNzd29yZA==\n# X-Auth: bearer abcdefghijklmn\n", key,
       "# Authorization: Basic dXN****ZA==\n# X-Auth: bearer abc****klmn\n"},
      {"an author is no secret", "author = \"Jane Doe\"\n# Author: Jane Doe\n", key,
       "author = \"Jane Doe\"\n# Author: Jane Doe\n"},
      {"Hugging Face and Google keys",
       "# hf_abcdefghijklmnop\nkey_file = 1 # AIzaSyabcdefghijklmnop\n", key,
       "# hf_****mnop\nkey_file = 1 # AIz****mnop\n"},
      {"a JSON Web Token, wherever it stands",
       "# eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJlMDEyMw\n"
       "url = \"https://x/cb#id_token=eyJhbGciOi.eyJzdWIi.c2ln-_Z\"\n",
       key,
       "# eyJ****EyMw\n"
       "url = \"https://x/cb#id_token=eyJ****n-_Z\"\n"},
      {"the sentence's dot after a token stays, and no JWT without its dots",
       "# see eyJhbGciOi.eyJzdWIi.c2lnbmF0dXJl. and eyJustAWord\n", key,
       "# see eyJ****dXJl. and eyJustAWord\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(maskSecrets(r.text, r.key), r.masked);
  }
}

// Two keys that end in the same characters mask to the same text: the changed
// line is marked so that it still reads as changed.
TEST(MaskDiff, AChangeHiddenByTheMaskIsMarked) {
  const std::string mark = " <changed>";
  struct row {
    const char* name;
    std::string diff, masked;
  };
  const row rows[] = {
      {"same ending, other key",
       "@@ -1 +1 @@\n-experimental_bearer_token = \"sk-old0000000abcd\"\n"
       "+experimental_bearer_token = \"sk-new1111111abcd\"\n",
       "@@ -1 +1 @@\n-experimental_bearer_token = \"sk-****abcd\"\n"
       "+experimental_bearer_token = \"sk-****abcd\"" +
           mark + "\n"},
      {"CR LF lines keep their break after the mark",
       "-token = \"sk-old0000000abcd\"\r\n+token = \"sk-new1111111abcd\"\r\n",
       "-token = \"sk-****abcd\"\r\n+token = \"sk-****abcd\"" + mark + "\r\n"},
      {"different endings read as changed already",
       "-token = \"sk-old0000000abcd\"\n+token = \"sk-new1111111wxyz\"\n",
       "-token = \"sk-****abcd\"\n+token = \"sk-****wxyz\"\n"},
      {"lines paired in order within a change",
       "-a = 1\n-token = \"sk-old0000000abcd\"\n+a = 2\n+token = \"sk-new1111111abcd\"\n+b = 3\n",
       "-a = 1\n-token = \"sk-****abcd\"\n+a = 2\n+token = \"sk-****abcd\"" + mark + "\n+b = 3\n"},
      {"headers and context are never marked",
       "--- a/config.toml\n+++ b/config.toml\n token = \"sk-same000000abcd\"\n",
       "--- a/config.toml\n+++ b/config.toml\n token = \"sk-****abcd\"\n"},
      {"a line only moved, not changed, is no change", "-x = 1\n+x = 1\n", "-x = 1\n+x = 1\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(maskDiff(r.diff, "sk-unrelated-key-0000", mark), r.masked);
  }
}

}  // namespace
}  // namespace keywright
