#include "config/rules/text.h"

#include <algorithm>
#include <span>

#include "config/rules/unicode.h"

namespace keywright {

namespace unicode {

namespace {

// The range that could hold c: the last one whose first code point is <= c.
template <typename entry>
const entry* rangeFor(std::span<const entry> table, char32_t c) {
  auto after = std::upper_bound(table.begin(), table.end(), c,
                                [](char32_t value, const entry& e) { return value < e.first; });
  if (after == table.begin()) return nullptr;
  const entry& candidate = *(after - 1);
  return c <= candidate.last ? &candidate : nullptr;
}

}  // namespace

bool isWhiteSpace(char32_t c) {
  return rangeFor(whiteSpaceTable, c) != nullptr;
}

bool isPrintable(char32_t c) {
  return rangeFor(printableTable, c) != nullptr;
}

char32_t toLower(char32_t c) {
  const caseRun* run = rangeFor(lowerTable, c);
  if (run == nullptr || (c - run->first) % static_cast<char32_t>(run->step) != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta);
}

}  // namespace unicode

namespace {

constexpr unsigned char asciiLimit = 0x80;
constexpr unsigned char continuationLow = 0x80;
constexpr unsigned char continuationHigh = 0xBF;
constexpr char32_t continuationBits = 0x3F;
constexpr std::size_t maxSequenceLength = 4;
// The lead byte of U+D000..U+DFFF, whose upper half is the surrogates.
constexpr unsigned char surrogateLead = 0xED;
constexpr char32_t deleteChar = 0x7F;
constexpr char32_t lastBmp = 0xFFFF;

unsigned char byteAt(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]);
}

bool isContinuation(unsigned char b) {
  return b >= continuationLow && b <= continuationHigh;
}

// For each lead byte of a multi-byte sequence: its length, the lead's payload
// bits and the allowed range of the second byte. The narrowed second-byte
// ranges are what exclude overlongs (E0, F0), surrogates (ED) and values above
// U+10FFFF (F4). Lead bytes C0, C1 and F5..FF begin no sequence.
struct leadRule {
  std::size_t length;
  char32_t payloadMask;
  unsigned char secondLow;
  unsigned char secondHigh;
};

bool leadRuleFor(unsigned char lead, leadRule& rule) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    rule = {2, 0x1F, 0x80, 0xBF};
  } else if (lead == 0xE0) {
    rule = {3, 0x0F, 0xA0, 0xBF};
  } else if (lead == surrogateLead) {
    rule = {3, 0x0F, 0x80, 0x9F};
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    rule = {3, 0x0F, 0x80, 0xBF};
  } else if (lead == 0xF0) {
    rule = {4, 0x07, 0x90, 0xBF};
  } else if (lead == 0xF4) {
    rule = {4, 0x07, 0x80, 0x8F};
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    rule = {4, 0x07, 0x80, 0xBF};
  } else {
    return false;
  }
  return true;
}

// The character that ends at `end`, decoded backwards. A well-formed sequence
// ending there starts at the nearest non-continuation byte at most three bytes
// back; anything else makes the last byte an ill-formed one on its own.
utf8Char decodeLast(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t start = end - 1;
  while (start > begin && end - start < maxSequenceLength && isContinuation(byteAt(text, start))) {
    --start;
  }
  utf8Char c = decodeUtf8(text.substr(0, end), start);
  if (c.valid && start + c.length == end) return c;
  return {byteAt(text, end - 1), 1, false};
}

void appendHex(std::string& out, char32_t value, int digits) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(hexDigits[(value >> shift) & 0xF]);
  }
}

// The letter of a two-character escape such as \n, or 0 when c has none. Only
// the escapes every TOML version knows: \a and \v would make Codex refuse the
// file, and older Codex versions \e and \xNN, so every other control
// character is written as \u00NN.
char shortEscape(char32_t c) {
  switch (c) {
    case 0x08: return 'b';
    case 0x0C: return 'f';
    case 0x0A: return 'n';
    case 0x0D: return 'r';
    case 0x09: return 't';
    default: return 0;
  }
}

void appendQuotedChar(std::string& out, std::string_view value, std::size_t at, utf8Char c) {
  if (!c.valid) {
    out += "\\x";
    appendHex(out, c.codePoint, 2);
    return;
  }
  if (c.codePoint == U'"' || c.codePoint == U'\\') {
    out.push_back('\\');
    out.push_back(static_cast<char>(c.codePoint));
    return;
  }
  if (unicode::isPrintable(c.codePoint)) {
    out.append(value.substr(at, c.length));
    return;
  }
  if (char letter = shortEscape(c.codePoint); letter != 0) {
    out.push_back('\\');
    out.push_back(letter);
  } else if (c.codePoint <= lastBmp) {
    out += "\\u";
    appendHex(out, c.codePoint, 4);
  } else {
    out += "\\U";
    appendHex(out, c.codePoint, 8);
  }
}

}  // namespace

