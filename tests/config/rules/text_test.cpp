/*
 * Checks UTF-8 decoding, white-space trimming, quoting and visible escapes, with sweeps over whole
 * ranges beside tables of edge cases. A local encoder supplies the characters for the sweeps, and
 * a local well-formedness check judges raw byte sequences, so the decoder is measured against a
 * separate computation. The trimming and quoting sweeps take their character classes from the
 * unicode functions, so they show that the code agrees with those functions, not that the classes
 * themselves are right.
 */
#include "config/rules/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/rules/unicode.h"

namespace keywright {
namespace {

// Plain UTF-8 encoder for the tests, independent of the decoder under test.
std::string encode(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+4E2D gives E4 (top 4 bits, 0x4), B8 (middle 6 bits, 0x38) and AD (low 6 bits, 0x2D).
    // Surrogates would be encoded here too, so callers skip them.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Reference for one sequence of 2 to 4 bytes: well-formed exactly when its
// bit pattern decodes to a scalar value whose shortest encoding it is.
bool referenceWellFormed(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const std::size_t n = bytes.size();
  char32_t c = 0;
  // Smallest value that needs this many bytes; a lower result means an overlong form. C0 AF
  // decodes to 0x2F, which is under 0x80, so it is refused at the end.
  char32_t minimum = 0;
  if (n == 2 && (b(0) & 0xE0) == 0xC0) {
    c = b(0) & 0x1F;
    minimum = 0x80;
  } else if (n == 3 && (b(0) & 0xF0) == 0xE0) {
    c = b(0) & 0x0F;
    minimum = 0x800;
  } else if (n == 4 && (b(0) & 0xF8) == 0xF0) {
    c = b(0) & 0x07;
    minimum = 0x10000;
  } else {
    return false;
  }
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return false;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // The upper bound matters only for four bytes: F4 90 80 80 matches the bit pattern but decodes
  // to 0x110000.
  return c >= minimum && c <= 0x10FFFF && !isSurrogate(c);
}

TEST(DecodeUtf8, EveryScalarValueRoundTrips) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (isSurrogate(c)) continue;
    const std::string bytes = encode(c);
    const utf8Char d = decodeUtf8(bytes, 0);
    // A plain comparison with FAIL stops at the first wrong value, so one defect does not print a
    // message for each of a million characters.
    if (!d.valid || d.codePoint != c || d.length != bytes.size()) {
      FAIL() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

TEST(DecodeUtf8, EveryTwoAndThreeByteSequenceMatchesTheReference) {
  std::string bytes(3, '\0');
  // Leads below 0x80 are left out: they are whole characters of one byte, for which the reference
  // returns false.
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      bytes[0] = static_cast<char>(lead);
      bytes[1] = static_cast<char>(second);
      const bool two = referenceWellFormed(std::string_view(bytes).substr(0, 2));
      for (unsigned third = 0; third <= 0xFF; ++third) {
        bytes[2] = static_cast<char>(third);
        const bool three = referenceWellFormed(bytes);
        const utf8Char d = decodeUtf8(bytes, 0);
        const bool expectValid = two || three;
        // A sequence cannot be valid at both lengths, since the lead byte's bits fix the length.
        // After a valid pair such as C3 A9 the third byte must be ignored, and an ill-formed
        // sequence counts as one byte.
        const std::size_t expectLength = three ? 3 : two ? 2 : 1;
        // Ill-formed input must hand back its lead byte as the code point. For valid input only
        // validity and length are compared here; the round trip above covers the value.
        if (d.valid != expectValid || d.length != expectLength ||
            (!d.valid && d.codePoint != lead)) {
          FAIL() << std::hex << lead << " " << second << " " << third;
        }
      }
    }
  }
}

// The window layer's form differs from strict UTF-8 in one place only: a
// surrogate encoded on its own (ED A0..BF 80..BF) is that code point.
TEST(DecodeUtf8, WithSurrogatesDiffersOnlyOnEncodedSurrogates) {
  std::string bytes(3, '\0');
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (unsigned third = 0; third <= 0xFF; ++third) {
        bytes = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
        const utf8Char strict = decodeUtf8(bytes, 0);
        const utf8Char loose = decodeUtf8(bytes, 0, utf8Form::withSurrogates);
        const bool surrogate =
            lead == 0xED && second >= 0xA0 && second <= 0xBF && third >= 0x80 && third <= 0xBF;
        // The lead ED contributes 0xD000 and the other two bytes six bits each: ED A0 80 gives
        // 0xD800 and ED BF BF gives 0xDFFF. Strict decoding takes the same input as one ill-formed
        // byte, hence the length of 3 against 1 below.
        const char32_t expected =
            surrogate ? 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F) : strict.codePoint;
        if (loose.valid != (strict.valid || surrogate) || loose.codePoint != expected ||
            loose.length != (surrogate ? 3u : strict.length)) {
          FAIL() << std::hex << lead << " " << second << " " << third;
        }
      }
    }
  }
  // A cut surrogate form is ill-formed in both forms.
  EXPECT_FALSE(decodeUtf8("\xED\xA0", 0, utf8Form::withSurrogates).valid);
}

