// File operations of the platform layer, on real files in a temporary directory
// whose path holds Chinese characters.
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/environment.h"
#include "tests/support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keywright {
namespace {

using namespace testkit;
namespace platform = keywright::platform;

using PlatformFiles = temporaryDirectoryTest;

// Gives each of the 256 byte values once, NUL, CR and LF among them, so that a text-mode write or
// a C-string copy would show. The counter is an int because an unsigned char could never reach 256
// to end the loop.
std::string allBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

// Grows line by line until it holds at least 3 MiB plus 7, that is 3145735 bytes; the last line
// may take it a little past that. The numbered lines make a lost or swapped block visible.
std::string bigText() {
  std::string text;
  // Larger than one write call of the implementation, and not a round size.
  for (int i = 0; text.size() < (std::size_t{3} << 20) + 7; ++i)
    text += "line " + std::to_string(i) + "\r\n";
  return text;
}

// Each row goes through the three ways of making a file: in place, as a new file and as a copy.
// The result is read with the test's own readBytes as well as with readFile, so that an error made
// alike in writing and reading cannot hide.
TEST_F(PlatformFiles, WrittenBytesReadBackUnchanged) {
  struct row {
    const char* name;
    std::string data;
  };
  // The NUL row passes its length, 4, since a string built from the bare literal would end at the
  // first NUL and hold only "a".
  const row rows[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"every byte value", allBytes()},
      {"NUL inside", std::string("a\0b\0", 4)},
      {"mark and Chinese", "\xEF\xBB\xBF[模型]\r\nkey = \"值\"\n"},
      {"invalid UTF-8", "\xFF\xFE\xC0\x80"},
      {"several megabytes", bigText()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The row's name is part of the file name, which gives each row its own files. writeNewFile
    // and copyToNewFile refuse a name that exists, so a shared name would fail from the second row
    // on.
    const std::string inPlace = at(std::string(r.name) + " 文件.toml");
    ASSERT_TRUE(platform::writeFileInPlace(inPlace, r.data).ok());
    EXPECT_EQ(readBytes(fsPath(inPlace)), r.data);
    result<std::string> read = platform::readFile(inPlace);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value, r.data);

    const std::string fresh = at(std::string(r.name) + " 新.bak");
    ASSERT_TRUE(platform::writeNewFile(fresh, r.data).ok());
    EXPECT_EQ(readBytes(fsPath(fresh)), r.data);

    const std::string copied = at(std::string(r.name) + " 复制.bak");
    const result<> copy = platform::copyToNewFile(inPlace, copied);
    ASSERT_TRUE(copy.ok()) << copy.error;
    EXPECT_EQ(readBytes(fsPath(copied)), r.data);
  }
}

// Writing over a longer file must also shorten it. Without the cut, "short" would be followed by
// the remaining 9995 of the 10000 x's. The empty write is the sharper case: no byte is written,
// and the file must still drop to size 0.
TEST_F(PlatformFiles, WriteInPlaceCutsLongerContent) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), std::string(10000, 'x'));
  ASSERT_TRUE(platform::writeFileInPlace(path, "short").ok());
  EXPECT_EQ(readBytes(fsPath(path)), "short");
  ASSERT_TRUE(platform::writeFileInPlace(path, "").ok());
  EXPECT_EQ(fs::file_size(fsPath(path)), 0u);
}

// Another program's file is read up to a bound: a longer file gives its start
// (across several reads), a shorter one all of it; a missing one the open error.
TEST_F(PlatformFiles, ReadFileStartStopsAtItsLimit) {
  const std::string path = at("settings.json");
  // Past one read's chunk, so the limit is met inside a later read.
  const std::string text = repeated("0123456789abcdef", (std::size_t{3} << 20) + 5);
  writeBytes(fsPath(path), text);
  struct row {
    std::size_t limit;
    std::size_t want;
  };
  // The expected size is the smaller of the limit and the file's size. A limit of 0 is a success
  // with nothing in it, not an error. With npos the limit is the largest size there is, so any sum
  // such as limit + 1 would wrap round to 0.
  const row rows[] = {{0, 0},
                      {1, 1},
                      {4096, 4096},
                      {(std::size_t{2} << 20) + 3, (std::size_t{2} << 20) + 3},
                      {text.size(), text.size()},
                      {text.size() + 1, text.size()},
                      {std::string::npos, text.size()}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.limit);
    const result<std::string> read = platform::readFileStart(path, r.limit);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(read.value.size(), r.want);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would put both texts, megabytes long, into the
    // log on a mismatch.
    EXPECT_TRUE(read.value == std::string_view(text).substr(0, r.want));
  }
  const result<std::string> missing = platform::readFileStart(at("none.json"), 10);
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error.starts_with("open ")) << missing.error;
}

// A second name of the same file sees the new content only if the file itself
// was rewritten, not replaced by a new file under the old name.
TEST_F(PlatformFiles, WriteInPlaceKeepsTheFileItself) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old content");
  const fs::path link = root / "second name";
  fs::create_hard_link(fsPath(path), link);
  ASSERT_TRUE(platform::writeFileInPlace(path, "new").ok());
  EXPECT_EQ(readBytes(link), "new");
}

