// What the tests of the fault seam share: the system codes they make file
// operations fail with, and a scratch directory whose rules are cleared after
// each test. Only for programs that link keywright_platform_faulty.
#pragma once

#include <cerrno>

#include "platform/fault.h"
#include "tests/support/environment.h"
#include "tests/support/fixtures.h"

namespace keywright::testkit {

// Win32 codes: 112 disk full, 5 access denied, 30 read fault, 1117 I/O device error.
inline constexpr int diskFull = byPlatform(ENOSPC, 112);
inline constexpr int accessDenied = byPlatform(EACCES, 5);
inline constexpr int readFault = byPlatform(EIO, 30);
inline constexpr int deviceError = byPlatform(EIO, 1117);

class faultSeamTest : public temporaryDirectoryTest {
 protected:
  void TearDown() override {
    platform::fault::clear();
    temporaryDirectoryTest::TearDown();
  }
};

}  // namespace keywright::testkit
