// replaceFile on real files: the new text takes the old file's place in one
// step and the file stays what it was in every other way (mode, owner, links,
// attributes); where one step is impossible it is written in place; a file
// that may not be written is refused before anything is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/child.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace keywright {
namespace {

using namespace testkit;
namespace platform = keywright::platform;

using OneStepReplace = temporaryDirectoryTest;

// The names in a folder: no temporary file may be left.
std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(OneStepReplace, NewTextTakesThePlaceOfTheOldInOneStep) {
  struct replaceCase {
    const char* name;
    const char* before;  // nullptr: no file yet
    std::string data;
  };
  const replaceCase cases[] = {
      {"a new file", nullptr, "key = \"sk-1\"\n"},
      {"a longer text", "short\n", std::string(100000, 'x')},
      {"a shorter text", "a long old text\n", "x"},
      {"an empty text", "old\n", ""},
  };
  for (const replaceCase& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "home");
    fs::create_directories(root / "home");
    const std::string path = at("home/config.toml");
    if (row.before != nullptr) writeBytes(fsPath(path), row.before);
    const unsigned long long was = fileIdentity(path);
    const result<int> replaced = platform::replaceFile(path, row.data, false);
    ASSERT_TRUE(replaced.ok()) << replaced.error;
    EXPECT_EQ(replaced.value, -1);
    EXPECT_EQ(readBytes(fsPath(path)), row.data);
    if (row.before != nullptr) {
      EXPECT_NE(fileIdentity(path), was) << "written in place";
    }
    EXPECT_EQ(namesIn(root / "home"), std::vector<std::string>{"config.toml"});
  }
}

// A second name of the same file must show the new text too: one step would
// leave it with the old one, so the file is written in place.
TEST_F(OneStepReplace, FileWithAnotherHardLinkIsWrittenInPlace) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old\n");
  std::error_code ec;
  fs::create_hard_link(fsPath(path), root / "second name.toml", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  const unsigned long long was = fileIdentity(path);
  const result<int> replaced = platform::replaceFile(path, "new\n", false);
  ASSERT_TRUE(replaced.ok()) << replaced.error;
  EXPECT_EQ(readBytes(fsPath(path)), "new\n");
  EXPECT_EQ(readBytes(root / "second name.toml"), "new\n");
  EXPECT_EQ(fileIdentity(path), was);
  EXPECT_EQ(namesIn(root), (std::vector<std::string>{"config.toml", "second name.toml"}));
}

TEST_F(OneStepReplace, LeftoverOfAnEarlierCrashIsRemoved) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old\n");
  std::string leftover = path;
  leftover += platform::replacementSuffix;
  writeBytes(fsPath(leftover), "half of a");
  platform::removeReplacementLeftover(path);
  EXPECT_FALSE(fs::exists(fsPath(leftover)));
  EXPECT_EQ(readBytes(fsPath(path)), "old\n");
  // A replace meets one and goes ahead all the same.
  writeBytes(fsPath(leftover), "half of a");
  ASSERT_TRUE(platform::replaceFile(path, "new\n", false).ok());
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"config.toml"});
}

#ifndef _WIN32

mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(OneStepReplace, ModeIsKeptOrMadeOwnerOnly) {
  struct modeCase {
    mode_t before;
    bool ownerOnly;
    mode_t after;
    int reported;
  };
  const modeCase cases[] = {
      {0644, false, 0644, -1},  {0640, true, 0600, 0600}, {0600, true, 0600, -1},
      {0444, true, 0400, 0400}, {0755, true, 0700, 0700},
  };
  const mode_t umaskWas = ::umask(077);  // the new file's mode must not come from the umask
  for (const modeCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.before) + (row.ownerOnly ? " owner-only" : ""));
    const std::string path = at("config.toml");
    writeBytes(fsPath(path), "old\n");
    ASSERT_EQ(::chmod(path.c_str(), row.before), 0);
    const result<int> replaced = platform::replaceFile(path, "new\n", row.ownerOnly);
    if (row.before == 0444 && ::geteuid() != 0) {
      EXPECT_FALSE(replaced.ok()) << "a read-only file is written by root only";
      EXPECT_EQ(modeOf(path), row.before);
      fs::remove(fsPath(path));
      continue;
    }
    ASSERT_TRUE(replaced.ok()) << replaced.error;
    EXPECT_EQ(replaced.value, row.reported);
    EXPECT_EQ(modeOf(path), row.after);
    EXPECT_EQ(readBytes(fsPath(path)), "new\n");
    fs::remove(fsPath(path));
  }
  ::umask(umaskWas);
}