TEST_F(PlatformFiles, WriteNewFileRefusesTakenNames) {
  const std::string file = at("config.toml.20250307-090503.bak");
  writeBytes(fsPath(file), "first backup");
  const std::string dir = at("目录");
  fs::create_directory(fsPath(dir));
  const std::string source = at("config.toml");
  writeBytes(fsPath(source), "second");
  // A folder under the wanted name counts as taken just like a file, with the same code and words.
  // The source of the copy is readable, so the refusal can only be about the target.
  for (const std::string& path : {file, dir}) {
    SCOPED_TRACE(path);
    // ERROR_FILE_EXISTS
    const std::string expected =
        "open " + path + ": " + platform::systemMessage(byPlatform(EEXIST, 80));
    const result<> s = platform::writeNewFile(path, "second");
    EXPECT_EQ(s.kind, errorKind::nameTaken);
    EXPECT_EQ(s.error, expected);
    const result<> copy = platform::copyToNewFile(source, path);
    EXPECT_EQ(copy.kind, errorKind::nameTaken);
    EXPECT_EQ(copy.error, expected);
  }
  // Refusing is not enough: what already holds the name must be untouched, above all an earlier
  // backup.
  EXPECT_EQ(readBytes(fsPath(file)), "first backup");
  EXPECT_TRUE(fs::is_directory(fsPath(dir)));
}

// A copy whose source cannot be read says so in the words a read of it would
// use, and leaves no file behind.
TEST_F(PlatformFiles, CopyReportsTheSourceAndLeavesNothing) {
  const std::string dir = at("目录");
  fs::create_directory(fsPath(dir));
  struct row {
    const char* name;
    std::string source;
  };
  // A directory as source fails at different steps by system, on opening under Windows and on
  // reading elsewhere. Comparing with readFile's own error covers both without naming either.
  const row rows[] = {
      {"missing", at("缺少.toml")},
      {"a directory", dir},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string target = at("copy.bak");
    const result<> copy = platform::copyToNewFile(r.source, target);
    EXPECT_EQ(copy.error, platform::readFile(r.source).error);
    // Needed beside the comparison above, which would also hold if both calls had wrongly
    // succeeded with no error.
    EXPECT_FALSE(copy.ok());
    EXPECT_EQ(copy.kind, errorKind::fileOperation);
    EXPECT_FALSE(fs::exists(fsPath(target)));
  }
}

