// Text rules shared by the whole program: UTF-8 decoding, trimming by Unicode
// white space, and the quoted form in which values are written into config.toml.
// Ill-formed UTF-8 is never an error: such bytes are carried over or escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keywright {

// One decoded character. `valid` is false for a byte that begins no well-formed
// UTF-8 sequence (surrogates, overlongs, values above U+10FFFF, stray
// continuation bytes, truncated sequences); then `length` is 1 and `codePoint`
// is that byte. `at` must be less than text.size().
struct utf8Char {
  char32_t codePoint = 0;
  std::size_t length = 1;
  bool valid = false;
};
// `strict` is UTF-8 as Unicode defines it. `withSurrogates` also decodes a
// surrogate code point encoded on its own in three bytes (ED A0..BF 80..BF):
// the form in which the window layer carries an unpaired UTF-16 unit, so that
// text read from a control converts back unchanged.
enum class utf8Form { strict, withSurrogates };
utf8Char decodeUtf8(std::string_view text, std::size_t at, utf8Form form = utf8Form::strict);

// Appends `c` in UTF-8: one to four bytes. A surrogate code point takes the
// three-byte form the window layer carries an unpaired UTF-16 unit in.
void appendUtf8(std::string& out, char32_t c);

// A-Z made a-z; every other byte as it is.
char lowerAscii(char c);
std::string lowerAscii(std::string_view text);

// Removes Unicode white space at both ends. Stops at U+FEFF and at any byte that
// is not part of a well-formed sequence; characters inside the text stay.
std::string_view trim(std::string_view text);

// `text` as it may be shown on a terminal or in a window: control characters
// (C0 but tab and line feed, carriage return but before a line feed, DEL, C1),
// the bidirectional overrides and isolates, and bytes that are not UTF-8 are
// written as visible escapes ("\x1B", "\u202E"), so that text from outside
// cannot steer a terminal, reorder a line or hide what stands before it.
std::string visibleText(std::string_view text);

// The value between double quotes with the escapes of a TOML basic string
// (\" \\ \b \f \n \r \t, \uNNNN, \UNNNNNNNN), printable characters as they are.
// An ill-formed byte, which no TOML string can hold, is written as \xNN
// (which TOML 1.1 reads as another character); the guard then refuses the
// result rather than writing a file Codex rejects or reads otherwise.
std::string quoted(std::string_view value);

}  // namespace keywright
