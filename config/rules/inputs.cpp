#include "config/rules/inputs.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/catalogue/gateway.h"
#include "config/rules/text.h"
#include "config/rules/unicode.h"

namespace keywright {

namespace {

constexpr std::string_view httpsPrefix = "https://";
constexpr std::string_view httpPrefix = "http://";
constexpr std::string_view defaultAPIPath = "/v1";
constexpr unsigned decimal = 10;
constexpr unsigned octal = 8;
constexpr unsigned hexadecimal = 16;
constexpr unsigned maxPort = 65535;
constexpr std::size_t maxPortDigits = 5;
constexpr std::size_t ipv4Parts = 4;
constexpr std::size_t ipv6Groups = 8;
constexpr std::size_t byteBits = 8;
constexpr std::uint64_t byteLimit = 256;
constexpr std::uint64_t ipv4Limit = std::uint64_t{1} << 32;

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
  return std::string(prefix) + paddedNumber(value, width, static_cast<int>(hexadecimal));
}

// Empty when every character of `text` is `allowed`; otherwise `errorText`
// filled with the first one that is not and its place (counted in
// characters, from 1). The text itself is never repeated.
template <typename allowedCharacter>
std::string characterError(std::string_view text, allowedCharacter allowed,
                           std::string_view errorText) {
  std::size_t position = 1;
  for (std::size_t at = 0; at < text.size(); ++position) {
    const utf8Char found = decodeUtf8(text, at);
    if (found.valid && allowed(found.codePoint)) {
      at += found.length;
      continue;
    }
    const std::string what =
        found.valid
            ? fillText(keyCodePointText,
                       {{"codePoint", hexText("U+", 4, static_cast<unsigned>(found.codePoint))},
                        {"kind", kindOf(found.codePoint)}})
            : fillText(
                  keyBadByteText,
                  {{"byte", hexText("0x", 2,
                                    static_cast<unsigned>(static_cast<unsigned char>(text[at])))}});
    return fillText(errorText, {{"position", std::to_string(position)}, {"what", what}});
  }
  return {};
}

// Empty when every byte of the key is visible ASCII; otherwise the error.
std::string keyCharacterError(std::string_view key) {
  return characterError(
      key, [](char32_t c) { return c >= firstTokenByte && c <= lastTokenByte; },
      keyCharacterErrorText);
}

// An address holds no blank, control or invisible character: URL parsers
// drop some (a tab), encode others (a space in the path) and refuse the rest
// (in the host), so the request never goes where the text seems to say.
std::string addressCharacterError(std::string_view url) {
  return characterError(
      url, [](char32_t c) { return c > U' ' && c != deleteChar && unicode::isPrintable(c); },
      baseURLCharacterError);
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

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

// A port Codex's URL parser takes: decimal digits (leading zeros allowed)
// with a value from 1 to 65535; 0 parses but reaches nothing.
bool isUsablePort(std::string_view port) {
  if (port.empty() || !std::all_of(port.begin(), port.end(), isDigit)) return false;
  port.remove_prefix(std::min(port.find_first_not_of('0'), port.size()));
  if (port.size() > maxPortDigits) return false;
  unsigned value = 0;
  for (const char c : port) value = value * decimal + static_cast<unsigned>(c - '0');
  return value >= 1 && value <= maxPort;
}

// One part of an IPv4 address as URL parsers read it: decimal, octal after a
// leading 0, hexadecimal after 0x ("0x" alone is 0). No value when it is none
// of these; values beyond 32 bits are held at 2^32, which no part may reach.
std::optional<std::uint64_t> ipv4Number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = decimal;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = hexadecimal;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = octal;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (const char c : part) {
    const char lower = lowerAscii(c);
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower >= 'a' && lower <= 'f') {
      digit = static_cast<unsigned>(lower - 'a') + decimal;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, ipv4Limit);
  }
  return value;
}

std::vector<std::string_view> dotParts(std::string_view host) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t dot = host.find('.', at);
    parts.push_back(host.substr(at, dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  // One trailing dot names the same host.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

// A host whose last label is a number is read as an IPv4 address, and must
// be one ("127.1" is 127.0.0.1; "256.0.0.1" is no address at all).
bool endsInANumber(std::string_view host) {
  const std::string_view last = dotParts(host).back();
  return !last.empty() &&
         (std::all_of(last.begin(), last.end(), isDigit) ||
          ((last.starts_with("0x") || last.starts_with("0X")) && ipv4Number(last).has_value()));
}

bool isIPv4(std::string_view host) {
  const std::vector<std::string_view> parts = dotParts(host);
  if (parts.size() > ipv4Parts) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::optional<std::uint64_t> value = ipv4Number(parts[i]);
    if (!value) return false;
    // The last part fills the bytes the parts before it left.
    const std::uint64_t limit =
        i + 1 < parts.size() ? byteLimit : std::uint64_t{1} << (byteBits * (ipv4Parts - i));
    if (*value >= limit) return false;
  }
  return true;
}

// Four decimal bytes without leading zeros, as an IPv6 address may end.
bool isDottedQuad(std::string_view text) {
  const std::vector<std::string_view> parts = dotParts(text);
  if (parts.size() != ipv4Parts || text.ends_with('.')) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), isDigit) ||
        (part.size() > 1 && part[0] == '0')) {
      return false;
    }
    return std::stoul(std::string(part)) < byteLimit;
  });
}

