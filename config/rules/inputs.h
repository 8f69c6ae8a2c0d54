// Validation and normalisation of the values written into config.toml. The
// inputs are checked once, by checkInputs, before any question is asked or any
// file is read; everything after it takes checkedInputs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "config/catalogue/messages.h"
#include "platform/result.h"

namespace keywright {

// The inputs of a config update after their one check: the key trimmed and not
// empty, the address normalised, the provider id a slug, the display name
// trimmed or defaulted (builtinProviderName).
struct checkedInputs {
  std::string apiKey;
  std::string baseURL;
  std::string providerID;
  std::string providerName;
};

// Pure: the key is checked first (emptyKeyError, of kind errorKind::emptyKey, then
// keyCharacterErrorText, then a key that is
// only the prefix or holds a masking "*"), then the address (normalizeBaseURL's errors, unchanged),
// then the provider id, which must not be one Codex keeps for itself (reservedProviderError). The
// name never fails.
result<checkedInputs> checkInputs(std::string_view apiKey, std::string_view baseURL,
                                  std::string_view providerID, std::string_view providerName);

// A bearer token travels in an HTTP header line, where only visible ASCII
// (0x21 to 0x7E) stands as it is: white space, control characters and
// non-ASCII bytes would end or change the line. The key check, the doctor and
// the online check's client all hold a token to this one rule.
bool isTokenByte(char c);

// The offset of the first byte of `token` that may not stand in a bearer
// token, or std::string_view::npos when every byte may.
std::size_t firstNonTokenByte(std::string_view token);

// Whether the key begins with the prefix the gateway gives its keys ("sk-").
// A key without it is accepted, but only after the user says yes.
bool hasKeyPrefix(std::string_view apiKey);

// Trims, checks the scheme ("http://" or "https://", lower case) and appends
// "/v1" when the address has no path. Trailing slashes are removed. A scheme
// with no host after it fails like a missing scheme. An address with a query
// or fragment, or ending in an endpoint ("/chat/completions", "/responses"...),
// fails with an error naming the address to use. A missing scheme or host is
// of kind errorKind::badScheme.
result<std::string> normalizeBaseURL(std::string_view raw);

// Lower-cases (Unicode simple mapping) and reduces to a-z, 0-9, "_" and "-".
// Never empty: falls back to builtinProviderID.
std::string slugifyProviderID(std::string_view value);

// Provider ids that Codex keeps for itself, as its configuration loader
// treats them: a file whose model_providers table defines "openai", "ollama" or
// "lmstudio" is refused whole ("reserved built-in provider IDs ... cannot be
// overridden"); "amazon-bedrock" passes that check but names Codex's built-in
// Amazon Bedrock provider, which signs its requests with AWS credentials and
// never sends a bearer token, so a gateway cannot live under that id either.
struct reservedProvider {
  std::string_view id;
  bool refusedByCodex;  // Codex refuses the whole file when it defines this id
};
inline constexpr std::array<reservedProvider, 4> reservedProviders = {{
    {"openai", true},
    {"ollama", true},
    {"lmstudio", true},
    {"amazon-bedrock", false},
}};

// The reserved entry for `id`, or null.
const reservedProvider* findReservedProvider(std::string_view id);

// The display name Codex takes for its own Amazon Bedrock provider, exactly as
// written: a provider so named is signed with AWS credentials, never with the
// bearer token (other spellings are names like any).
inline constexpr std::string_view bedrockProviderName = "Amazon Bedrock";

// The error for a provider id (a slug) that Keywright must not write; empty
// when the id is free.
std::string reservedProviderError(std::string_view id);

}  // namespace keywright
