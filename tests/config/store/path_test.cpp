/*
 * Checks, with tables of input and expected text, how paths are cleaned, joined and cut to their
 * last element. cleanPathFor, baseNameFor and joinPathFor take the separator as an argument, so
 * the Windows rows run on POSIX and the other way round. The last test ties the short forms to
 * them by comparing both for platform::separator.
 */
#include "config/store/path.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace keywright {
namespace {

struct pathCase {
  const char* input;
  const char* expected;
};

// Empty and "." elements go, and so does a trailing separator unless it is the root: "a/././/" has
// only "a" left. ".." stays as written, since "a/.." need not be the folder that holds a when a is
// a symbolic link.
TEST(CleanPath, PosixRules) {
  const pathCase cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"a", "a"},
      {"a/b", "a/b"},
      {"a//b", "a/b"},
      {"a/./b", "a/b"},
      {"./a", "a"},
      {"a/", "a"},
      {"a/.", "a"},
      {"a/././/", "a"},
      {"/", "/"},
      {"//", "/"},
      {"/./", "/"},
      {"///a//b", "/a/b"},
      {"..", ".."},
      {"../a", "../a"},
      {"a/..", "a/.."},
      {"/a/../b", "/a/../b"},
      {"..a/.b", "..a/.b"},
      {"a\\b", "a\\b"},  // a backslash is an ordinary character here
      {"C:/x", "C:/x"},
      {"/home/用户张三//.codex/", "/home/用户张三/.codex"},
  };
  for (const pathCase& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(cleanPathFor(row.input, '/'), row.expected);
  }
}

// Both slashes separate here and come out as a backslash. Two leading separators keep the network
// form and three shrink to two, while a single one stays single. "C:" gives "C:." because it means
// the current folder of that drive, not its root "C:\".
TEST(CleanPath, WindowsRules) {
  const pathCase cases[] = {
      {"", "."},
      {".", "."},
      {"a/b", "a\\b"},
      {"a\\\\b", "a\\b"},
      {"a\\.\\b", "a\\b"},
      {"a/./b\\", "a\\b"},
      {".\\a", "a"},
      {"\\", "\\"},
      {"/", "\\"},
      {"/a//b", "\\a\\b"},
      {"..\\a", "..\\a"},
      {"a\\..\\b", "a\\..\\b"},
      {"C:", "C:."},
      {"C:\\", "C:\\"},
      {"C:/", "C:\\"},
      {"C:x", "C:x"},
      {"c:..\\x", "c:..\\x"},
      {"C:\\Users\\用户张三\\", "C:\\Users\\用户张三"},
      {"C:/Users/./x//.codex", "C:\\Users\\x\\.codex"},
      {"C:\\\\x", "C:\\x"},
      {"1:\\x", "1:\\x"},  // not a drive letter
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},
      {"//server/share//x/", "\\\\server\\share\\x"},
      {"\\/server\\.\\share", "\\\\server\\share"},
      {"\\\\\\server", "\\\\server"},
      {"\\\\", "\\\\"},
  };
  for (const pathCase& row : cases) {
    SCOPED_TRACE(row.input);
    EXPECT_EQ(cleanPathFor(row.input, '\\'), row.expected);
  }
}

// Trailing separators are dropped before the last element is taken, so "a/b//" gives "b". A path
// of nothing but separators gives one separator, an empty one gives ".", and under Windows rules
// the drive is cut off: "C:y" gives "y", "C:\" gives "\".
TEST(BaseName, BothFlavours) {
  struct baseCase {
    const char* input;
    char separator;
    const char* expected;
  };
  const baseCase cases[] = {
      {"", '/', "."},
      {"a", '/', "a"},
      {"a/b", '/', "b"},
      {"a/b//", '/', "b"},
      {"/", '/', "/"},
      {"//", '/', "/"},
      {"/h/.codex/backups/keywright/config.toml.20250307-090503.bak", '/',
       "config.toml.20250307-090503.bak"},
      {"a\\b", '/', "a\\b"},
      {"", '\\', "."},
      {"C:\\x\\config.toml.bak", '\\', "config.toml.bak"},
      {"C:/x/y", '\\', "y"},
      {"a\\b/", '\\', "b"},
      {"C:y", '\\', "y"},
      {"C:\\", '\\', "\\"},
      {"\\", '\\', "\\"},
      {"\\\\server\\share", '\\', "share"},
  };
  for (const baseCase& row : cases) {
    SCOPED_TRACE(std::string(row.input) + " with " + row.separator);
    EXPECT_EQ(baseNameFor(row.input, row.separator), row.expected);
  }
}

