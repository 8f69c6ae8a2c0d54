// What failed file operations leave on disk, with failures made by the fault seam
// (this program links keywright_platform_faulty).
#include "platform/fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/platform.h"
#include "tests/platform/fault_fixture.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace keywright {
namespace {

using namespace testkit;
namespace platform = keywright::platform;
namespace fault = keywright::platform::fault;

using FaultyFiles = faultSeamTest;

// Injects one failure at a time into the making of a new file and checks that the target name
// never appears. Both ways of making one, from bytes and from another file, must report the
// failure in the same words.
TEST_F(FaultyFiles, FailedNewFileLeavesNothing) {
  struct row {
    const char* name;
    fault::rule rule;
    const char* op;
    int code;
  };
  // The last number of a write rule is how many bytes get through before the failure. With ten
  // bytes to write, 0 fails at once and 5 fails half-way; 1000 is never reached, yet the write
  // must still be reported as failed.
  const row rows[] = {
      {"write fails at once", {fault::operation::write, "backups", diskFull, 0}, "write", diskFull},
      {"write fails part-way",
       {fault::operation::write, "backups", diskFull, 5},
       "write",
       diskFull},
      {"write fails after the last byte",
       {fault::operation::write, "backups", diskFull, 1000},
       "write",
       diskFull},
      {"close fails", {fault::operation::close, "backups", deviceError, 0}, "close", deviceError},
      {"open fails", {fault::operation::open, "backups", accessDenied, 0}, "open", accessDenied},
  };
  fs::create_directories(root / "backups");
  // Rules pick files by a part of their path. "backups" stands in the target's path but not in the
  // source's, so in the copy below the source opens and reads normally and the failure falls on
  // the target.
  const std::string path = at("backups") + platform::separator + "config.toml.20250307-090503.bak";
  const std::string source = at("config.toml");
  writeBytes(fsPath(source), "0123456789");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // The message names the path the caller asked for, even when the step that failed worked on a
    // temporary file beside it.
    const std::string expected =
        std::string(r.op) + " " + path + ": " + platform::systemMessage(r.code);
    // Rules stay in force until cleared, and one injected rule strikes both the write and the copy
    // below. Without this call the previous row's rule would still be there.
    fault::clear();
    fault::inject(r.rule);
    const result<> s = platform::writeNewFile(path, "0123456789");
    EXPECT_EQ(s.error, expected);
    EXPECT_EQ(s.kind, errorKind::fileOperation);
    EXPECT_EQ(s.file.op, r.op);
    EXPECT_EQ(s.file.path, path);
    EXPECT_EQ(s.file.code, r.code);
    EXPECT_FALSE(fs::exists(fsPath(path)));

    SCOPED_TRACE("copied instead of written");
    const result<> copy = platform::copyToNewFile(source, path);
    EXPECT_EQ(copy.error, expected);
    EXPECT_EQ(copy.kind, errorKind::fileOperation);
    EXPECT_FALSE(fs::exists(fsPath(path)));
  }
  // A temporary name that is taken (a killed process's leftover) says so by
  // its kind, so that the backup store moves on to the next name.
  const int exists = byPlatform(EEXIST, 80);  // ERROR_FILE_EXISTS
  fault::clear();
  // Nothing of that name is on the disk, so the nameTaken kind has to come from the system code
  // alone.
  fault::inject({fault::operation::open, "backups", exists, 0});
  const result<> taken = platform::writeNewFile(path, "0123456789");
  EXPECT_EQ(taken.error, "open " + path + ": " + platform::systemMessage(exists));
  EXPECT_EQ(taken.kind, errorKind::nameTaken);
  EXPECT_FALSE(fs::exists(fsPath(path)));

  // A copy whose source fails to open or read makes no file at all.
  for (const fault::operation op : {fault::operation::open, fault::operation::read}) {
    fault::clear();
    // The backup is named after its source, so "config.toml" is part of both paths. That the error
    // names the source shows that the source is opened before the target.
    fault::inject({op, "config.toml", readFault, 0});
    const char* word = op == fault::operation::open ? "open" : "read";
    SCOPED_TRACE(word);
    const result<> copy = platform::copyToNewFile(source, path);
    EXPECT_EQ(copy.error,
              std::string(word) + " " + source + ": " + platform::systemMessage(readFault));
    EXPECT_EQ(copy.kind, errorKind::fileOperation);
    EXPECT_FALSE(fs::exists(fsPath(path)));
  }
}