// Each failing operation reports its kind and the parts its message is made
// of, so that callers decide by them and never read the text back.
TEST_F(PlatformFiles, FailuresNameOperationPathAndSystemMessage) {
  const std::string file = at("文件");
  writeBytes(fsPath(file), "content");
  const std::string dir = at("目录");
  fs::create_directory(fsPath(dir));
  const std::string missing = at("缺少");
  const std::string underMissing = missing + platform::separator + "config.toml";
  const std::string underFile = file + platform::separator + "config.toml";
  const std::string lockPath = at("held.lock");
  // Held through the whole table, so that the last row meets a lock that is taken. A failure here
  // ends the test at once, since that row would mean nothing without it.
  const result<platform::fileLock> held = platform::lockFile(lockPath, 0);
  ASSERT_TRUE(held.ok()) << held.error;

  struct row {
    const char* name;
    // The operations return results of different types; fail() brings each to the common failure,
    // so that one loop can check them all.
    std::function<failure()> run;
    errorKind kind;
    const char* op;
    std::string path;
    int code;
    std::string message;  // empty: the system's message for `code`
  };
  // Win32 codes: 2 file not found, 3 path not found, 5 access denied, 33 lock
  // violation, 80 file exists, 267 not a directory.
  const int missingFile = byPlatform(ENOENT, 2);
  // POSIX gives ENOENT for a missing file and for a missing folder on the way to it. Windows tells
  // the two apart, so the rows need two constants. It also reports a file in the way as a path not
  // found, hence code 3 again in the next constant.
  const int missingPath = byPlatform(ENOENT, 3);
  const int notDirectory = byPlatform(ENOTDIR, 3);
  const errorKind plainFile = errorKind::fileOperation;
  // The copy from a missing file goes to a name that is taken, and the error is still about the
  // source: the source is opened first. Making a directory through a file names that file and not
  // the longer path asked for. The Windows row for writing over a directory carries code 0 because
  // its message is the program's own and not the system's.
  const row rows[] = {
      {"read a missing file", [&] { return fail(platform::readFile(missing)); }, plainFile, "open",
       missing, missingFile, ""},
      {"read under a missing directory", [&] { return fail(platform::readFile(underMissing)); },
       plainFile, "open", underMissing, missingPath, ""},
      {"read under a file", [&] { return fail(platform::readFile(underFile)); }, plainFile, "open",
       underFile, notDirectory, ""},
#ifdef _WIN32
      {"read a directory", [&] { return fail(platform::readFile(dir)); }, plainFile, "open", dir, 5,
       ""},
      {"write over a directory", [&] { return fail(platform::writeFileInPlace(dir, "x")); },
       plainFile, "open", dir, 0, "is a directory"},
#else
      {"read a directory", [&] { return fail(platform::readFile(dir)); }, plainFile, "read", dir,
       EISDIR, ""},
      {"write over a directory", [&] { return fail(platform::writeFileInPlace(dir, "x")); },
       plainFile, "open", dir, EISDIR, ""},
#endif
      {"write under a missing directory",
       [&] { return fail(platform::writeFileInPlace(underMissing, "x")); }, plainFile, "open",
       underMissing, missingPath, ""},
      {"new file under a missing directory",
       [&] { return fail(platform::writeNewFile(underMissing, "x")); }, plainFile, "open",
       underMissing, missingPath, ""},
      {"new file under a taken name", [&] { return fail(platform::writeNewFile(file, "x")); },
       errorKind::nameTaken, "open", file, byPlatform(EEXIST, 80), ""},
      {"copy to a taken name", [&] { return fail(platform::copyToNewFile(file, dir)); },
       errorKind::nameTaken, "open", dir, byPlatform(EEXIST, 80), ""},
      {"copy from a missing file", [&] { return fail(platform::copyToNewFile(missing, dir)); },
       plainFile, "open", missing, missingFile, ""},
      {"list a missing directory", [&] { return fail(platform::listDirectory(missing)); },
       plainFile, "open", missing, missingPath, ""},
      {"list a file", [&] { return fail(platform::listDirectory(file)); }, plainFile, "open", file,
       byPlatform(ENOTDIR, 267), ""},
      {"make a directory through a file",
       [&] { return fail(platform::makeDirectories(underFile)); }, plainFile, "mkdir", file,
       notDirectory, ""},
      {"lock under a missing directory", [&] { return fail(platform::lockFile(underMissing, 0)); },
       plainFile, "open", underMissing, missingPath, ""},
      // Another holder: a second open of the lock file conflicts like another
      // process would (both flock and LockFileEx lock per open file).
      {"lock held by another", [&] { return fail(platform::lockFile(lockPath, 0)); },
       errorKind::lockBusy, "lock", lockPath, byPlatform(EWOULDBLOCK, 33), ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const failure f = r.run();
    const std::string message = r.message.empty() ? platform::systemMessage(r.code) : r.message;
    EXPECT_EQ(f.error, std::string(r.op) + " " + r.path + ": " + message);
    EXPECT_EQ(f.kind, r.kind);
    EXPECT_EQ(f.file.op, r.op);
    EXPECT_EQ(f.file.path, r.path);
    EXPECT_EQ(f.file.code, r.code);
  }
  // Released only after the loop, when no row needs the lock any more.
  platform::unlockFile(held.value);
  // After all the failures nothing has changed: the missing folder was not made on the way, the
  // file kept its content and the directory gained no entry.
  EXPECT_FALSE(fs::exists(fsPath(missing)));
  EXPECT_EQ(readBytes(fsPath(file)), "content");
  EXPECT_TRUE(fs::is_empty(fsPath(dir)));
}

// Windows ends its system messages with a line break, which would tear an error line in two
// wherever the message is shown. For a code without a text the number itself is shown in decimal:
// 0x2FFFFFFF is 805306367.
TEST_F(PlatformFiles, SystemMessageHasNoLineBreakAtItsEnd) {
  for (int code : {byPlatform(ENOENT, 2), byPlatform(EACCES, 5), byPlatform(ENOSPC, 112)}) {
    SCOPED_TRACE(code);
    const std::string message = platform::systemMessage(code);
    // Fatal, because back() on an empty string is undefined.
    ASSERT_FALSE(message.empty());
    EXPECT_NE(message.back(), '\n');
    EXPECT_NE(message.back(), '\r');
#ifndef _WIN32
    EXPECT_EQ(message, std::strerror(code));
#endif
  }
#ifdef _WIN32
  // A code without a message-table entry.
  EXPECT_EQ(platform::systemMessage(0x2FFFFFFF), "winapi error #805306367");
#endif
}

TEST_F(PlatformFiles, MakeDirectoriesCreatesEveryMissingLevel) {
  const std::string sep(1, platform::separator);
  struct row {
    const char* name;
    std::string path;
    std::string deepest;
  };
  // The second path names the same folder without the extra separators or the dot. A folder made
  // under a wrong name would therefore be noticed instead of being found again through the same
  // odd spelling.
  const row rows[] = {
      {"three new levels", at("备份") + sep + "backups" + sep + "keywright",
       at("备份") + sep + "backups" + sep + "keywright"},
      {"trailing separator", at("尾") + sep, at("尾")},
      {"doubled separators", at("双") + sep + sep + "下", at("双") + sep + "下"},
      {"dot element", at("点") + sep + "." + sep + "下", at("点") + sep + "下"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_EQ(platform::makeDirectories(r.path).error, "");
    EXPECT_TRUE(fs::is_directory(fsPath(r.deepest)));
    // Everything there already: still no error.
    EXPECT_EQ(platform::makeDirectories(r.path).error, "");
  }
}

// Longer than Windows' classic 260-character limit.
TEST_F(PlatformFiles, LongPathsWork) {
  // Ten levels of one separator and 30 letters add 310 characters to the root, enough to pass the
  // limit wherever the temporary directory lies. Each single name stays short, since file systems
  // limit those separately.
  std::string dir = utf8(root);
  for (int level = 0; level < 10; ++level)
    dir += platform::separator + std::string(30, static_cast<char>('a' + level));
  ASSERT_GT(dir.size(), 300u);
  ASSERT_EQ(platform::makeDirectories(dir).error, "");
  const std::string file = dir + platform::separator + "config.toml";
  ASSERT_EQ(platform::writeFileInPlace(file, "in place").error, "");
  ASSERT_EQ(platform::writeNewFile(file + ".bak", "new").error, "");
  EXPECT_TRUE(platform::exists(file));
  EXPECT_EQ(platform::readFile(file).value, "in place");
  EXPECT_EQ(platform::readFile(file + ".bak").value, "new");
  // Exactly two entries, the file and its ".bak": the new file's temporary name must be gone as
  // well.
  EXPECT_EQ(platform::listDirectory(dir).value.size(), 2u);
}

TEST_F(PlatformFiles, MakeDirectoriesNamesTheElementThatIsAFile) {
  const std::string sep(1, platform::separator);
  const std::string notDirectory = platform::systemMessage(byPlatform(ENOTDIR, 3));
  fs::create_directories(root / "a");
  writeBytes(root / "a" / "config.toml", "x");
  writeBytes(root / "top", "x");
  struct row {
    std::string requested;
    std::string failing;
  };
  // The walk stops at the first element that is a file and names it, however much of the path
  // follows. The first row asks for the file itself: that the name exists is no success when it is
  // not a directory.
  const row rows[] = {
      {at("top"), at("top")},
      {at("top") + sep + "b" + sep + "c", at("top")},
      {at("a") + sep + "config.toml" + sep + "backups", at("a") + sep + "config.toml"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.requested);
    EXPECT_EQ(platform::makeDirectories(r.requested).error,
              "mkdir " + r.failing + ": " + notDirectory);
    EXPECT_TRUE(fs::is_regular_file(fsPath(r.failing)));
  }
}

TEST_F(PlatformFiles, ListDirectoryFlagsDirectories) {
  fs::create_directory(root / "backups");
  fs::create_directory(root / fsPath("config.toml.目录.bak"));
  writeBytes(root / "config.toml.20250307-090503.bak", "1");
  writeBytes(root / fsPath("配置.toml"), "2");
  writeBytes(root / ".hidden", "3");
#ifndef _WIN32
  fs::create_directory_symlink(root / "backups", root / "link to dir");
  fs::create_symlink(root / ".hidden", root / "link to file");
#endif
  result<std::vector<platform::dirEntry>> list = platform::listDirectory(utf8(root));
  ASSERT_TRUE(list.ok()) << list.error;
  // The system lists entries in no fixed order, so they are compared as a set. Equality also rules
  // out extra names such as "." and "..".
  std::set<std::pair<std::string, bool>> got;
  for (const platform::dirEntry& e : list.value) got.insert({e.name, e.isDirectory});
  std::set<std::pair<std::string, bool>> expected = {
      {"backups", true},
      {"config.toml.目录.bak", true},
      {"config.toml.20250307-090503.bak", false},
      {"配置.toml", false},
      {".hidden", false},
  };
#ifndef _WIN32
  // A link is judged by what it points at, so a link to a folder is flagged as a directory.
  expected.insert({"link to dir", true});
  expected.insert({"link to file", false});
#endif
  EXPECT_EQ(got, expected);
  // The set would swallow an entry listed twice; comparing the sizes catches it.
  EXPECT_EQ(list.value.size(), expected.size());

  result<std::vector<platform::dirEntry>> empty = platform::listDirectory(utf8(root / "backups"));
  // An empty folder is a success with no entries, which a caller can tell from a failed listing
  // only by ok().
  EXPECT_TRUE(empty.ok()) << empty.error;
  EXPECT_TRUE(empty.value.empty());
}

TEST_F(PlatformFiles, ExistsForAnyKindOfEntry) {
  writeBytes(root / fsPath("配置.toml"), "");
  fs::create_directory(root / fsPath("config.toml"));
  struct row {
    std::string path;
    bool expected;
  };
  std::vector<row> rows = {
      {at("配置.toml"), true},
      {at("config.toml"), true},
      {at("缺少"), false},
      {at("缺少") + platform::separator + "config.toml", false},
      {"", false},
  };
#ifndef _WIN32
  // exists follows links, so a link whose target is not there counts as nothing there.
  fs::create_symlink(root / "nowhere", root / "dangling");
  rows.push_back({at("dangling"), false});
#endif
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::exists(r.path), r.expected);
  }
}