void appendUtf8(std::string& out, char32_t c) {
  const auto put = [&](char32_t bits) { out.push_back(static_cast<char>(bits)); };
  if (c < 0x80) {
    put(c);
  } else if (c < 0x800) {
    put(0xC0 | (c >> 6));
    put(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    put(0xE0 | (c >> 12));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  } else {
    put(0xF0 | (c >> 18));
    put(0x80 | ((c >> 12) & 0x3F));
    put(0x80 | ((c >> 6) & 0x3F));
    put(0x80 | (c & 0x3F));
  }
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

utf8Char decodeUtf8(std::string_view text, std::size_t at, utf8Form form) {
  const unsigned char lead = byteAt(text, at);
  if (lead < asciiLimit) return {lead, 1, true};
  const utf8Char illFormed{lead, 1, false};
  leadRule rule{};
  if (!leadRuleFor(lead, rule) || text.size() - at < rule.length) return illFormed;
  if (lead == surrogateLead && form == utf8Form::withSurrogates) rule.secondHigh = continuationHigh;
  const unsigned char second = byteAt(text, at + 1);
  if (second < rule.secondLow || second > rule.secondHigh) return illFormed;
  char32_t codePoint = lead & rule.payloadMask;
  for (std::size_t i = 1; i < rule.length; ++i) {
    const unsigned char next = byteAt(text, at + i);
    if (!isContinuation(next)) return illFormed;
    codePoint = (codePoint << 6) | (next & continuationBits);
  }
  return {codePoint, rule.length, true};
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end) {
    const unsigned char b = byteAt(text, begin);
    if (b < asciiLimit) {
      if (b != ' ' && (b < '\t' || b > '\r')) break;
      ++begin;
      continue;
    }
    const utf8Char c = decodeUtf8(text, begin);
    if (!c.valid || !unicode::isWhiteSpace(c.codePoint)) break;
    begin += c.length;
  }
  while (end > begin) {
    const unsigned char b = byteAt(text, end - 1);
    if (b < asciiLimit) {
      if (b != ' ' && (b < '\t' || b > '\r')) break;
      --end;
      continue;
    }
    const utf8Char c = decodeLast(text, begin, end);
    if (!c.valid || !unicode::isWhiteSpace(c.codePoint)) break;
    end -= c.length;
  }
  return text.substr(begin, end - begin);
}

std::string quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (std::size_t at = 0; at < value.size();) {
    const unsigned char b = byteAt(value, at);
    if (b >= U' ' && b < deleteChar && b != '"' && b != '\\') {
      out.push_back(static_cast<char>(b));
      ++at;
      continue;
    }
    const utf8Char c = decodeUtf8(value, at);
    appendQuotedChar(out, value, at, c);
    at += c.length;
  }
  out.push_back('"');
  return out;
}

namespace {

constexpr char32_t lastC0Control = 0x1F;
constexpr char32_t deleteControl = 0x7F;
constexpr char32_t lastC1Control = 0x9F;

// Characters that change how the rest of a line is shown: the embeddings and
// overrides, and the isolates, of the bidirectional algorithm.
bool isBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// "\\" `letter` and `digits` upper-case hexadecimal digits of `value`.
void appendEscape(std::string& out, char letter, char32_t value, int digits) {
  constexpr std::string_view hexDigits = "0123456789ABCDEF";
  out += '\\';
  out += letter;
  constexpr int bitsPerDigit = 4;
  constexpr char32_t digitMask = 0xF;
  for (int shift = bitsPerDigit * (digits - 1); shift >= 0; shift -= bitsPerDigit) {
    out += hexDigits[(value >> shift) & digitMask];
  }
}

}  // namespace

std::string visibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const utf8Char c = decodeUtf8(text, at);
    const bool kept = c.codePoint == '\t' || c.codePoint == '\n' ||
                      (c.codePoint == '\r' && text.substr(at + 1, 1) == "\n");
    if (!c.valid) {
      appendEscape(out, 'x', static_cast<unsigned char>(text[at]), 2);
    } else if (!kept && (c.codePoint <= lastC0Control || c.codePoint == deleteControl)) {
      appendEscape(out, 'x', c.codePoint, 2);
    } else if ((c.codePoint > deleteControl && c.codePoint <= lastC1Control) ||
               isBidiControl(c.codePoint)) {
      appendEscape(out, 'u', c.codePoint, 4);
    } else {
      out.append(text, at, c.length);
    }
    at += c.length;
  }
  return out;
}

}  // namespace keywright