TEST(DecodeUtf8, FourByteSequencesMatchTheReference) {
  // The last two bytes are only sampled, at the edges of the continuation range 80..BF and at
  // points within it. That makes 409,600 sequences instead of 268 million. The second byte is
  // swept in full because, together with the lead, it decides overlong forms and values above
  // U+10FFFF.
  const unsigned probes[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  std::string bytes(4, '\0');
  for (unsigned lead = 0xF0; lead <= 0xFF; ++lead) {
    for (unsigned second = 0; second <= 0xFF; ++second) {
      for (unsigned third : probes) {
        for (unsigned fourth : probes) {
          bytes = {static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                   static_cast<char>(fourth)};
          const bool valid = referenceWellFormed(bytes);
          const utf8Char d = decodeUtf8(bytes, 0);
          if (d.valid != valid || d.length != (valid ? 4u : 1u)) {
            FAIL() << std::hex << lead << " " << second << " " << third << " " << fourth;
          }
        }
      }
    }
  }
}

TEST(DecodeUtf8, IllFormedInputIsByteByByte) {
  struct row {
    std::string_view name;
    std::string_view bytes;
  };
  // The last row's literal is split because a hex escape takes every hex digit that follows, so
  // the A would otherwise become part of the escape before it.
  const row rows[] = {
      {"stray continuation", "\x80"},
      {"overlong slash", "\xC0\xAF"},
      {"overlong two-byte", "\xC1\xBF"},
      {"overlong three-byte", "\xE0\x80\xAF"},
      {"overlong four-byte", "\xF0\x80\x80\xAF"},
      {"high surrogate", "\xED\xA0\x80"},
      {"low surrogate", "\xED\xBF\xBF"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"F5 lead", "\xF5\x80\x80\x80"},
      {"FF", "\xFF"},
      {"truncated two-byte", "\xC3"},
      {"truncated three-byte", "\xE4\xB8"},
      {"truncated four-byte", "\xF0\x9F\x98"},
      {"three-byte cut by ASCII",
       "\xE4\xB8"
       "A"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const utf8Char d = decodeUtf8(r.bytes, 0);
    EXPECT_FALSE(d.valid);
    // Only the first byte is consumed even where more of the sequence fits, as in F0 9F 98, so
    // decoding can resume at the very next byte.
    EXPECT_EQ(d.length, 1u);
    EXPECT_EQ(d.codePoint, static_cast<unsigned char>(r.bytes[0]));
  }
  // Decoding starts where asked and never reads past the end.
  const std::string_view text = "a\xE4\xB8\xAD";
  EXPECT_EQ(decodeUtf8(text, 1).codePoint, U'\u4E2D');
  // The shortened view still points into the full text, so the missing byte AD lies right behind
  // its end. A decoder that read past the view would find a complete character and report it as
  // valid.
  EXPECT_FALSE(decodeUtf8(text.substr(0, 3), 1).valid);
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEnds) {
  struct row {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  // Several rows check that trimming from the end finds where a character starts. In "lead byte
  // then a real space" the last four bytes are F0 E3 80 80, yet only E3 80 80 is the space and F0
  // must stay. The overlong C0 A0 has the bits of a plain space but is ill-formed, so it stops the
  // trimming.
  const row rows[] = {
      {"empty", "", ""},
      {"only spaces", "   ", ""},
      {"ASCII controls", "\t\n\v\f\r x \r\n", "x"},
      {"inside stays", "  a b\tc  ", "a b\tc"},
      {"ideographic space", "\u3000key\u3000", "key"},
      {"next line and no-break space", "\u0085\u00A0key\u00A0\u0085", "key"},
      {"ogham, en quad, hair space", "\u1680\u2000\u200Akey\u200A", "key"},
      {"separators and narrow spaces", "\u2028\u2029\u202F\u205Fkey\u205F\u2028", "key"},
      {"zero width space is not white", "\u200Bkey\u200B", "\u200Bkey\u200B"},
      {"byte-order mark stops", "\uFEFF key \uFEFF", "\uFEFF key \uFEFF"},
      {"white space beyond the mark stays", " \uFEFF \n", "\uFEFF"},
      {"ill-formed byte stops at the start", "\xFF key", "\xFF key"},
      {"ill-formed byte stops at the end", "key \xA0 ", "key \xA0"},
      {"truncated ideographic space stays", " \xE3\x80", "\xE3\x80"},
      {"stray continuation after a space", "x\u3000\x80 ", "x\u3000\x80"},
      {"lead byte then a real space", "x\xF0\u3000", "x\xF0"},
      {"encoded surrogate stops", "\xED\xA0\x80 ", "\xED\xA0\x80"},
      {"overlong space stops", "\xC0\xA0x", "\xC0\xA0x"},
      {"non-ASCII content", " 中文 ", "中文"},
      {"four-byte character at the end", "😀\u3000", "😀"},
      {"only white space of all kinds", "\u3000\t\u2028\u00A0", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(trim(r.in), r.out);
  }
}

TEST(Trim, EveryWhiteSpaceCharacterIsTrimmedAndNoOther) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (isSurrogate(c)) continue;
    const std::string ch = encode(c);
    const std::string text = ch + "x" + ch;
    // For a character that is not white space the whole text is expected back. The view refers to
    // the named string above, which lives until the end of the round.
    const std::string_view expected = unicode::isWhiteSpace(c) ? std::string_view("x") : text;
    if (trim(text) != expected) FAIL() << "U+" << std::hex << static_cast<unsigned>(c);
  }
}

TEST(Quoted, WritesTheQuotedForm) {
  struct row {
    std::string_view name;
    std::string_view in;
    std::string_view out;
  };
  const row rows[] = {
      {"empty", "", R"("")"},
      {"plain", "NewAPI", R"("NewAPI")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      // TOML has no \a, \v or \xNN: Codex would refuse the whole file.
      {"bell and vertical tab", "\a\v", R"("\u0007\u000b")"},
      {"other C0 controls", std::string_view("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"delete", "\x7f", R"("\u007f")"},
      {"space stays", " a ", R"(" a ")"},
      {"Chinese stays", "中文密钥", "\"中文密钥\""},
      {"emoji stays", "😀", "\"😀\""},
      {"replacement character stays", "\uFFFD", "\"\uFFFD\""},
      {"C1 control", "\u0085", R"("\u0085")"},
      {"no-break space", "\u00A0", R"("\u00a0")"},
      {"soft hyphen", "\u00AD", R"("\u00ad")"},
      {"line separator", "\u2028", R"("\u2028")"},
      {"ideographic space", "\u3000", R"("\u3000")"},
      {"byte-order mark", "\uFEFF", R"("\ufeff")"},
      {"private use", "\uE000", R"("\ue000")"},
      {"unassigned in the BMP", "\u0378", R"("\u0378")"},
      {"noncharacter", "\xEF\xBF\xBF", R"("\uffff")"},
      {"supplementary private use", "\U000F0000", R"("\U000f0000")"},
      {"unassigned plane", "\U0002FFFF", R"("\U0002ffff")"},
      {"tag character", "\U000E0001", R"("\U000e0001")"},
      {"ill-formed byte", "a\xffz", R"("a\xffz")"},
      {"surrogate bytes one by one", "\xED\xA0\x80", R"("\xed\xa0\x80")"},
      {"overlong bytes one by one", "\xC0\xAF", R"("\xc0\xaf")"},
      {"above the code space", "\xF4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"truncated then ASCII", "\xE4\xB8x", R"("\xe4\xb8x")"},
      {"key with tab", "sk-a\tb", R"("sk-a\tb")"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(quoted(r.in), r.out);
  }
}

// Every escaped character names itself in lower-case hex of the right width;
// every other one is written unchanged.
TEST(Quoted, EveryCodePointIsItselfOrItsEscape) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (isSurrogate(c)) continue;
    const std::string ch = encode(c);
    const std::string out = keywright::quoted(ch);
    std::string expected;
    // Tested first because the next branch expects printable characters unchanged, and these two
    // need a backslash even so.
    if (c == U'"' || c == U'\\') {
      expected = std::string("\"\\") + static_cast<char>(c) + "\"";
    } else if (unicode::isPrintable(c)) {
      expected = "\"" + ch + "\"";
    } else if (c == U'\b' || c == U'\f' || c == U'\n' || c == U'\r' || c == U'\t') {
      expected = out;  // the table above covers these
    } else {
      // The longest result is a quote, \U, eight digits and a quote, 12 characters plus the
      // terminator. U+00AD gives four digits, U+E0001 eight.
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, c <= 0xFFFF ? "\"\\u%04x\"" : "\"\\U%08x\"",
                    static_cast<unsigned>(c));
      expected = buffer;
    }
    if (out != expected) FAIL() << "U+" << std::hex << static_cast<unsigned>(c) << " " << out;
  }
}

// Text from outside is shown, never obeyed: a terminal or a box gets no
// control character but tab and the line break.
TEST(VisibleText, ControlCharactersBecomeVisibleEscapes) {
  using namespace std::string_literals;
  struct row {
    const char* name;
    std::string text, shown;
  };
  const row rows[] = {
      {"plain text and Chinese stay", "模型 gpt-5 \\x1B", "模型 gpt-5 \\x1B"},
      {"tab and line feeds stay", "a\tb\nc\r\nd", "a\tb\nc\r\nd"},
      {"a title sequence", "m\x1b]0;pwned\x07", "m\\x1B]0;pwned\\x07"},
      {"a screen clear", "\x1b[2J", "\\x1B[2J"},
      {"a zero byte", "a\0b"s, "a\\x00b"},
      {"a carriage return that would overwrite the line", "sk-good\rEVIL", "sk-good\\x0DEVIL"},
      {"backspace and delete", "a\bb\x7f", "a\\x08b\\x7F"},
      {"a C1 control in UTF-8 (8-bit CSI)", "a\u009b2J", "a\\u009B2J"},
      {"a lone byte that is not UTF-8",
       "a\x9b"
       "2J",
       "a\\x9B2J"},
      {"a right-to-left override", "abc\u202Efed", "abc\\u202Efed"},
      {"an isolate", "\u2066x\u2069", "\\u2066x\\u2069"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(visibleText(r.text), r.shown);
  }
  // Every other character below U+0100 but the controls is itself.
  for (char32_t c = 0x20; c < 0x100; ++c) {
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) continue;
    std::string text;
    appendUtf8(text, c);
    EXPECT_EQ(visibleText(text), text) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace keywright
