#include "cli/diff.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace keywright {
namespace {

// Above this many changed lines the minimal diff is not worth its quadratic
// memory; the middle is then shown as one block removed and one added.
constexpr int maxEditDistance = 2000;

enum class edit : char { keep, remove, add };

// Lines with their terminating line feed; the last one may lack it.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// Myers' O(ND) algorithm on line ids. Appends the edits that turn a into b to
// `out`, or returns false when more than maxEditDistance edits are needed.
bool myers(const std::vector<int>& a, const std::vector<int>& b, std::vector<edit>& out) {
  const int n = static_cast<int>(a.size());
  const int m = static_cast<int>(b.size());
  const int limit = std::min(n + m, maxEditDistance);
  const int offset = limit + 1;
  std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
  std::vector<std::vector<int>> trace;  // trace[d]: v[-d..d] before step d
  auto at = [&](std::vector<int>& row, int k) -> int& {
    const int index = k + offset;
    return row[static_cast<std::size_t>(index)];
  };

  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (int k = -d; k <= d; k += 2) {
      int x =
          (k == -d || (k != d && at(v, k - 1) < at(v, k + 1))) ? at(v, k + 1) : at(v, k - 1) + 1;
      int y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      at(v, k) = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;

  std::vector<edit> reversed;
  int x = n;
  int y = m;
  for (int d = found; d >= 0; --d) {
    const std::vector<int>& row = trace[static_cast<std::size_t>(d)];
    auto before = [&](int k) {
      const int index = k + d;
      return row[static_cast<std::size_t>(index)];
    };
    const int k = x - y;
    int prevK;
    if (d == 0) {
      prevK = 0;
    } else {
      prevK = (k == -d || (k != d && before(k - 1) < before(k + 1))) ? k + 1 : k - 1;
    }
    const int prevX = d == 0 ? 0 : before(prevK);
    const int prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      reversed.push_back(edit::keep);
      --x;
      --y;
    }
    if (d > 0) reversed.push_back(x == prevX ? edit::add : edit::remove);
    x = prevX;
    y = prevY;
  }
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
  return true;
}

std::vector<edit> editScript(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  std::size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }

  // Compare lines as small integers: equal lines get the same id.
  std::unordered_map<std::string_view, int> ids;
  auto idsOf = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size() - prefix - suffix);
    for (std::size_t i = prefix; i < lines.size() - suffix; ++i) {
      out.push_back(ids.try_emplace(lines[i], static_cast<int>(ids.size())).first->second);
    }
    return out;
  };
  const std::vector<int> midA = idsOf(a);
  const std::vector<int> midB = idsOf(b);

  std::vector<edit> script(prefix, edit::keep);
  if (!myers(midA, midB, script)) {
    script.insert(script.end(), midA.size(), edit::remove);
    script.insert(script.end(), midB.size(), edit::add);
  }
  script.insert(script.end(), suffix, edit::keep);
  return script;
}

// "start,count" with the conventions of unified diff: a count of 1 is left
// out, and an empty range names the line before it.
std::string range(std::size_t start, std::size_t count) {
  if (count == 0) return std::to_string(start) + ",0";
  if (count == 1) return std::to_string(start + 1);
  return std::to_string(start + 1) + "," + std::to_string(count);
}

void appendLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  if (!line.empty() && line.back() == '\n') {
    out += line;
  } else {
    out += line;
    out += "\n\\ No newline at end of file\n";
  }
}

}  // namespace

std::string unifiedDiff(std::string_view oldText, std::string_view newText, std::string_view name) {
  if (oldText == newText) return {};
  const std::vector<std::string_view> a = splitLines(oldText);
  const std::vector<std::string_view> b = splitLines(newText);
  const std::vector<edit> script = editScript(a, b);

  // Line positions in a and b before each edit.
  std::vector<std::size_t> posA(script.size() + 1, 0);
  std::vector<std::size_t> posB(script.size() + 1, 0);
  for (std::size_t i = 0; i < script.size(); ++i) {
    posA[i + 1] = posA[i] + (script[i] != edit::add ? 1 : 0);
    posB[i + 1] = posB[i] + (script[i] != edit::remove ? 1 : 0);
  }

  std::string out = "--- a/" + std::string(name) + "\n+++ b/" + std::string(name) + "\n";
  const std::size_t total = script.size();
  std::size_t i = 0;
  while (i < total) {
    if (script[i] == edit::keep) {
      ++i;
      continue;
    }
    const std::size_t first = i > diffContextLines ? i - diffContextLines : 0;
    std::size_t end = i;
    std::size_t last;
    for (;;) {
      while (end < total && script[end] != edit::keep) ++end;
      std::size_t next = end;
      while (next < total && script[next] == edit::keep) ++next;
      if (next == total || next - end > 2 * diffContextLines) {
        last = std::min(next, end + diffContextLines);
        break;
      }
      end = next;  // the gap is small: the next change joins this hunk
    }

    out += "@@ -" + range(posA[first], posA[last] - posA[first]) + " +" +
           range(posB[first], posB[last] - posB[first]) + " @@\n";
    for (std::size_t j = first; j < last; ++j) {
      switch (script[j]) {
        case edit::keep: appendLine(out, ' ', a[posA[j]]); break;
        case edit::remove: appendLine(out, '-', a[posA[j]]); break;
        case edit::add: appendLine(out, '+', b[posB[j]]); break;
      }
    }
    i = last;
  }
  return out;
}

}  // namespace keywright