// The link stays a link, its target gets the text, and the temporary file is
// made beside the target (same volume as the file it replaces).
TEST_F(OneStepReplace, SymbolicLinksStayLinks) {
  struct linkCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link name -> what it says
    std::string target;                                      // the file that gets the text
    bool targetExists;
  };
  const linkCase cases[] = {
      {"relative link",
       {{"home/config.toml", "../dotfiles/codex.toml"}},
       "dotfiles/codex.toml",
       true},
      {"absolute link",
       {{"home/config.toml", "@dotfiles/codex.toml"}},
       "dotfiles/codex.toml",
       true},
      {"link to a link",
       {{"home/config.toml", "../dotfiles/link.toml"}, {"dotfiles/link.toml", "codex.toml"}},
       "dotfiles/codex.toml",
       true},
      {"link to nothing yet",
       {{"home/config.toml", "../dotfiles/codex.toml"}},
       "dotfiles/codex.toml",
       false},
  };
  for (const linkCase& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "home");
    fs::remove_all(root / "dotfiles");
    fs::create_directories(root / "home");
    fs::create_directories(root / "dotfiles");
    if (row.targetExists) writeBytes(fsPath(at(row.target)), "old\n");
    ASSERT_EQ(::chmod(at(row.target).c_str(), 0640), row.targetExists ? 0 : -1);
    for (const auto& [link, says] : row.links) {
      const std::string to = says.starts_with('@') ? at(says.substr(1)) : says;
      fs::create_symlink(fsPath(to), fsPath(at(link)));
    }
    const result<int> replaced = platform::replaceFile(at("home/config.toml"), "new\n", true);
    ASSERT_TRUE(replaced.ok()) << replaced.error;
    for (const auto& [link, says] : row.links) {
      EXPECT_TRUE(fs::is_symlink(fsPath(at(link)))) << link;
    }
    EXPECT_EQ(readBytes(fsPath(at(row.target))), "new\n");
    EXPECT_EQ(modeOf(at(row.target)), 0600u);
    EXPECT_EQ(namesIn(root / "home"), std::vector<std::string>{"config.toml"});
    std::vector<std::string> inDotfiles{"codex.toml"};
    if (row.links.size() > 1) inDotfiles.push_back("link.toml");
    EXPECT_EQ(namesIn(root / "dotfiles"), inDotfiles);
  }
}

// Run as another user (uid 65534), where the one step is not possible.
TEST_F(OneStepReplace, WhereOneStepIsImpossibleTheFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  struct inPlaceCase {
    const char* name;
    bool folderWritable;
    bool fileOurs;  // else root's, with write rights for everyone
  };
  const inPlaceCase cases[] = {
      // No new file may be made in the folder.
      {"read-only folder", false, true},
      // A new file would be ours, not root's: the owner could not be kept.
      {"another user's file", true, false},
  };
  for (const inPlaceCase& row : cases) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root / "home");
    fs::create_directories(root / "home");
    const std::string path = at("home/config.toml");
    writeBytes(fsPath(path), "old\n");
    ASSERT_EQ(::chmod(path.c_str(), row.fileOurs ? 0600 : 0666), 0);
    childConditions nobody;
    nobody.dropToNobody = true;
    nobody.giveToNobody = {at("home")};
    if (!row.fileOurs) nobody.giveToNobody = {};
    ASSERT_EQ(::chmod(at("home").c_str(), row.folderWritable ? 0777 : 0555), 0);
    const unsigned long long was = fileIdentity(path);
    const std::string error =
        textInChild(nobody, [&] { return platform::replaceFile(path, "new\n", false).error; });
    EXPECT_EQ(error, "");
    EXPECT_EQ(readBytes(fsPath(path)), "new\n");
    EXPECT_EQ(fileIdentity(path), was);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, row.fileOurs ? 65534u : 0u);
    ASSERT_EQ(::chmod(at("home").c_str(), 0755), 0);
    EXPECT_EQ(namesIn(root / "home"), std::vector<std::string>{"config.toml"});
  }
}

// The old file's owner and group, kept by root's replace; a new file gets
// the owner asked for.
TEST_F(OneStepReplace, OwnerIsKeptAndANewFileGetsTheOneAsked) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old\n");
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(platform::replaceFile(path, "new\n", true, {0, 0}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  const std::string fresh = at("fresh.toml");
  ASSERT_TRUE(platform::replaceFile(fresh, "new\n", true, {65534, 65534}).ok());
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(modeOf(fresh), 0600u);
}

// A file we may not write: refused as the open would be, and nothing is made.
TEST_F(OneStepReplace, ReadOnlyFileIsRefusedAndNothingIsMade) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "keep me\n");
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  childConditions nobody;
  nobody.dropToNobody = ::geteuid() == 0;
  nobody.giveToNobody = {utf8(root)};
  const std::string error =
      textInChild(nobody, [&] { return platform::replaceFile(path, "new\n", true).error; });
  EXPECT_EQ(error, "open " + path + ": " + platform::systemMessage(EACCES));
  EXPECT_EQ(readBytes(fsPath(path)), "keep me\n");
  EXPECT_EQ(modeOf(path), 0444u);
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"config.toml"});
}

#else

// Windows: the read-only attribute refuses the write; ReplaceFileW keeps the
// other attributes of the file it replaces.
TEST_F(OneStepReplace, AttributesAreKeptAndReadOnlyIsRefused) {
  const std::string path = at("config.toml");
  const std::wstring wide = fsPath(path).wstring();
  writeBytes(fsPath(path), "old\n");
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const bool keepsHidden = (GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN) != 0;
  ASSERT_TRUE(platform::replaceFile(path, "new\n", true).ok());
  EXPECT_EQ(readBytes(fsPath(path)), "new\n");
  if (keepsHidden) {
    EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  }

  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  const result<int> refused = platform::replaceFile(path, "newer\n", true);
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(refused.error, "open " + path + ": " + platform::systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readBytes(fsPath(path)), "new\n");
  EXPECT_EQ(namesIn(root), std::vector<std::string>{"config.toml"});
}

#endif

}  // namespace
}  // namespace keywright
