// UTF-8 <-> UTF-16 conversion of control texts, and the text helpers that use it.
#include "ui/text16.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/ui/window_fixture.h"
#include "ui/commands.h"

namespace keywright {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  static const char digits[] = "0123456789ABCDEF";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf16Ptr, ConvertsByteByByte) {
  struct row {
    std::string_view input;
    std::u16string expected;
  };
  const row rows[] = {
      {"", u""},
      {"abc", u"abc"},
      {"\x7F", u"\x7F"},
      {"\xC2\x80", u"\x80"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xDF\xBF", u"\u07FF"},
      {"\xE0\xA0\x80", u"\u0800"},
      {"\xE4\xB8\xAD", u"\u4E2D"},
      {"\xED\x9F\xBF", u"\uD7FF"},
      {"\xEE\x80\x80", u"\uE000"},
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      // Surrogates encoded on their own become that unit.
      {"\xED\xA0\x80", {0xD800}},
      {"\xED\xAF\xBF", {0xDBFF}},
      {"\xED\xB0\x80", {0xDC00}},
      {"\xED\xBF\xBF", {0xDFFF}},
      {"\xED\xA0\xBD\xED\xB8\x80", {0xD83D, 0xDE00}},
      {"a\xED\xB0\x80z", {u'a', 0xDC00, u'z'}},
      // Every other byte that starts no well-formed sequence is one U+FFFD.
      {"\x80", u"\uFFFD"},
      {"\xBF\x80", u"\uFFFD\uFFFD"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},
      {"\xC1\xBF", u"\uFFFD\uFFFD"},
      {"\xC2", u"\uFFFD"},
      {"\xC2z", u"\uFFFDz"},
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xE4\xB8", u"\uFFFD\uFFFD"},
      {"\xE4\xB8z", u"\uFFFD\uFFFDz"},
      {"\xED\xA0", u"\uFFFD\uFFFD"},
      {"\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xFE\xFF", u"\uFFFD\uFFFD"},
      {"sk-\xFF\xE4\xB8\xAD", u"sk-\uFFFD\u4E2D"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(hex(r.input));
    EXPECT_EQ(toUtf16(r.input), r.expected);
    const utf16Buffer buffer = utf16Ptr(r.input);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::u16string(buffer.get()), r.expected);
    EXPECT_EQ(buffer[r.expected.size()], u'\0');
  }
}

TEST(Utf16Ptr, ZeroByteGivesNullPointer) {
  using namespace std::string_view_literals;
  for (std::string_view input : {"\0"sv, "a\0b"sv, "Keywright\0"sv, "\0\xE4\xB8\xAD"sv}) {
    SCOPED_TRACE(hex(input));
    EXPECT_EQ(utf16Ptr(input), nullptr);
  }
}

TEST(FromUtf16, ConvertsUnitsAndKeepsLoneSurrogates) {
  struct row {
    std::u16string input;
    std::string_view expected;
  };
  const row rows[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\x7F", "\x7F"},
      {u"\x80", "\xC2\x80"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\u0800", "\xE0\xA0\x80"},
      {u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
      {u"\uFFFF", "\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800}, "\xED\xA0\x80"},
      {{0xDFFF}, "\xED\xBF\xBF"},
      {{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},
      {{0xD800, u'a'},
       "\xED\xA0\x80"
       "a"},
      {{0xD800, 0xD800, 0xDC00}, "\xED\xA0\x80\xF0\x90\x80\x80"},
      {{u'a', 0, u'b'}, std::string_view("a\0b", 3)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(hex(r.expected));
    EXPECT_EQ(fromUtf16(r.input.data(), r.input.size()), r.expected);
  }
}

// Exhaustive where cheap: every single unit survives the way back and forth.
TEST(FromUtf16, EveryUnitRoundTrips) {
  for (std::uint32_t value = 0; value <= 0xFFFF; ++value) {
    const char16_t unit = static_cast<char16_t>(value);
    const std::string bytes = fromUtf16(&unit, 1);
    ASSERT_EQ(bytes.size(), value < 0x80 ? 1u : value < 0x800 ? 2u : 3u) << value;
    ASSERT_EQ(toUtf16(bytes), std::u16string(1, unit)) << value;
  }
}

using TextHelpers = uitest::windowTest;

TEST_F(TextHelpers, GetAndSetTextOfAControl) {
  startWindow();
  struct row {
    const char* name;
    std::u16string stored;
    std::string read;
  };
  const row rows[] = {
      {"empty", u"", ""},
      {"ASCII", u"sk-abc", "sk-abc"},
      {"one unit", u"x", "x"},
      {"Chinese", u"密钥 sk-中文", "密钥 sk-中文"},
      {"pair", {u'k', 0xD83D, 0xDE00}, "k\xF0\x9F\x98\x80"},
      {"lone high surrogate at the end", {u's', u'k', 0xD83D}, "sk\xED\xA0\xBD"},
      {"lone low surrogate", {0xDE00, u'x'}, "\xED\xB8\x80x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::find(handles.apiKey)->text = r.stored;
    EXPECT_EQ(getText(handles.apiKey), r.read);

    setText(handles.summary, r.read);
    EXPECT_EQ(headless::find(handles.summary)->text, r.stored);
  }
  EXPECT_EQ(getText(0), "") << "no control";
  setText(handles.summary, std::string_view("a\0b", 3));
  EXPECT_EQ(system().textWrites.back().second, std::nullopt) << "a zero byte passes a null pointer";
}

TEST_F(TextHelpers, MessageBoxes) {
  startWindow();
  struct row {
    const char* name;
    void (*show)();
    handle owner;  // 0 stands for handles.window
    std::uintptr_t style;
  };
  const row rows[] = {
      {"information", [] { showInfo(handles.window, "好"); }, 0, 64},
      {"error", [] { showError(handles.window, "好"); }, 0, 16},
      {"error without owner", [] { showError(0, "好"); }, 1, 16},
      {"question", [] { static_cast<void>(askYesNo("好")); }, 0, 36},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    forgetRecords();
    r.show();
    ASSERT_EQ(system().messageBoxes.size(), 1u);
    const headless::messageBoxRecord& box = system().messageBoxes[0];
    EXPECT_EQ(box.owner, r.owner == 0 ? handles.window : 0u);
    EXPECT_EQ(box.text, "好");
    EXPECT_EQ(box.caption, "Keywright");
    EXPECT_EQ(box.style, r.style);
  }

  // askYesNo hands back whatever the box answers.
  for (std::int32_t answer : {6, 7, 0, 1, 2, 0x7FFFFFFF}) {
    system().answers.push_back(answer);
    EXPECT_EQ(askYesNo("?"), answer);
  }
  forgetRecords();
  // A zero byte (say, in a path from outside) is shown, not cut off.
  showError(handles.window, std::string_view("a\0b", 3));
  EXPECT_EQ(system().messageBoxes.at(0).text, "a\\x00b");
  EXPECT_EQ(system().messageBoxes.at(0).caption, "Keywright");
}

}  // namespace
}  // namespace keywright
