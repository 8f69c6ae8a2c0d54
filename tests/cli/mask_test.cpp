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
       "token_file = \"/tmp/x\"\nenv_key = \"OPENAI_API_KEY\"\nApiKeyHelper = \"abcdefghijklmn\"\n",
       key, "token_file = \"****\"\nenv_key = \"OPE****_KEY\"\nApiKeyHelper = \"abc****klmn\"\n"},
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
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(maskSecrets(r.text, r.key), r.masked);
  }
}

}  // namespace
}  // namespace keywright