// Each step of making a new file failed, written or copied: the folder holds
// what it held before (nothing), neither the new file nor its temporary file.
TEST_F(FaultyFiles, FailedNewFileLeavesTheFolderAsItWas) {
  const int taken = byPlatform(EEXIST, 80);  // ERROR_FILE_EXISTS
  struct row {
    const char* name;
    fault::operation op;
    int code;
    std::size_t after;  // bytes written before a write fails
    const char* error;  // operation word of the error
    errorKind kind;
  };
  // The operation that fails and the word in the message are the same except for flushing, which
  // is reported as "write". The two rename rows differ only in their code: "file exists" becomes
  // nameTaken, which a caller can answer with another name, and the device error stays
  // fileOperation.
  const row rows[] = {
      {"creating the temporary file", fault::operation::open, accessDenied, 0, "open",
       errorKind::fileOperation},
      {"writing it fails part-way", fault::operation::write, diskFull, 5, "write",
       errorKind::fileOperation},
      {"flushing it", fault::operation::flush, deviceError, 0, "write", errorKind::fileOperation},
      {"closing it", fault::operation::close, deviceError, 0, "close", errorKind::fileOperation},
      {"giving it its name", fault::operation::rename, deviceError, 0, "rename",
       errorKind::fileOperation},
      {"the name taken meanwhile", fault::operation::rename, taken, 0, "rename",
       errorKind::nameTaken},
  };
  const fs::path folder = root / "backups";
  fs::create_directories(folder);
  const std::string path = utf8(folder) + platform::separator + "config.toml.20250307-090503.bak";
  const std::string source = at("config.toml");
  writeBytes(fsPath(source), "0123456789");
  for (const row& r : rows) {
    // Each row runs twice, once from bytes and once as a copy, since both must clean up after
    // every step.
    for (const bool copied : {false, true}) {
      SCOPED_TRACE(std::string(r.name) + (copied ? ", copied" : ", written"));
      fault::clear();
      fault::inject({r.op, "backups", r.code, r.after});
      const result<> made = copied ? platform::copyToNewFile(source, path)
                                   : platform::writeNewFile(path, "0123456789");
      EXPECT_EQ(made.error,
                std::string(r.error) + " " + path + ": " + platform::systemMessage(r.code));
      EXPECT_EQ(made.kind, r.kind);
      // The text after the check is built only when the check fails. The folder then has an entry,
      // so reading the first one from the iterator is valid.
      EXPECT_TRUE(fs::is_empty(folder))
          << "left behind: " << utf8(fs::directory_iterator(folder)->path());
    }
  }
  EXPECT_EQ(readBytes(fsPath(source)), "0123456789");
}

// Writing in place has no way back, and the rows show how far each failure gets. A failed open
// leaves "old content". After the open the old bytes are gone, so a write that fails at once
// leaves an empty file and one that fails after five bytes leaves "01234". A failed close reports
// an error although all ten bytes are there.
TEST_F(FaultyFiles, FailedWriteInPlaceLeavesWhatReachedTheFile) {
  struct row {
    const char* name;
    fault::rule rule;
    const char* error;  // operation word
    int code;
    const char* left;
  };
  const row rows[] = {
      {"open fails",
       {fault::operation::open, "config", accessDenied, 0},
       "open",
       accessDenied,
       "old content"},
      {"write fails at once",
       {fault::operation::write, "config", diskFull, 0},
       "write",
       diskFull,
       ""},
      {"write fails part-way",
       {fault::operation::write, "config", diskFull, 5},
       "write",
       diskFull,
       "01234"},
      {"close fails",
       {fault::operation::close, "config", deviceError, 0},
       "close",
       deviceError,
       "0123456789"},
  };
  const std::string path = at("config.toml");
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fault::clear();
    // The old content is put back for each row, because the row before may have cut or overwritten
    // it.
    writeBytes(fsPath(path), "old content");
    fault::inject(r.rule);
    const result<> s = platform::writeFileInPlace(path, "0123456789");
    EXPECT_EQ(s.error, std::string(r.error) + " " + path + ": " + platform::systemMessage(r.code));
    EXPECT_EQ(readBytes(fsPath(path)), r.left);
  }
}

