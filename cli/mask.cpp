#include "cli/mask.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "config/rules/text.h"

namespace keywright {
namespace {

constexpr std::size_t shownHead = 3;
constexpr std::size_t shownTail = 4;
// A key whose name holds one of these words (in any letter case) has its string
// value masked: api_key, X-Api-Key, token_file, client_secret, db_password,
// X-Auth... Masking a value that was no secret costs little in a preview;
// showing one that was costs the secret.
constexpr std::array<std::string_view, 5> secretNameWords = {"token", "key", "secret", "password",
                                                             "auth"};
// "auth" inside "author" names a person, unless it goes on to "authorization".
constexpr std::string_view authorWord = "author";
constexpr std::string_view authorizationStem = "authoriz";
// A name that holds this names an environment variable: its value is the
// variable's name, which the user needs to see.
constexpr std::string_view variableNameWord = "env";
// "Bearer <token>", "Basic <credentials>" in any value or comment: HTTP
// authorization headers.
constexpr std::array<std::string_view, 2> schemeWords = {"bearer", "basic"};
// How secrets of common services begin, the gateway's own first.
constexpr std::array<std::string_view, 13> secretPrefixes = {
    "sk-",    "sk_",   "ghp_",  "gho_", "ghu_", "ghs_", "github_pat_",
    "glpat-", "xoxb-", "xoxp-", "AKIA", "hf_",  "AIza",
};
// A JSON Web Token: three base64url parts joined by dots, the first a JSON
// object ("{\"" encodes as "eyJ").
constexpr std::string_view jwtStart = "eyJ";
constexpr int jwtDots = 2;
// A password written against "-p" ("-pS3cret", mysql's form) is told apart
// from a word option ("-port", "-pthread", "-preserve-root") and a short
// flag value ("-p1") by its length and by holding more than lower-case
// letters and hyphens.
constexpr std::size_t shortestAttachedPassword = 4;
constexpr std::string_view schemeSeparator = "://";

// A piece of a line to be masked: [begin, end). `whole`: nothing of it is
// shown, not even its ends (a URL's user and password are short and mean
// something in part).
struct span {
  std::size_t begin;
  std::size_t end;
  bool whole = false;
};

bool isBareKeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}
// What a token of a service is made of (no quote, blank, separator or "*": a
// masked value is never taken for a new secret).
bool isTokenChar(char c) {
  return isBareKeyChar(c) || c == '.' || c == '~' || c == '+' || c == '/' || c == '=';
}
bool isBlank(char c) {
  return c == ' ' || c == '\t';
}
bool isLineEnd(char c) {
  return c == '\n' || c == '\r';
}
bool isQuote(char c) {
  return c == '"' || c == '\'';
}
// Where a value in a URL, an argument or a header ends.
bool endsValue(char c) {
  return isBlank(c) || isLineEnd(c) || isQuote(c) || c == ',' || c == '&' || c == '#' || c == ']' ||
         c == '}' || c == ')' || c == ';';
}

bool isSecretName(std::string_view name) {
  std::string lower = lowerAscii(name);
  if (lower.find(variableNameWord) != std::string::npos) return false;
  for (std::size_t at = lower.find(authorWord); at != std::string::npos;
       at = lower.find(authorWord, at)) {
    if (lower.compare(at, authorizationStem.size(), authorizationStem) == 0) {
      at += authorWord.size();
    } else {
      lower.replace(at, authorWord.size(), authorWord.size(), '.');
    }
  }
  return std::any_of(secretNameWords.begin(), secretNameWords.end(),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool isBase64URLChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

std::size_t valueEnd(std::string_view line, std::size_t from) {
  while (from < line.size() && !endsValue(line[from])) ++from;
  return from;
}

void add(std::vector<span>& spans, std::size_t begin, std::size_t end, bool whole = false) {
  if (end > begin) spans.push_back({begin, end, whole});
}

// The end of a quoted text that opens at `open` (the quote itself): the index
// of the closing quote, or of the line end when it is not closed on this line.
std::size_t closingQuote(std::string_view line, std::size_t open) {
  const char quote = line[open];
  std::size_t close = open + 1;
  while (close < line.size() && line[close] != quote && !isLineEnd(line[close])) {
    close += (quote == '"' && line[close] == '\\' && close + 1 < line.size()) ? 2 : 1;
  }
  return std::min(close, line.size());
}

// Where the name of a key that starts at `i` ends (bare, or quoted as in
// "X-Api-Key"), or npos when none starts there. `name` gets the name. A quoted
// text counts as a name only when "=" follows it; any other quote (an
// apostrophe in a comment, a string value) is passed over by one character, so
// that what stands inside it is still looked at.
std::size_t keyNameEnd(std::string_view line, std::size_t i, std::string_view& name) {
  if (isQuote(line[i])) {
    const std::size_t close = closingQuote(line, i);
    if (close == line.size() || line[close] != line[i]) return std::string_view::npos;
    std::size_t p = close + 1;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || line[p] != '=') return std::string_view::npos;
    name = line.substr(i + 1, close - i - 1);
    return close + 1;
  }
  if (!isBareKeyChar(line[i]) || (i > 0 && isBareKeyChar(line[i - 1]))) {
    return std::string_view::npos;
  }
  std::size_t end = i;
  while (end < line.size() && isBareKeyChar(line[end])) ++end;
  name = line.substr(i, end - i);
  return end;
}

// Whether the text at `at` is an authorization scheme word and a blank
// ("Bearer abc"): schemeTokens masks what follows, the word stays readable.
bool opensWithScheme(std::string_view line, std::size_t at) {
  const std::string word = lowerAscii(line.substr(at, valueEnd(line, at) - at));
  return at + word.size() < line.size() && isBlank(line[at + word.size()]) &&
         std::find(schemeWords.begin(), schemeWords.end(), word) != schemeWords.end();
}

// The string values of secret-looking keys.
void secretValues(std::string_view line, std::vector<span>& spans) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::string_view name;
    const std::size_t nameEnd = keyNameEnd(line, i, name);
    if (nameEnd == std::string_view::npos) {
      ++i;
      continue;
    }
    i = nameEnd;
    if (!isSecretName(name)) continue;
    // A shell assignment ("export API_KEY=value", in a command string or a
    // comment): the value follows the "=" at once, unquoted.
    if (i + 1 < line.size() && line[i] == '=' && !isBlank(line[i + 1]) && !isQuote(line[i + 1]) &&
        !endsValue(line[i + 1])) {
      i = valueEnd(line, i + 1);
      add(spans, nameEnd + 1, i);
      continue;
    }
    // A header written out ("X-Auth: value", "api_key: value"); after an
    // authorization scheme word the credentials are schemeTokens'.
    if (i + 1 < line.size() && line[i] == ':' && isBlank(line[i + 1])) {
      std::size_t p = i + 1;
      while (p < line.size() && isBlank(line[p])) ++p;
      if (opensWithScheme(line, p)) continue;
      // A header's value runs to the end of its text, blanks and all.
      std::size_t end = p;
      while (end < line.size() && !isQuote(line[end]) && !isLineEnd(line[end])) ++end;
      while (end > p && isBlank(line[end - 1])) --end;
      add(spans, p, end);
      i = end;
      continue;
    }
    std::size_t p = i;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || line[p] != '=') continue;
    ++p;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || !isQuote(line[p])) continue;
    // A multi-line string's first line is masked from its opening quotes on.
    std::size_t open = p;
    if (line.substr(p, 3) == "\"\"\"" || line.substr(p, 3) == "\'\'\'") open = p + 2;
    if (opensWithScheme(line, open + 1)) continue;
    const std::size_t close = closingQuote(line, open);
    add(spans, open + 1, close);
    i = close;
  }
}

