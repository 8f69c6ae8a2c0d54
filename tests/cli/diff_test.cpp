// The unified diff of the preview: exact output on small cases, and on many
// generated pairs that the diff applies back to the new text and is minimal.
#include "cli/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace keywright {
namespace {

TEST(UnifiedDiff, SmallCases) {
  struct row {
    const char* name;
    std::string oldText, newText, diff;
  };
  const std::string head = "--- a/config.toml\n+++ b/config.toml\n";
  const row rows[] = {
      {"equal texts", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"from nothing", "", "a\nb\n", head + "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"to nothing", "a\n", "", head + "@@ -1 +0,0 @@\n-a\n"},
      {"one line changed in the middle", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       "1\n2\n3\n4\nX\n6\n7\n8\n9\n", head + "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+X\n 6\n 7\n 8\n"},
      {"changes six lines apart share a hunk", "a\n1\n2\n3\n4\n5\n6\nb\n",
       "A\n1\n2\n3\n4\n5\n6\nB\n",
       head + "@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
      {"changes seven lines apart get two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n",
       "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       head + "@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
      {"insertion after the last line", "a\n", "a\nb\n", head + "@@ -1 +1,2 @@\n a\n+b\n"},
      {"missing final line feed added", "a\nb", "a\nb\n",
       head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"missing final line feed on both sides", "a\nb", "a\nc",
       head + "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of "
              "file\n"},
      {"CR LF kept and compared", "a\r\nb\r\n", "a\nb\r\n",
       head + "@@ -1,2 +1,2 @@\n-a\r\n+a\n b\r\n"},
      {"byte-order mark removed", "\xEF\xBB\xBFx = 1\n", "x = 1\n",
       head + "@@ -1 +1 @@\n-\xEF\xBB\xBFx = 1\n+x = 1\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(unifiedDiff(r.oldText, r.newText, "config.toml"), r.diff);
  }
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Applies a unified diff to `oldText`, checking every context and removed line
// against it. Returns the patched text, and counts the changed lines.
std::string applyDiff(const std::string& oldText, const std::string& diff, std::size_t& changed) {
  const std::vector<std::string> a = linesOf(oldText);
  std::vector<std::string> d = linesOf(diff);
  std::string out;
  std::size_t next = 0;  // next line of a to copy
  changed = 0;
  for (std::size_t i = 2; i < d.size();) {
    unsigned long oldStart = 0, oldCount = 1, newStart = 0, newCount = 1;
    const std::string& header = d[i];
    EXPECT_TRUE(header.starts_with("@@ -")) << header;
    std::sscanf(header.c_str(), "@@ -%lu", &oldStart);
    const std::size_t comma = header.find(',');
    if (comma != std::string::npos && comma < header.find('+'))
      std::sscanf(header.c_str() + comma, ",%lu", &oldCount);
    const std::string plus = header.substr(header.find('+'));
    std::sscanf(plus.c_str(), "+%lu", &newStart);
    if (plus.find(',') != std::string::npos)
      std::sscanf(plus.c_str() + plus.find(','), ",%lu", &newCount);
    const std::size_t startIndex = oldCount == 0 ? oldStart : oldStart - 1;
    EXPECT_GE(startIndex, next);
    while (next < startIndex) out += a[next++];
    ++i;
    unsigned long seenOld = 0, seenNew = 0;
    while (i < d.size() && !d[i].starts_with("@@")) {
      const char mark = d[i][0];
      std::string line = d[i].substr(1);
      if (i + 1 < d.size() && d[i + 1] == "\\ No newline at end of file\n") {
        line.pop_back();
        ++i;
      }
      if (mark != '+') {
        EXPECT_LT(next, a.size());
        if (next < a.size()) {
          EXPECT_EQ(a[next], line) << "diff does not match the old text";
        }
        ++next;
        ++seenOld;
      }
      if (mark != '-') {
        out += line;
        ++seenNew;
      }
      if (mark != ' ') ++changed;
      ++i;
    }
    EXPECT_EQ(seenOld, oldCount) << header;
    EXPECT_EQ(seenNew, newCount) << header;
  }
  while (next < a.size()) out += a[next++];
  return out;
}

std::size_t longestCommonSubsequence(const std::vector<std::string>& a,
                                     const std::vector<std::string>& b) {
  std::vector<std::vector<std::size_t>> table(a.size() + 1,
                                              std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1
                                         : std::max(table[i - 1][j], table[i][j - 1]);
    }
  }
  return table[a.size()][b.size()];
}

TEST(UnifiedDiff, GeneratedPairsApplyBackAndAreMinimal) {
  std::mt19937 random(20240611);
  const std::vector<std::string> alphabet = {"a\n", "b\n", "c\n", "\n", "a\r\n", "x = 1\n", "b"};
  auto makeText = [&](std::size_t lines) {
    std::string text;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::string& line = alphabet[random() % alphabet.size()];
      if (line.back() != '\n' && i + 1 != lines)
        continue;  // only the last line may lack its line feed
      text += line;
    }
    return text;
  };
  for (int round = 0; round < 400; ++round) {
    const std::string oldText = makeText(random() % 30);
    const std::string newText = makeText(random() % 30);
    SCOPED_TRACE(testing::Message() << "old:\n" << oldText << "\nnew:\n" << newText);
    const std::string diff = unifiedDiff(oldText, newText, "config.toml");
    if (oldText == newText) {
      EXPECT_EQ(diff, "");
      continue;
    }
    std::size_t changed = 0;
    EXPECT_EQ(applyDiff(oldText, diff, changed), newText) << diff;
    const std::vector<std::string> a = linesOf(oldText), b = linesOf(newText);
    EXPECT_EQ(changed, a.size() + b.size() - 2 * longestCommonSubsequence(a, b)) << diff;
  }
}

TEST(UnifiedDiff, LargeTextsWithManyChangesStayCorrect) {
  // Far more changed lines than the minimal search goes to: the fallback still
  // produces a diff that applies.
  std::string oldText, newText;
  for (int i = 0; i < 6000; ++i) {
    oldText += "old line " + std::to_string(i) + "\n";
    newText += (i % 2 == 0 ? "new line " : "old line ") + std::to_string(i) + "\n";
  }
  const std::string diff = unifiedDiff(oldText, newText, "config.toml");
  std::size_t changed = 0;
  EXPECT_EQ(applyDiff(oldText, diff, changed), newText);

  // A megabyte file with one block added on top and one at the end: two hunks.
  std::string big;
  while (big.size() < (1u << 20)) big += "key_" + std::to_string(big.size()) + " = \"value\"\n";
  const std::string updated = "# top\n" + big + "# end\n";
  const std::string bigDiff = unifiedDiff(big, updated, "config.toml");
  EXPECT_EQ(std::count(bigDiff.begin(), bigDiff.end(), '@'), 8);
  EXPECT_EQ(applyDiff(big, bigDiff, changed), updated);
  EXPECT_EQ(changed, 2u);
}

}  // namespace
}  // namespace keywright