TEST_F(FaultyFiles, FailedReadAndListReturnNothing) {
  const std::string path = at("config.toml");
  writeBytes(fsPath(path), "content");
  const std::string dir = utf8(root);
  struct row {
    const char* name;
    fault::operation op;
    int code;
    bool listing;
    std::string expected;
  };
  // A failed listing is reported with the word "open", like a file that cannot be opened, although
  // the seam calls the operation list.
  const row rows[] = {
      {"open for reading", fault::operation::open, accessDenied, false,
       "open " + path + ": " + platform::systemMessage(accessDenied)},
      {"read", fault::operation::read, readFault, false,
       "read " + path + ": " + platform::systemMessage(readFault)},
      {"list", fault::operation::list, accessDenied, true,
       "open " + dir + ": " + platform::systemMessage(accessDenied)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fault::clear();
    fault::inject({r.op, "", r.code, 0});
    if (r.listing) {
      const result<std::vector<platform::dirEntry>> list = platform::listDirectory(dir);
      EXPECT_TRUE(list.value.empty());
      EXPECT_EQ(list.error, r.expected);
    } else {
      const result<std::string> read = platform::readFile(path);
      // A failed read gives no partial content that a caller could take for the whole file.
      EXPECT_EQ(read.value, "");
      EXPECT_EQ(read.error, r.expected);
    }
  }
  fault::clear();
  EXPECT_EQ(readBytes(fsPath(path)), "content");
}

// Directories are made from the top down, one level at a time. "home" is made, "backups" fails,
// and "keywright" below it is never tried. The error names the level that failed, not the full
// path asked for, and the levels already made are not removed again.
TEST_F(FaultyFiles, FailedDirectoryKeepsTheParentsMadeBeforeIt) {
  const std::string sep(1, platform::separator);
  const std::string top = at("home");
  const std::string middle = top + sep + "backups";
  fault::inject({fault::operation::mkdir, "backups", accessDenied, 0});
  EXPECT_EQ(platform::makeDirectories(middle + sep + "keywright").error,
            "mkdir " + middle + ": " + platform::systemMessage(accessDenied));
  EXPECT_TRUE(fs::is_directory(fsPath(top)));
  EXPECT_FALSE(fs::exists(fsPath(middle)));

  // Existing directories are not created again, so the rule does not strike.
  fault::clear();
  ASSERT_TRUE(platform::makeDirectories(middle).ok());
  fault::inject({fault::operation::mkdir, "backups", accessDenied, 0});
  EXPECT_EQ(platform::makeDirectories(middle).error, "");
}

TEST_F(FaultyFiles, RulesMatchOnlyTheirOperationAndPath) {
  const std::string config = at("config.toml");
  const std::string other = at("other.toml");
  // Two rules are in force together. The first must spare other.toml, which has the same operation
  // but another path; the second has a path part that fits neither file, so the read below must
  // succeed.
  fault::inject({fault::operation::write, "config.toml", diskFull, 0});
  fault::inject({fault::operation::read, "nothing matches this", readFault, 0});
  EXPECT_TRUE(platform::writeFileInPlace(other, "fine").ok());
  EXPECT_FALSE(platform::writeFileInPlace(config, "fails").ok());
  EXPECT_TRUE(platform::readFile(other).ok());
  fault::clear();
  // The same write that failed above succeeds once the rules are gone, so the failure came from
  // the rule and not from the file.
  EXPECT_TRUE(platform::writeFileInPlace(config, "fine now").ok());
  EXPECT_EQ(readBytes(fsPath(config)), "fine now");
}

}  // namespace
}  // namespace keywright