// The credentials after "Bearer " or "Basic " (any letter case).
void schemeTokens(std::string_view line, std::vector<span>& spans) {
  const std::string lower = lowerAscii(line);
  for (const std::string_view word : schemeWords) {
    for (std::size_t at = lower.find(word); at != std::string::npos;
         at = lower.find(word, at + 1)) {
      std::size_t p = at + word.size();
      if ((at > 0 && isBareKeyChar(line[at - 1])) || p == line.size() || !isBlank(line[p])) {
        continue;
      }
      while (p < line.size() && isBlank(line[p])) ++p;
      std::size_t end = p;
      while (end < line.size() && !isBlank(line[end]) && !isLineEnd(line[end]) &&
             !isQuote(line[end])) {
        ++end;
      }
      add(spans, p, end);
    }
  }
}

// Words that begin with a key prefix, wherever they stand.
void prefixedTokens(std::string_view line, std::vector<span>& spans) {
  for (const std::string_view prefix : secretPrefixes) {
    for (std::size_t at = line.find(prefix); at != std::string_view::npos;
         at = line.find(prefix, at + 1)) {
      if (at > 0 && isTokenChar(line[at - 1])) continue;
      std::size_t end = at + prefix.size();
      while (end < line.size() && isTokenChar(line[end])) ++end;
      if (end > at + prefix.size()) add(spans, at, end);
    }
  }
}

