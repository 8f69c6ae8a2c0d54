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

// `text` with secrets masked, line by line: the string value of every key whose
// name (bare or quoted, as in inline tables) holds "token", "key", "secret" or
// "password" in any letter case (experimental_bearer_token, env_key,
// "GITHUB_TOKEN", in any table and in old blocks too), the token after every
// "Bearer " (an authorization header in any value or comment), and every
// occurrence of `key` itself, raw or in its quoted (escaped) form.
std::string maskSecrets(std::string_view text, std::string_view key);

}  // namespace keywright
