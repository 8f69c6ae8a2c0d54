#include "cli/http.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/online.h"
#include "config/catalogue/messages.h"
#include "config/doctor/doctor.h"

namespace keywright {
namespace {

// A token goes into the Authorization header line as it is, or not at all: a
// byte outside visible ASCII would end or change that line.
TEST(SendableToken, OnlyANonEmptyTokenOfVisibleAsciiIsSent) {
  using namespace std::string_literals;
  struct row {
    const char* name;
    std::string token;
    bool sendable;
  };
  const row rows[] = {
      {"a key as the gateway issues it", "sk-0123456789abcdef", true},
      {"every visible ASCII symbol", "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~", true},
      {"empty", "", false},
      {"a space inside", "sk-ab cd", false},
      {"a tab", "sk-ab\tcd", false},
      {"a line break would start a header of its own", "sk-ab\r\nX-Evil: 1", false},
      {"a zero byte", "sk-ab\0cd"s, false},
      {"delete", "sk-ab\x7f", false},
      {"non-ASCII", "sk-\xc3\xa9", false},
      {"a byte that begins no character", "sk-\xff", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(http::sendableToken(r.token), r.sendable);
  }
}

// Without the provider the file selects there is no address to ask: the check
// is skipped with an error saying why, and nothing is sent (the address is
// empty, so a request would have failed as unreachable instead).
TEST(CheckOnline, WithoutTheSelectedProviderTheCheckIsSkipped) {
  const std::vector<finding> got = checkOnline(gatewayAccess{});
  ASSERT_EQ(got.size(), 1U);
  EXPECT_EQ(got[0].level, findingLevel::error);
  EXPECT_EQ(got[0].kind, findingKind::onlineSkipped);
  EXPECT_EQ(got[0].text, onlineSkippedText);
  EXPECT_EQ(got[0].file, "");
  EXPECT_EQ(got[0].line, 0U);
}

}  // namespace
}  // namespace keywright
