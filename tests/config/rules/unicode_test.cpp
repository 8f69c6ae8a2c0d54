#include "config/rules/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace keywright::unicode {
namespace {

constexpr char32_t lastCodePoint = 0x10FFFF;

std::string hexName(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// The trimming set, written out independently of the generated table.
bool inFixedWhiteSpaceSet(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

TEST(UnicodeWhiteSpace, EqualsTheFixedSetForEveryCodePoint) {
  for (char32_t c = 0; c <= lastCodePoint; ++c) {
    if (isWhiteSpace(c) != inFixedWhiteSpaceSet(c)) {
      FAIL() << hexName(c) << " isWhiteSpace=" << isWhiteSpace(c);
    }
  }
  EXPECT_FALSE(isWhiteSpace(0x110000));
}

TEST(UnicodePrintable, SpotChecks) {
  struct row {
    char32_t c;
    bool printable;
  };
  const row rows[] = {
      {0x0020, true},  // space, the one printable separator
      {0x0041, true},   {0x007E, true},  {0x00A1, true},    {0x4E2D, true},  // 中
      {0x1F600, true},                                                       // emoji, category So
      {0xFFFD, true},                     // replacement character, So
      {0x0301, true},                     // combining acute, Mn
      {0x0660, true},                     // Arabic-Indic zero, Nd
      {0x3400, true},   {0x4DBF, true},   // ends of a First/Last range
      {0xAC00, true},   {0xD7A3, true},   // Hangul syllables range
      {0x20000, true},  {0x2A6DF, true},  // CJK extension B range
      {0x31350, true},  {0x323AF, true},  // CJK extension H, new in 15.0
      {0x0000, false},  {0x001F, false}, {0x007F, false},   {0x0085, false},
      {0x00A0, false},  // no-break space, Zs
      {0x00AD, false},  // soft hyphen, Cf
      {0x2028, false},  {0x2029, false}, {0x3000, false},   {0x200B, false},
      {0xFEFF, false},                    // byte-order mark, Cf
      {0xD800, false},  {0xDFFF, false},  // surrogates
      {0xE000, false},  {0xF8FF, false},  // private use
      {0x0378, false},                    // unassigned
      {0x2FFFF, false}, {0xFFFE, false}, {0x10FFFF, false}, {0x110000, false},
      {0x323B0, false},  // unassigned just after extension H
  };
  for (const row& r : rows) {
    SCOPED_TRACE(hexName(r.c));
    EXPECT_EQ(isPrintable(r.c), r.printable);
  }
}

TEST(UnicodeToLower, SpotChecks) {
  struct row {
    char32_t in;
    char32_t out;
  };
  const row rows[] = {
      {U'A', U'a'},       {U'Z', U'z'},     {U'a', U'a'},         {U'@', U'@'},
      {U'[', U'['},       {0x00C0, 0x00E0}, {0x00D7, 0x00D7},  // multiplication sign
      {0x00DE, 0x00FE},   {0x0100, 0x0101}, {0x0101, 0x0101},  // alternating pairs
      {0x012E, 0x012F},   {0x0130, U'i'},                      // capital I with dot above
      {0x0131, 0x0131},   {0x0178, 0x00FF}, {0x0179, 0x017A},     {0x017A, 0x017A},
      {0x0391, 0x03B1},   {0x03A3, 0x03C3}, {0x0410, 0x0430},     {0x0400, 0x0450},
      {0x10A0, 0x2D00},   {0x1E9E, 0x00DF}, {0x212A, U'k'},  // Kelvin sign
      {0x212B, 0x00E5},   {0x2160, 0x2170}, {0xFF21, 0xFF41},     {0x10400, 0x10428},
      {0x1E900, 0x1E922}, {0x4E2D, 0x4E2D}, {0x10FFFF, 0x10FFFF},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(hexName(r.in));
    EXPECT_EQ(toLower(r.in), r.out);
  }
}

// Binary search relies on sorted, disjoint ranges.
template <typename entry>
void expectSortedAndDisjoint(std::span<const entry> table) {
  ASSERT_FALSE(table.empty());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(hexName(table[i].first));
    EXPECT_LE(table[i].first, table[i].last);
    if (i > 0) {
      EXPECT_LT(table[i - 1].last, table[i].first);
    }
  }
}

TEST(UnicodeTables, AreSortedAndDisjoint) {
  expectSortedAndDisjoint(whiteSpaceTable);
  expectSortedAndDisjoint(printableTable);
  expectSortedAndDisjoint(lowerTable);
}

TEST(UnicodeToLower, NeverMapsOutsideTheCodeSpaceOrToWhiteSpace) {
  for (char32_t c = 0; c <= lastCodePoint; ++c) {
    const char32_t lower = toLower(c);
    if (lower > lastCodePoint || (lower != c && isWhiteSpace(lower)) || toLower(lower) != lower) {
      FAIL() << hexName(c) << " -> " << hexName(lower);
    }
  }
}

}  // namespace
}  // namespace keywright::unicode