// JSON Web Tokens, wherever they stand.
void webTokens(std::string_view line, std::vector<span>& spans) {
  for (std::size_t at = line.find(jwtStart); at != std::string_view::npos;
       at = line.find(jwtStart, at + 1)) {
    if (at > 0 && isTokenChar(line[at - 1])) continue;
    std::size_t end = at;
    int dots = 0;
    while (end < line.size() &&
           (isBase64URLChar(line[end]) || (line[end] == '.' && dots < jwtDots))) {
      if (line[end] == '.') ++dots;
      ++end;
    }
    if (dots == jwtDots) add(spans, at, end);
  }
}

// A URL's user information, and the values of its secret-looking parameters.
void urlSecrets(std::string_view line, std::vector<span>& spans) {
  for (std::size_t at = line.find(schemeSeparator); at != std::string_view::npos;
       at = line.find(schemeSeparator, at + 1)) {
    const std::size_t host = at + schemeSeparator.size();
    std::size_t end = host;
    while (end < line.size() && !endsValue(line[end]) && line[end] != '/' && line[end] != '?') {
      ++end;
    }
    const std::size_t userEnd = line.substr(host, end - host).rfind('@');
    if (userEnd != std::string_view::npos) add(spans, host, host + userEnd, true);
  }
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] != '?' && line[at] != '&') continue;
    std::size_t equals = at + 1;
    while (equals < line.size() && isBareKeyChar(line[equals])) ++equals;
    if (equals == at + 1 || equals == line.size() || line[equals] != '=') continue;
    if (isSecretName(line.substr(at + 1, equals - at - 1))) {
      add(spans, equals + 1, valueEnd(line, equals + 1));
    }
  }
}

// What an option's value holds, by the option's name.
enum class optionValue { plain, secret, credentials };

// Long options ("--name", without its dashes): a secret-looking name, and
// "--pass"; "--user user:password" (curl, wget) carries credentials.
// Short ones: "-p" is the password of many tools (mysql, sshpass, zip...),
// "-u user:password" curl's credentials. Masking a value that was a port or a
// plain user name costs little; showing a password costs it.
optionValue valueOfOption(std::string_view name, bool longForm) {
  if (longForm) {
    if (name == "user") return optionValue::credentials;
    if (name == "pass" || isSecretName(name)) return optionValue::secret;
    return optionValue::plain;
  }
  if (name == "p") return optionValue::secret;
  if (name == "u") return optionValue::credentials;
  return optionValue::plain;
}

// Masks an option's value [begin, end): a secret as one, credentials only
// after their first colon and whole (a password is short and means something
// in part); credentials without a colon are a user name alone.
void addOptionValue(std::string_view line, std::size_t begin, std::size_t end, optionValue kind,
                    std::vector<span>& spans) {
  if (kind == optionValue::secret) {
    add(spans, begin, end);
    return;
  }
  const std::size_t colon = line.substr(begin, end - begin).find(':');
  if (colon != std::string_view::npos) add(spans, begin + colon + 1, end, true);
}

// The value of a secret-looking option: "--api-key=VALUE", "--token VALUE",
// "-p VALUE", or "--token", "VALUE" in an argument list.
void optionValues(std::string_view line, std::vector<span>& spans) {
  for (std::size_t at = line.find('-'); at != std::string_view::npos; at = line.find('-', at + 1)) {
    if (at > 0 && isBareKeyChar(line[at - 1])) continue;
    const bool longForm = at + 1 < line.size() && line[at + 1] == '-';
    const std::size_t nameBegin = at + (longForm ? 2 : 1);
    std::size_t end = nameBegin;
    while (end < line.size() && isBareKeyChar(line[end])) ++end;
    if (end == nameBegin) continue;
    if (!longForm && end != nameBegin + 1) {
      // A short option is one letter: "-port" and "-p1" are no "-p", but a
      // password may be written against it.
      if (valueOfOption(line.substr(nameBegin, 1), false) == optionValue::secret) {
        const std::size_t valueEnds = valueEnd(line, nameBegin + 1);
        const std::string_view value = line.substr(nameBegin + 1, valueEnds - nameBegin - 1);
        const bool wordLike = std::all_of(
            value.begin(), value.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
        if (value.size() >= shortestAttachedPassword && !wordLike) {
          add(spans, nameBegin + 1, valueEnds);
        }
      }
      continue;
    }
    const optionValue kind = valueOfOption(line.substr(nameBegin, end - nameBegin), longForm);
    if (kind == optionValue::plain) continue;
    std::size_t p = end;
    if (longForm && p < line.size() && line[p] == '=') {
      addOptionValue(line, p + 1, valueEnd(line, p + 1), kind, spans);
      continue;
    }
    if (p < line.size() && isBlank(line[p])) {
      while (p < line.size() && isBlank(line[p])) ++p;
      // Not another option, a quoted text or the "=" of a TOML key named "p".
      if (p < line.size() && !isQuote(line[p]) && line[p] != '-' && line[p] != '=') {
        addOptionValue(line, p, valueEnd(line, p), kind, spans);
      }
      continue;
    }
    // The option closes its string: the value is the next string, after a comma.
    if (p == line.size() || !isQuote(line[p])) continue;
    ++p;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || line[p] != ',') continue;
    ++p;
    while (p < line.size() && isBlank(line[p])) ++p;
    if (p == line.size() || !isQuote(line[p])) continue;
    addOptionValue(line, p + 1, closingQuote(line, p), kind, spans);
  }
}

