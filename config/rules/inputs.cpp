#include "config/rules/inputs.h"

#include <algorithm>
#include <array>

#include "config/catalogue/gateway.h"
#include "config/rules/text.h"
#include "config/rules/unicode.h"

namespace keywright {

namespace {

constexpr std::string_view httpsPrefix = "https://";
constexpr std::string_view httpPrefix = "http://";
constexpr std::string_view defaultAPIPath = "/v1";

bool isSlugChar(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'-';
}

// The routes Codex and other clients call below the API address; an address
// that ends in one is an endpoint, not the address to configure.
constexpr std::array<std::string_view, 4> endpointPaths = {"/chat/completions", "/completions",
                                                           "/responses", "/models"};

// The endpoint `path` ends with (in any letter case, as written), or "".
std::string_view endpointAtEnd(std::string_view path) {
  const std::string lower = lowerAscii(path);
  for (const std::string_view endpoint : endpointPaths) {
    if (std::string_view(lower).ends_with(endpoint)) {
      return path.substr(path.size() - endpoint.size());
    }
  }
  return {};
}

// Trailing slashes go. White space that only stood before such slashes
// ("http://h/ /") would otherwise end the written address, and normalising
// that again would give another result; so slashes and white space are
// removed from the end until neither is left.
std::string_view withoutTrailingSlashes(std::string_view url) {
  for (std::size_t before = 0; before != url.size();) {
    before = url.size();
    url = url.substr(0, url.find_last_not_of('/') + 1);
    url = trim(url);
  }
  return url;
}

// The address the user meant: `url` less its query or fragment and less every
// endpoint at its end ("/v1/responses/responses" gives "/v1").
std::string_view meantAddress(std::string_view url, std::size_t schemeLength) {
  if (const std::size_t extra = url.find_first_of("?#", schemeLength);
      extra != std::string_view::npos) {
    url = url.substr(0, extra);
  }
  for (std::size_t before = 0; before != url.size();) {
    before = url.size();
    url = withoutTrailingSlashes(url);
    const std::string_view rest = url.substr(std::min(schemeLength, url.size()));
    url.remove_suffix(endpointAtEnd(rest).size());
  }
  return url;
}

}  // namespace

result<std::string> normalizeBaseURL(std::string_view raw) {
  std::string_view url = trim(raw);
  if (url.empty()) return fail(std::string(emptyBaseURLError));
  std::size_t schemeLength = 0;
  if (url.starts_with(httpsPrefix)) {
    schemeLength = httpsPrefix.size();
  } else if (url.starts_with(httpPrefix)) {
    schemeLength = httpPrefix.size();
  } else {
    return fail(errorKind::badScheme, std::string(schemeError));
  }

  url = withoutTrailingSlashes(url);
  // A scheme with nothing but slashes or blanks after it ("https://",
  // "https:///") has no host, and the removal above has eaten into the
  // scheme's own slashes: "https:/v1" would be a broken address reported as
  // success, so it is rejected as incomplete instead.
  if (url.size() <= schemeLength) return fail(errorKind::badScheme, std::string(schemeError));

  std::string_view remainder = url;
  if (remainder.starts_with(httpsPrefix)) remainder.remove_prefix(httpsPrefix.size());
  if (remainder.starts_with(httpPrefix)) remainder.remove_prefix(httpPrefix.size());
  // Codex appends "/responses" to the address as text: after a query or a
  // fragment that lands in the wrong part, and after an endpoint it names a
  // route no gateway has. The error names the address to use instead (or,
  // when nothing usable is left, why not).
  if (const std::string_view meant = meantAddress(url, schemeLength); meant != url) {
    result<std::string> suggested = normalizeBaseURL(meant);
    if (!suggested.ok()) return suggested;
    const bool extras = remainder.find_first_of("?#") != std::string_view::npos;
    return fail(fillText(
        extras ? baseURLExtrasError : baseURLEndpointError,
        {{"url", url}, {"endpoint", endpointAtEnd(remainder)}, {"suggested", suggested.value}}));
  }
  std::string normalized(url);
  if (remainder.find('/') == std::string_view::npos) normalized += defaultAPIPath;
  return normalized;
}

std::string slugifyProviderID(std::string_view value) {
  const std::string_view text = trim(value);
  std::string slug;
  slug.reserve(text.size());
  bool inRun = false;
  for (std::size_t at = 0; at < text.size();) {
    // An ill-formed byte is a character outside a-z like any other: it joins
    // the run that becomes one "_".
    const utf8Char c = decodeUtf8(text, at);
    at += c.length;
    const char32_t lower = c.valid ? unicode::toLower(c.codePoint) : char32_t{0};
    if (c.valid && isSlugChar(lower)) {
      slug.push_back(static_cast<char>(lower));
      inRun = false;
    } else if (!inRun) {
      slug.push_back('_');
      inRun = true;
    }
  }
  const std::size_t first = slug.find_first_not_of('_');
  if (first == std::string::npos) return std::string(builtinProviderID);
  return slug.substr(first, slug.find_last_not_of('_') - first + 1);
}

const reservedProvider* findReservedProvider(std::string_view id) {
  for (const reservedProvider& reserved : reservedProviders) {
    if (reserved.id == id) return &reserved;
  }
  return nullptr;
}

std::string reservedProviderError(std::string_view id) {
  const reservedProvider* reserved = findReservedProvider(id);
  if (reserved == nullptr) return "";
  return fillText(reserved->refusedByCodex ? reservedByCodexError : reservedForBedrockError,
                  {{"id", id}});
}

namespace {

// Visible ASCII: the bytes that stand in a bearer token as they are.
constexpr char firstTokenByte = 0x21;
constexpr char lastTokenByte = 0x7E;
constexpr char32_t lastControl = 0x1F;
constexpr char32_t deleteChar = 0x7F;
constexpr char32_t firstC1Control = 0x80;
constexpr char32_t lastC1Control = 0x9F;
constexpr char32_t fullWidthFirst = 0xFF01;
constexpr char32_t fullWidthLast = 0xFF60;
// What a masked key is filled with; no key the gateway issues holds it.
constexpr char maskedKeyCharacter = '*';

// A short Chinese name for the kind of character, for the error text.
std::string_view kindOf(char32_t c) {
  for (const characterName& named : characterNames) {
    if (named.codePoint == c) return named.name;
  }
  if (c <= lastControl || c == deleteChar || (c >= firstC1Control && c <= lastC1Control))
    return controlCharacterKind;
  if (unicode::isWhiteSpace(c)) return whiteSpaceKind;
  if (c >= fullWidthFirst && c <= fullWidthLast) return fullWidthKind;
  if (!unicode::isPrintable(c)) return invisibleKind;
  return nonAsciiKind;
}

// "U+" and at least four hexadecimal digits, or for a byte that begins no
// character, "0x" and two.
std::string hexText(std::string_view prefix, std::size_t width, unsigned value) {
  constexpr int hexadecimal = 16;
  return std::string(prefix) + paddedNumber(value, width, hexadecimal);
}

// Empty when every byte of the key is visible ASCII; otherwise the error,
// naming the first character that is not and its place (counted in
// characters, from 1). The key itself is never repeated.
std::string keyCharacterError(std::string_view key) {
  std::size_t position = 1;
  for (std::size_t at = 0; at < key.size(); ++position) {
    if (isTokenByte(key[at])) {
      ++at;
      continue;
    }
    const utf8Char found = decodeUtf8(key, at);
    const std::string what =
        found.valid
            ? fillText(keyCodePointText,
                       {{"codePoint", hexText("U+", 4, static_cast<unsigned>(found.codePoint))},
                        {"kind", kindOf(found.codePoint)}})
            : fillText(
                  keyBadByteText,
                  {{"byte",
                    hexText("0x", 2, static_cast<unsigned>(static_cast<unsigned char>(key[at])))}});
    return fillText(keyCharacterErrorText,
                    {{"position", std::to_string(position)}, {"what", what}});
  }
  return {};
}

}  // namespace

bool isTokenByte(char c) {
  return c >= firstTokenByte && c <= lastTokenByte;
}

std::size_t firstNonTokenByte(std::string_view token) {
  for (std::size_t at = 0; at < token.size(); ++at) {
    if (!isTokenByte(token[at])) return at;
  }
  return std::string_view::npos;
}

bool hasKeyPrefix(std::string_view apiKey) {
  return apiKey.starts_with(keyPrefix);
}

result<checkedInputs> checkInputs(std::string_view apiKey, std::string_view baseURL,
                                  std::string_view providerID, std::string_view providerName) {
  const std::string_view key = trim(apiKey);
  if (key.empty()) return fail(errorKind::emptyKey, std::string(emptyKeyError));
  if (std::string error = keyCharacterError(key); !error.empty()) return fail(std::move(error));
  // Visible ASCII, but visibly not a key: the gateway would refuse it, and
  // the online check would send it.
  if (key == keyPrefix) return fail(fillText(keyOnlyPrefixError, {{"prefix", keyPrefix}}));
  if (key.find(maskedKeyCharacter) != std::string_view::npos) {
    return fail(std::string(keyMaskedError));
  }
  result<std::string> address = normalizeBaseURL(baseURL);
  if (!address.ok()) return fail(std::move(address));
  std::string slug = slugifyProviderID(providerID);
  if (std::string reserved = reservedProviderError(slug); !reserved.empty()) {
    return fail(std::move(reserved));
  }
  std::string_view name = trim(providerName);
  if (name.empty()) name = builtinProviderName;
  if (name == bedrockProviderName) return fail(fillText(bedrockNameError, {{"name", name}}));
  return checkedInputs{std::string(key), std::move(address.value), std::move(slug),
                       std::string(name)};
}

}  // namespace keywright