// The inside of "[...]": eight groups of up to four hexadecimal digits, "::"
// once for a run of zero groups, the last two groups possibly a dotted quad.
bool isIPv6(std::string_view text) {
  std::size_t groups = 0;
  bool compressed = false;
  std::size_t at = 0;
  if (text.starts_with("::")) {
    compressed = true;
    at = 2;
  } else if (text.starts_with(':')) {
    return false;
  }
  while (at < text.size()) {
    if (groups == ipv6Groups) return false;
    if (text[at] == ':') {
      if (compressed) return false;
      compressed = true;
      ++at;
      continue;
    }
    std::size_t length = 0;
    while (at + length < text.size() && length < 4 &&
           std::isxdigit(static_cast<unsigned char>(text[at + length])) != 0) {
      ++length;
    }
    if (at + length < text.size() && text[at + length] == '.') {
      return groups + 2 <= ipv6Groups && isDottedQuad(text.substr(at)) &&
             (compressed || groups + 2 == ipv6Groups);
    }
    if (length == 0) return false;
    at += length;
    ++groups;
    if (at == text.size()) break;
    if (text[at] != ':' || at + 1 == text.size()) return false;
    ++at;
  }
  return compressed ? groups < ipv6Groups + 1 : groups == ipv6Groups;
}

// Characters no host may hold (beyond blanks and controls, refused before):
// URL parsers end the host at some, refuse the others.
constexpr std::string_view forbiddenHostCharacters = "#%/:<>?@[\\]^|";

bool isHostName(std::string_view host) {
  if (host.find_first_of(forbiddenHostCharacters) != std::string_view::npos) return false;
  return !endsInANumber(host) || isIPv4(host);
}

// The authority (between the scheme and the path) of `url`: no user name or
// password, a host, and when there is a colon after it, a usable port.
result<> checkAuthority(std::string_view url, std::size_t schemeLength,
                        std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // The suggestion is checked as any address; the error never repeats the
    // user information, which may hold a password.
    std::string without(url.substr(0, schemeLength));
    without += url.substr(schemeLength + at + 1);
    result<std::string> suggested = normalizeBaseURL(without);
    // The address without the user information is refused for a reason of
    // its own, named without it: nothing after it is no host.
    if (!suggested.ok() && suggested.kind == errorKind::badScheme) {
      return fail(errorKind::badAddress, fillText(baseURLNoHostError, {{"url", without}}));
    }
    if (!suggested.ok()) return fail(errorKind::secretInAddress, std::move(suggested.error));
    return fail(errorKind::secretInAddress,
                fillText(baseURLUserInfoError, {{"suggested", suggested.value}}));
  }
  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  bool bracketed = false;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    const std::string_view after =
        close == std::string_view::npos ? std::string_view() : authority.substr(close + 1);
    if (close == std::string_view::npos || !isIPv6(authority.substr(1, close - 1)) ||
        !(after.empty() || after.starts_with(':'))) {
      return fail(errorKind::badAddress,
                  fillText(baseURLHostError, {{"url", url}, {"host", authority}}));
    }
    host = authority.substr(0, close + 1);
    bracketed = true;
    if (!after.empty()) {
      hasPort = true;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    hasPort = true;
  }
  if (host.empty()) {
    return fail(errorKind::badAddress, fillText(baseURLNoHostError, {{"url", url}}));
  }
  if (!bracketed && !isHostName(host)) {
    return fail(errorKind::badAddress, fillText(baseURLHostError, {{"url", url}, {"host", host}}));
  }
  if (hasPort && port.empty()) {
    return fail(errorKind::badAddress, fillText(baseURLEmptyPortError, {{"url", url}}));
  }
  if (hasPort && !isUsablePort(port)) {
    return fail(errorKind::badAddress, fillText(baseURLPortError, {{"url", url}, {"port", port}}));
  }
  return {};
}

}  // namespace

result<std::string> normalizeBaseURL(std::string_view raw) {
  std::string_view url = trim(raw);
  if (url.empty()) return fail(std::string(emptyBaseURLError));
  // Codex's URL parser reads the scheme in any letter case ("HTTPS://" works);
  // it is written in lower case, as every other program shows it.
  std::size_t schemeLength = 0;
  const std::string head = lowerAscii(url.substr(0, httpsPrefix.size()));
  if (head.starts_with(httpsPrefix)) {
    schemeLength = httpsPrefix.size();
  } else if (head.starts_with(httpPrefix)) {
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

  if (std::string error = addressCharacterError(url); !error.empty()) {
    return fail(errorKind::badAddress, std::move(error));
  }
  const std::string_view remainder = url.substr(schemeLength);
  const std::string_view authority = remainder.substr(0, remainder.find_first_of("/?#"));
  // Nothing at all before the path or query: incomplete, as a bare scheme is.
  if (authority.empty()) return fail(errorKind::badScheme, std::string(schemeError));
  if (result<> usable = checkAuthority(url, schemeLength, authority); !usable.ok()) {
    return fail(std::move(usable));
  }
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
  std::string normalized = lowerAscii(url.substr(0, schemeLength));
  normalized += remainder;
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