void occurrences(std::string_view line, std::string_view what, std::vector<span>& spans) {
  if (what.empty()) return;
  for (std::size_t at = line.find(what); at != std::string_view::npos;
       at = line.find(what, at + what.size())) {
    add(spans, at, at + what.size());
  }
}

// One line with every span masked; overlapping spans are joined and masked once.
std::string maskLine(std::string_view line, std::string_view key, std::string_view escapedKey) {
  std::vector<span> spans;
  secretValues(line, spans);
  schemeTokens(line, spans);
  prefixedTokens(line, spans);
  webTokens(line, spans);
  urlSecrets(line, spans);
  optionValues(line, spans);
  occurrences(line, key, spans);
  occurrences(line, escapedKey, spans);
  std::sort(spans.begin(), spans.end(),
            [](const span& a, const span& b) { return a.begin < b.begin; });
  std::string out;
  std::size_t done = 0;
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t begin = spans[i].begin;
    std::size_t end = spans[i].end;
    bool whole = spans[i].whole;
    for (++i; i < spans.size() && spans[i].begin < end; ++i) {
      end = std::max(end, spans[i].end);
      whole = whole || spans[i].whole;
    }
    out.append(line, done, begin - done);
    out += whole ? std::string(maskFill) : maskSecret(line.substr(begin, end - begin));
    done = end;
  }
  out.append(line, done);
  return out;
}

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// A line without its line break.
std::string_view body(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string maskSecret(std::string_view value) {
  // Byte offset of each character; an ill-formed byte counts as one.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < value.size(); i += decodeUtf8(value, i).length) starts.push_back(i);
  // Showing seven characters of a short value would give most of it away: the
  // ends are shown only when at least as many characters stay hidden.
  if (starts.size() < 2 * (shownHead + shownTail)) return std::string(maskFill);
  const std::size_t headEnd = starts[shownHead];
  const std::size_t tailStart = starts[starts.size() - shownTail];
  return std::string(value.substr(0, headEnd)) + std::string(maskFill) +
         std::string(value.substr(tailStart));
}

std::string maskSecrets(std::string_view text, std::string_view key) {
  const std::string quotedKey = quoted(key);
  const std::string_view escapedKey = std::string_view(quotedKey).substr(1, quotedKey.size() - 2);
  std::string out;
  for (const std::string_view line : linesOf(text)) {
    out += maskLine(line, key, escapedKey != key ? escapedKey : std::string_view());
  }
  return out;
}

std::string maskDiff(std::string_view diff, std::string_view key, std::string_view changedMark) {
  const std::vector<std::string_view> lines = linesOf(diff);
  std::vector<std::string> masked;
  masked.reserve(lines.size());
  for (const std::string_view line : lines) masked.push_back(maskSecrets(line, key));
  // A change is a run of removed lines and the run of added lines after it;
  // their lines are paired in order.
  const auto isRemoved = [&](std::size_t i) {
    return lines[i].starts_with('-') && !lines[i].starts_with("---");
  };
  const auto isAdded = [&](std::size_t i) {
    return lines[i].starts_with('+') && !lines[i].starts_with("+++");
  };
  for (std::size_t i = 0; i < lines.size();) {
    if (!isRemoved(i)) {
      ++i;
      continue;
    }
    std::size_t removedEnd = i;
    while (removedEnd < lines.size() && isRemoved(removedEnd)) ++removedEnd;
    std::size_t addedEnd = removedEnd;
    while (addedEnd < lines.size() && isAdded(addedEnd)) ++addedEnd;
    for (std::size_t r = i, a = removedEnd; r < removedEnd && a < addedEnd; ++r, ++a) {
      if (body(lines[r]).substr(1) == body(lines[a]).substr(1) ||
          body(masked[r]).substr(1) != body(masked[a]).substr(1)) {
        continue;
      }
      const std::size_t bodyLength = body(masked[a]).size();
      masked[a].insert(bodyLength, changedMark);
    }
    i = addedEnd;
  }
  std::string out;
  for (const std::string& line : masked) out += line;
  return out;
}

}  // namespace keywright