// Missing is what the system says is not there, and nothing else: a file in
// the way of a folder, or a path that cannot even be asked about, is a
// problem to name, not an absence.
TEST_F(PlatformFiles, MissingOnlyWhereNothingIsThere) {
  writeBytes(root / fsPath("配置.toml"), "");
  fs::create_directory(root / fsPath("文件夹"));
  const std::string sep(1, platform::separator);
  struct row {
    std::string path;
    bool missing;
  };
  // This is not simply the opposite of exists. A path below a missing folder is missing, however
  // deep, but a path that runs through a file is not: something is there, only of the wrong kind.
  // Code that creates what is missing relies on that difference.
  std::vector<row> rows = {
      {at("配置.toml"), false},
      {at("文件夹"), false},
      {at("缺少"), true},
      {at("缺少") + sep + "更深" + sep + "config.toml", true},
      {at("文件夹") + sep + "缺少", true},
      {at("配置.toml") + sep + "config.toml", false},
      {at("配置.toml") + sep + "a" + sep + "b", false},
      {"", false},
  };
#ifndef _WIN32
  // System calls end a path at its first NUL and would look for "x" alone, which is indeed not
  // there. The path must not be called missing on the strength of that shorter name.
  rows.push_back({at("x") + std::string(1, '\0') + "y", false});
#endif
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::missing(r.path), r.missing);
  }
}

