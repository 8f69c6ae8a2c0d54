// UTF-8 <-> UTF-16 conversion for texts handed to and read from the window system.
// Both directions accept every input: toUtf16 keeps surrogate code units that were
// encoded on their own in three bytes (ED A0..BF 80..BF) and turns every other byte
// that starts no well-formed sequence into U+FFFD; fromUtf16 writes an unpaired
// surrogate unit in that same three-byte form. Hence fromUtf16 -> toUtf16 gives
// back any unit sequence exactly; toUtf16 -> fromUtf16 gives back any UTF-8 text
// except where a lone high surrogate's bytes are directly followed by a lone low
// surrogate's bytes (the pair is then joined into one four-byte character).
// Portable: no system headers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace keywright {

// Byte by byte from the start; a zero byte becomes a zero unit.
std::u16string toUtf16(std::string_view value);

// Converts exactly `count` units (zero units included) to UTF-8.
std::string fromUtf16(const char16_t* units, std::size_t count);

// A new NUL-terminated UTF-16 copy owned by the caller; empty (null) when
// `value` holds a zero byte, so the platform receives a null pointer for it.
using utf16Buffer = std::unique_ptr<char16_t[]>;
utf16Buffer utf16Ptr(std::string_view value);

}  // namespace keywright