// Empty elements are skipped, so "" and "b" give "b", not "/b", and the result comes out cleaned.
// With both elements empty it stays "", although cleaning "" gives ".". "\" and "\x" must give
// "\x": two leading backslashes would turn it into a network path.
TEST(JoinPath, BothFlavours) {
  struct joinCase {
    const char* a;
    const char* b;
    const char* c;  // nullptr: two elements
    char separator;
    const char* expected;
  };
  const joinCase cases[] = {
      {"a", "b", nullptr, '/', "a/b"},
      {"", "b", nullptr, '/', "b"},
      {"a", "", nullptr, '/', "a"},
      {"", "", nullptr, '/', ""},
      {"a/", "/b", nullptr, '/', "a/b"},
      {"a", ".", nullptr, '/', "a"},
      {"/", "config.toml", nullptr, '/', "/config.toml"},
      {"/", "/config.toml", nullptr, '/', "/config.toml"},
      {"h", "..", nullptr, '/', "h/.."},
      {"/home/用户张三/.codex", "config.toml", nullptr, '/', "/home/用户张三/.codex/config.toml"},
      {"h", "backups", "keywright", '/', "h/backups/keywright"},
      {"", "backups", "keywright", '/', "backups/keywright"},
      {"h//", "", "keywright/", '/', "h/keywright"},
      {"a", "b", nullptr, '\\', "a\\b"},
      {"\\", "config.toml", nullptr, '\\', "\\config.toml"},
      {"/", "config.toml", nullptr, '\\', "\\config.toml"},
      {"\\", "\\x", nullptr, '\\', "\\x"},
      {"C:\\", "x", nullptr, '\\', "C:\\x"},
      {"C:\\Users\\用户张三\\", "\\.codex", nullptr, '\\', "C:\\Users\\用户张三\\.codex"},
      {"C:/Users/x/.codex", "backups", "keywright", '\\',
       "C:\\Users\\x\\.codex\\backups\\keywright"},
      {"\\\\server\\share", "x", nullptr, '\\', "\\\\server\\share\\x"},
  };
  for (const joinCase& row : cases) {
    // A null pointer may not be appended to a std::string, so a missing third element is shown as
    // "-".
    SCOPED_TRACE(std::string(row.a) + " + " + row.b + " + " + (row.c ? row.c : "-") + " with " +
                 row.separator);
    const std::string joined = row.c ? joinPathFor({row.a, row.b, row.c}, row.separator)
                                     : joinPathFor({row.a, row.b}, row.separator);
    EXPECT_EQ(joined, row.expected);
  }
}

TEST(Path, PlatformFormsUseThePlatformSeparator) {
  for (const char* input : {"", "a//b/./c/", "/x/../y", "C:/a", "/"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(cleanPath(input), cleanPathFor(input, platform::separator));
    EXPECT_EQ(baseName(input), baseNameFor(input, platform::separator));
    EXPECT_EQ(joinPath(input, "x"), joinPathFor({input, "x"}, platform::separator));
    EXPECT_EQ(joinPath(input, "x", "y"), joinPathFor({input, "x", "y"}, platform::separator));
  }
  // Spelled out rather than compared with joinPathFor, so an error common to both forms would
  // show.
  EXPECT_EQ(joinPath("h", "config.toml"), std::string("h") + platform::separator + "config.toml");
}

}  // namespace
}  // namespace keywright
