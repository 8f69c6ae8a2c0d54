// Running a piece of a test in a forked child under harsher conditions than the
// test process has: another user, a file-size limit, a tiny private file system,
// a memory limit. POSIX only.
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace keywright::testkit {

struct childConditions {
  bool dropToNobody = false;              // uid/gid 65534; only when running as root
  std::vector<std::string> giveToNobody;  // chowned (recursively) before dropping
  long long fileSizeLimit = -1;           // RLIMIT_FSIZE; writes beyond fail with EFBIG
  std::string tmpfsAt;                    // mount a private tmpfs here first
  std::string tmpfsSize = "64k";
  long long extraMemory = -1;  // RLIMIT_DATA: bytes beyond what is mapped now
};

// What came back from the child: the tree it returned, or why there is none.
struct childOutcome {
  tree result;
  std::string skipped;  // the conditions could not be set up here
  std::string died;     // the child crashed, was killed, threw or returned nothing
};

// Runs `body` in a forked child under `conditions`; the tree it returns is
// passed back through a pipe. The body runs after the conditions are in place.
// Assertions of the test framework are lost in the child: a body reports
// through what it returns, or throws.
childOutcome inChild(const childConditions& conditions, const std::function<tree()>& body);

// The same for a body that returns one text: that text, or a text beginning
// with "child:" when the child could not run or did not finish.
std::string textInChild(const childConditions& conditions,
                        const std::function<std::string()>& body);

// Space left on the file system holding `path`, in bytes, and its block size.
long long freeBytes(const std::string& path);
long long blockSize(const std::string& path);

}  // namespace keywright::testkit

#endif