// Every name of a folder resolves to one text: the folder itself, with "."
// and ".." in it, and (where the system makes them here) links to it or to a
// folder above it. Nothing there resolves to nothing.
TEST_F(PlatformFiles, ResolvedPathIsOneTextForEveryNameOfAFolder) {
  fs::create_directories(root / fsPath("上层") / fsPath("文件夹"));
  const std::string sep(1, platform::separator);
  const std::string folder = at("上层") + sep + "文件夹";
  // The other rows are compared with this answer and not with the folder's own text, because the
  // temporary directory may itself be reached through a link, as /tmp is on macOS.
  const std::string resolved = platform::resolvedPath(folder);
  // Also shows that the answer is not empty; otherwise the rows for the same folder could match by
  // all resolving to nothing.
  ASSERT_TRUE(resolved.ends_with("文件夹")) << resolved;
  struct row {
    std::string path;
    bool same;  // resolves to the folder's text; else to nothing
  };
  std::vector<row> rows = {
      {folder, true},
      {folder + sep, true},
      {folder + sep + "." + sep, true},
      {at("上层") + sep + "." + sep + "文件夹", true},
      {folder + sep + ".." + sep + "文件夹", true},
      {at("缺少"), false},
      {"", false},
  };
#ifndef _WIN32
  fs::create_directory_symlink(root / fsPath("上层") / fsPath("文件夹"), root / "link");
  // This link and the next hold relative targets, which count from the folder the link lies in and
  // not from the current directory of the process.
  fs::create_directory_symlink(fsPath("上层"), root / "relative link");
  fs::create_symlink("link", root / "link to a link");
  fs::create_symlink(root / "nowhere", root / "dangling");
  rows.push_back({at("link"), true});
  rows.push_back({at("link") + sep, true});
  rows.push_back({at("relative link") + sep + "文件夹", true});
  rows.push_back({at("link to a link"), true});
  rows.push_back({at("dangling"), false});
  // ".." is taken after what stands before it, which must be there (Windows
  // drops the two names from the text first).
  rows.push_back({at("缺少") + sep + ".." + sep + "上层" + sep + "文件夹", false});
  rows.push_back({at("x") + std::string(1, '\0') + "y", false});
#endif
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::resolvedPath(r.path), r.same ? resolved : "");
  }
}

