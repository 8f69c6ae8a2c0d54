// Line diff in unified format, for showing what an apply would change.
// Lines are compared with their terminators, so a changed line break or a
// missing final line feed counts as a change and is shown as such.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace keywright {

inline constexpr std::size_t diffContextLines = 3;

// Returns "" when the texts are equal; otherwise the "--- a/NAME", "+++ b/NAME"
// headers and the @@ hunks, every output line ending with a line feed.
// Cost is linear in the input plus O(D^2) in the number of changed lines D;
// past a bound on D the changed middle is shown as one replacement hunk, which
// is still a correct diff, only not a minimal one.
std::string unifiedDiff(std::string_view oldText, std::string_view newText, std::string_view name);

}  // namespace keywright
