#include "config/store/questions.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/catalogue/messages.h"

namespace keywright {
namespace {

// The one list both front ends walk between the input check and the write:
// the key-prefix question first, only for a key without the prefix, then the
// running-Codex question, the only one with a note after --yes.
TEST(QuestionsBeforeAWrite, TheListAsksThePrefixFirstAndOnlyWhenItIsMissing) {
  ASSERT_EQ(writeQuestions.size(), 2u);
  const writeQuestion& prefix = writeQuestions[0];
  const writeQuestion& running = writeQuestions[1];

  struct row {
    std::string_view key;
    bool asked;
  };
  const row rows[] = {{"sk-abc", false}, {"abc", true}, {"SK-abc", true}, {"sk", true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(prefix.applies(checkedInputs{std::string(r.key), "https://h/v1", "newapi", "NewAPI"},
                             "/home/u/.codex"),
              r.asked);
  }
  EXPECT_EQ(prefix.question(), prefixQuestion());
  EXPECT_EQ(prefix.refusal(), prefixRefusal());
  EXPECT_EQ(prefix.goneAheadNote, nullptr);

  EXPECT_EQ(running.question(), codexRunningQuestion());
  EXPECT_EQ(running.refusal(), codexRunningRefusal());
  ASSERT_NE(running.goneAheadNote, nullptr);
  EXPECT_EQ(running.goneAheadNote(), codexRunningNote());
}

}  // namespace
}  // namespace keywright