// The doctor's scratch folder goes with everything Codex left in it, and with
// nothing else: a link inside is removed as a link, never followed.
TEST_F(PlatformFiles, RemoveTreeTakesTheFolderAndStopsAtLinks) {
  // makeScratchFolder has already made the folder when it returns, and under a new name each time.
  // The caller has to remove it with removeTree.
  result<std::string> scratch = platform::makeScratchFolder();
  ASSERT_TRUE(scratch.ok()) << scratch.error;
  const fs::path folder = fsPath(scratch.value);
  ASSERT_TRUE(isDirectory(folder));
  // Another folder made at once is another one.
  result<std::string> second = platform::makeScratchFolder();
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_NE(second.value, scratch.value);
  platform::removeTree(second.value);
  EXPECT_FALSE(fs::exists(fsPath(second.value)));

  // The tree mixes what removal has to cope with: files at the top and deep down, an empty folder,
  // an empty file and names outside ASCII. A folder can go only after its content, so the removal
  // has to work from the bottom up.
  writeBytes(folder / "config.toml", "model = \"x\"\n");
  makeDirs(folder / fsPath("sessions/2025/03/会话"));
  writeBytes(folder / fsPath("sessions/2025/03/会话/rollout.jsonl"), "{}\n");
  makeDirs(folder / "empty");
  writeBytes(folder / fsPath("日志.log"), "");

  // What the links point at lies outside the tree and must outlive it.
  const fs::path outside = root / fsPath("外面");
  makeDirs(outside);
  writeBytes(outside / "keep.toml", "kept");
  // Not every system lets the test make links. A refusal is kept here and not treated as a
  // failure, so the checks on the plain tree still run.
  std::error_code linkError;
#ifdef _WIN32
  // libstdc++ makes no links on Windows; the system's own call does (with the
  // right, or in developer mode).
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  // Does nothing once an error is recorded, so the first cause is the one printed below. Windows
  // has to be told whether a link stands for a folder, hence the flags argument.
  const auto link = [&](const fs::path& to, const fs::path& at, DWORD flags) {
    if (!linkError && CreateSymbolicLinkW(at.c_str(), to.c_str(), flags | unprivileged) == 0)
      linkError = std::error_code(static_cast<int>(GetLastError()), std::system_category());
  };
  link(outside, folder / "link to folder", SYMBOLIC_LINK_FLAG_DIRECTORY);
  link(outside / "keep.toml", folder / "link to file", 0);
#else
  fs::create_directory_symlink(outside, folder / "link to folder", linkError);
  if (!linkError) fs::create_symlink(outside / "keep.toml", folder / "link to file", linkError);
#endif
  if (linkError)
    std::printf("no links on this system (%s): removing a plain tree only\n",
                linkError.message().c_str());

  platform::removeTree(scratch.value);
  EXPECT_FALSE(fs::exists(folder));
  // Following the link to the folder would have deleted this file along with the tree.
  EXPECT_EQ(readBytes(outside / "keep.toml"), "kept");
  EXPECT_EQ(snapshot(outside), (tree{{"keep.toml", "kept"}}));

  // Nothing there, or one file: no complaint, and the file goes.
  platform::removeTree(scratch.value);
  writeBytes(root / "single", "1");
  platform::removeTree(at("single"));
  EXPECT_FALSE(fs::exists(root / "single"));
}

TEST(PlatformClock, NowIsLocalTimeOfThisMoment) {
  // Local time is read before UTC, so a tick between the two makes the offset a second too small,
  // never too large, unless the clock is set meanwhile.
  const platform::localTime local = platform::now();
  const std::time_t utcSeconds = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &utcSeconds);
#else
  gmtime_r(&utcSeconds, &utc);
#endif
  ASSERT_GE(local.month, 1);
  ASSERT_LE(local.month, 12);
  ASSERT_GE(local.day, 1);
  ASSERT_LE(local.day, 31);
  ASSERT_LE(local.hour, 23);
  ASSERT_LE(local.minute, 59);
  // 60 allows for a leap second.
  ASSERT_LE(local.second, 60);
  // Local minus UTC must be a real zone offset: within a day, in quarter hours
  // (allowing the seconds that passed between the two readings).
  using namespace std::chrono;
  // The local date and time are treated as if they were UTC, only so that they can be subtracted.
  // Using full dates keeps the result right across midnight: 01:30 on the 8th against 17:30 on the
  // 7th gives 8 hours. In the next line tm_year counts from 1900 and tm_mon from 0, hence the two
  // corrections.
  const auto localDays = sys_days(year{local.year} / local.month / local.day);
  const auto utcDays = sys_days(year{utc.tm_year + 1900} / (utc.tm_mon + 1) / utc.tm_mday);
  const auto offset =
      (localDays + hours(local.hour) + minutes(local.minute) + seconds(local.second)) -
      (utcDays + hours(utc.tm_hour) + minutes(utc.tm_min) + seconds(utc.tm_sec));
  const long long offsetSeconds = duration_cast<seconds>(offset).count();
  // Zones run from 12 hours behind UTC to 14 hours ahead; the 5 seconds cover the time between the
  // readings.
  EXPECT_LE(offsetSeconds, 14 * 3600 + 5);
  EXPECT_GE(offsetSeconds, -12 * 3600 - 5);
  // The distance above the last quarter hour, from 0 to 899. C++ keeps the sign in a remainder, so
  // 900 is added and the remainder taken again: -18001 gives -1 and then 899. One second short of
  // a quarter therefore shows as 899, which is why both ends of the range are accepted.
  const long long fromQuarter = ((offsetSeconds % 900) + 900) % 900;
  EXPECT_TRUE(fromQuarter <= 5 || fromQuarter >= 895) << offsetSeconds;
}

TEST_F(PlatformFiles, EnvironmentIsUtf8AndEmptyWhenUnset) {
  const std::string home = "C:\\Users\\张三";
  // The value holds characters outside ASCII. On Windows the narrow environment functions use the
  // system's code page, which may not give these UTF-8 bytes.
  changeVariable("KEYWRIGHT_TEST_HOME", home);
  EXPECT_EQ(platform::environment("KEYWRIGHT_TEST_HOME"), home);
  // Unsets the variable, which also keeps it from reaching later tests in the same process.
  changeVariable("KEYWRIGHT_TEST_HOME", std::nullopt);
  EXPECT_EQ(platform::environment("KEYWRIGHT_TEST_HOME"), "");
}

