// The TOML parser with its settings, for its one translation unit (toml.cpp)
// and for the tests' value reader, which must read files exactly as the
// product does (and may share a program with it: two settings would be two
// parsers under one name). Include this, never <toml++/toml.h> itself.
//
// Header-only with exceptions off (errors come back in the parse result),
// without its formatters, numbers parsed through <charconv>: string streams
// and the formatters would pull libstdc++'s stream and locale code into the
// static Windows program for nothing.
//
// Codex reads TOML 1.1 as its Rust parser has it; toml++ 3.3.0 has that
// under its unreleased features, together with forms Codex refuses, which
// readToml refuses after the parse. Codex loads arrays and inline tables
// nested 80 deep and refuses 81; the parser counts the innermost value too,
// and lets 81 containers and a value through, so that readToml's walk names
// the 81st opening as Codex does (deeper ones stop the parser itself).
#pragma once

#include <algorithm>

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#define TOML_FLOAT_CHARCONV 1
#define TOML_INT_CHARCONV 1
#define TOML_ENABLE_UNRELEASED_FEATURES 1
#define TOML_MAX_NESTED_VALUES 82

// The parser works out a hexadecimal float's value with an unqualified
// pow(2.0, exponent), which would bring the C library's pow and its helpers
// (about 9 KB) into the static Windows program for a form readToml refuses
// anyway, as Codex does. This one is found first; the exponent is a whole
// number, and past double's range the result is the same.
namespace toml {
inline double pow(double base, double exponent) {
  constexpr double beyondRange = 1100;
  const bool negative = exponent < 0;
  const auto steps = static_cast<int>(std::min(negative ? -exponent : exponent, beyondRange));
  double out = 1;
  for (int i = 0; i < steps; ++i) out *= base;
  return negative ? 1 / out : out;
}
}  // namespace toml

#include <toml++/toml.h>
