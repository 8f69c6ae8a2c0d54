// Hiding API keys in what the command line prints. A key is shown as its first
// three and last four characters around "****"; a key of fewer than fourteen
// characters (where that would show half of it or more) is replaced entirely.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

inline constexpr std::string_view maskFill = "****";

// The masked form of one secret value (counted in UTF-8 characters).
std::string maskSecret(std::string_view value);

// `text` with secrets masked, line by line, wherever they stand:
// - the string value of every key whose name (bare or quoted, as in inline
//   tables) holds "token", "key", "secret", "password" or "auth" (not in
//   "author") in any letter case (experimental_bearer_token, "GITHUB_TOKEN",
//   "X-Auth", in any table and in old blocks too), unless the name holds
//   "env": such a value names a variable (env_key = "OPENAI_API_KEY",
//   bearer_token_env_var), it is no secret; the same names' values written as
//   a shell assignment ("export API_KEY=value") or a header ("X-Auth: value",
//   to the end of its text; a scheme word after it stays readable);
// - a word that begins with a key prefix (sk-, ghp_, xoxb-, hf_, AIza...), and
//   a JSON Web Token (eyJ..., three parts joined by dots), in values, comments
//   and arguments alike;
// - the token after "Bearer " or "Basic " (an authorization header);
// - a URL's user and password ("https://user:pass@host") and the value of a
//   query parameter with such a name ("?access_token=...");
// - the value of a command-line option with such a name ("--api-key=...",
//   "--token VALUE", or the next string of an argument list), and of "--pass"
//   and "-p" (also written against it, "-pS3cret", when it is no word option
//   such as "-pthread"); the password of "-u user:password" and "--user
//   user:password";
// - every occurrence of `key` itself, raw or in its quoted (escaped) form.
// Each secret is masked once, whole, even where several rules find it.
std::string maskSecrets(std::string_view text, std::string_view key);

// A unified diff with its secrets masked as maskSecrets does. A changed line
// whose removed and added forms read the same once masked (two keys that end
// in the same characters) gets `changedMark` at its end, before its line
// break, so that it still reads as changed.
std::string maskDiff(std::string_view diff, std::string_view key, std::string_view changedMark);

}  // namespace keywright