#ifdef _WIN32
TEST(PlatformText, Utf8FromWide) {
  struct row {
    const char* name;
    std::wstring wide;
    std::string utf8;
  };
  // The pair D83D DE00 is the one character U+1F600 and becomes four bytes; converting the halves
  // separately would give two wrong sequences. A half on its own becomes U+FFFD, the bytes EF BF
  // BD, and its neighbours are kept. The zero unit shows that the length counts and not a
  // terminator.
  const row rows[] = {
      {"empty", L"", ""},
      {"ASCII", L"C:\\Users\\a b", "C:\\Users\\a b"},
      {"Chinese", L"\u5F20\u4E09", "\xE5\xBC\xA0\xE4\xB8\x89"},
      {"a pair is one character", {0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {"a zero unit is kept", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {"an unpaired surrogate",
       {L'a', 0xD800, L'b'},
       "a\xEF\xBF\xBD"
       "b"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(platform::utf8FromWide(r.wide), r.utf8);
  }
}
#endif

#ifndef _WIN32

// Owner-only, whatever the process's umask lets through.
TEST_F(PlatformFiles, NewFilesAndDirectoriesAreOwnerOnly) {
  // With an umask of 0 every requested permission bit takes effect, so the tight modes below must
  // come from the platform code itself.
  const mode_t previous = ::umask(0);
  const std::string dir = at("a") + "/b/c";
  const result<> made = platform::makeDirectories(dir);
  const result<> written = platform::writeFileInPlace(at("config.toml"), "key");
  const result<> fresh = platform::writeNewFile(at("new.bak"), "key");
  // A copy is owner-only too, although its source is not.
  writeBytes(fsPath(at("shared.toml")), "key");
  // Not fatal on purpose: an ASSERT here would leave the test before the umask is put back.
  EXPECT_EQ(::chmod(at("shared.toml").c_str(), 0644), 0);
  const result<> copied = platform::copyToNewFile(at("shared.toml"), at("copied.bak"));
  ::umask(previous);
  // Checked only after the umask is restored, since a fatal failure returns at once and would
  // leave the whole test program running with an umask of 0.
  ASSERT_TRUE(made.ok() && written.ok() && fresh.ok() && copied.ok())
      << made.error << written.error << fresh.error << copied.error;
  // Returns the permission bits alone; the mask drops the file type that st_mode also holds. Only
  // EXPECT fits here, because ASSERT cannot be used in a function that returns a value.
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  // Every level counts, not just the deepest: an open folder higher up would show what lies in it.
  for (const std::string& d : {at("a"), at("a") + "/b", dir}) EXPECT_EQ(mode(d), 0700u) << d;
  EXPECT_EQ(mode(at("config.toml")), 0600u);
  EXPECT_EQ(mode(at("new.bak")), 0600u);
  EXPECT_EQ(mode(at("copied.bak")), 0600u);
}

TEST_F(PlatformFiles, WriteInPlaceKeepsInodeAndMode) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old");
  // 0644 differs from the 0600 that a file newly made by the platform layer gets, so a replaced
  // file would show by its mode as well as by its inode.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_TRUE(platform::writeFileInPlace(path, "new content").ok());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(readBytes(fsPath(path)), "new content");
}

TEST_F(PlatformFiles, WriteInPlaceReportsAFullDevice) {
  const std::string path = at("config.toml");
  // /dev/full opens normally and refuses each write with "no space left", so this is a real
  // failure of the system. The error names the link the caller gave, not the device behind it.
  fs::create_symlink("/dev/full", fsPath(path));
  EXPECT_EQ(platform::writeFileInPlace(path, "key").error,
            "write " + path + ": " + std::strerror(ENOSPC));
  // Nothing to write: nothing fails.
  EXPECT_TRUE(platform::writeFileInPlace(path, "").ok());
}

// Devices and pipes may never end (or never open): reading one whole must fail
// at once instead of hanging or exhausting memory.
TEST_F(PlatformFiles, ReadRefusesDevicesAndPipes) {
  // The pipe has no writer, so an ordinary open for reading would wait for one for ever;
  // /dev/zero, used below, opens at once but never ends.
  const std::string fifo = at("fifo.toml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = at("device.toml");
  fs::create_symlink("/dev/zero", fsPath(device));
  for (const std::string& path : {fifo, device}) {
    SCOPED_TRACE(path);
    const result<std::string> r = platform::readFile(path);
    EXPECT_EQ(r.error, "read " + path + ": not a regular file");
    EXPECT_EQ(r.value, "");
  }
}

// Runs `check` in a child process without root's rights (as "nobody" when this
// process is root) and returns the text it produced.
std::string withoutRootRights(const std::function<std::string()>& check) {
  constexpr uid_t nobody = 65534;
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The group goes first, since after giving up the user id the process no longer has the right
    // to change it. The child leaves through _exit so that it does not run the test program's exit
    // handlers or flush its copied output buffers.
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(2);
    const std::string text = check();
    // The text has to go out in one write; a short one counts as a failure and ends the child with
    // 3.
    const bool written =
        ::write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  ssize_t n;
  // The parent has closed its own writing end by now, otherwise this loop would never see the end
  // of the data. It reads everything before waiting, because a child blocked on a full pipe would
  // never exit.
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int waitStatus = 0;
  ::waitpid(pid, &waitStatus, 0);
  // The number shown is the raw wait status and not the exit code: on Linux a child that could not
  // drop its rights exits with 2, which appears as 512.
  if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0)
    return "child failed: " + std::to_string(waitStatus);
  return text;
}

TEST_F(PlatformFiles, AccessDeniedLeavesEverythingAsItWas) {
  // The unprivileged child must be able to pass through the root folder; otherwise every row would
  // fail there and not at the file it is about.
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  const std::string secret = at("secret.toml");
  writeBytes(fsPath(secret), "token");
  ASSERT_EQ(::chmod(secret.c_str(), 0000), 0);
  const std::string readOnly = at("read-only.toml");
  writeBytes(fsPath(readOnly), "keep me");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  const std::string locked = at("locked");
  fs::create_directory(fsPath(locked));
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  const std::string closed = at("closed");
  fs::create_directory(fsPath(closed));
  ASSERT_EQ(::chmod(closed.c_str(), 0000), 0);
  const std::string denied = std::strerror(EACCES);

  struct row {
    const char* name;
    // Only text travels back from the child through the pipe, so each row boils its result down to
    // a string.
    std::function<std::string()> run;
    std::string expected;
  };
  const row rows[] = {
      {"read", [&] { return platform::readFile(secret).error; }, "open " + secret + ": " + denied},
      {"write in place", [&] { return platform::writeFileInPlace(readOnly, "new").error; },
       "open " + readOnly + ": " + denied},
      {"new file",
       [&] {
         result<> s = platform::writeNewFile(locked + "/new.bak", "new");
         // The kind does not cross the pipe. A denied folder wrongly taken for a used name would
         // send a caller on to try one name after another, so that case is turned into a text that
         // cannot match.
         return s.kind == errorKind::nameTaken ? "reported as taken" : s.error;
       },
       "open " + locked + "/new.bak: " + denied},
      {"directories", [&] { return platform::makeDirectories(locked + "/b/c").error; },
       "mkdir " + locked + "/b: " + denied},
      {"list", [&] { return platform::listDirectory(closed).error; },
       "open " + closed + ": " + denied},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Root ignores permission bits, so run directly by root these operations would succeed and the
    // test would prove nothing.
    EXPECT_EQ(withoutRootRights(r.run), r.expected);
  }
  EXPECT_EQ(readBytes(fsPath(readOnly)), "keep me");
  EXPECT_TRUE(fs::is_empty(fsPath(locked)));
}

#else

// Windows: an in-place write keeps the file's attributes (a new file would not).
TEST_F(PlatformFiles, WriteInPlaceKeepsAttributes) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "old");
  const std::wstring wide = fsPath(path).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN));
  // The flag is read back because a file system may accept the call and still drop it.
  if ((GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0)
    GTEST_SKIP() << "this file system keeps no hidden flag";
  // The open mode matters here: CREATE_ALWAYS is refused on a hidden file unless the attribute is
  // passed along, so this write also has to get past the open.
  ASSERT_TRUE(platform::writeFileInPlace(path, "new").ok());
  EXPECT_NE(GetFileAttributesW(wide.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(readBytes(fsPath(path)), "new");
}

TEST_F(PlatformFiles, ReadOnlyFileIsNotWritten) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "keep me");
  const std::wstring wide = fsPath(path).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  // Tries whether the flag is enforced at all. OPEN_EXISTING without any write leaves the content
  // alone.
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "this system lets the read-only flag be overridden (Wine running as root)";
  }
  const result<> s = platform::writeFileInPlace(path, "new");
  // Lifted before the checks, because Windows does not delete read-only files and the temporary
  // directory has to be cleared afterwards.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(s.error, "open " + path + ": " + platform::systemMessage(ERROR_ACCESS_DENIED));
  EXPECT_EQ(readBytes(fsPath(path)), "keep me");
}

// Another program holding the file without write sharing (as an editor or
// Codex may): the write fails and the content stays.
TEST_F(PlatformFiles, FileHeldByAnotherProgramIsNotWritten) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "keep me");
  // FILE_SHARE_READ lets others read but not write while the handle is open. The refusal therefore
  // comes at the open, before any content could be cut.
  HANDLE held = CreateFileW(fsPath(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const result<> inPlace = platform::writeFileInPlace(path, "new");
  // Closed before the checks, so that a failure cannot leave the handle open and block the removal
  // of the file.
  CloseHandle(held);
  EXPECT_EQ(inPlace.error,
            "open " + path + ": " + platform::systemMessage(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(readBytes(fsPath(path)), "keep me");
}

#endif

}  // namespace
}  // namespace keywright
