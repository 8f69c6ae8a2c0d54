// replaceFile with each of its steps failed through the fault seam (this
// program links keywright_platform_faulty).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/fault.h"
#include "platform/platform.h"
#include "tests/platform/fault_fixture.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace keywright {
namespace {

using namespace testkit;
namespace platform = keywright::platform;
namespace fault = keywright::platform::fault;

using FaultyReplace = faultSeamTest;

// Each step of the one-step replace failed: the old file stays whole and no
// temporary file is left; a step the system cannot do here (another volume, a
// folder where no file may be made) falls back to writing in place.
TEST_F(FaultyReplace, FailedStepLeavesTheOldFileOrWritesInPlace) {
  const int otherVolume = byPlatform(EXDEV, 17);  // ERROR_NOT_SAME_DEVICE
  const int busy = byPlatform(EBUSY, 32);         // ERROR_SHARING_VIOLATION
  struct row {
    const char* name;
    fault::operation op;
    bool onTemporary;  // the rule names the temporary file, else config.toml
    int code;
    const char* error;  // operation word of the error; "" when it falls back and succeeds
  };
  const row rows[] = {
      {"creating the temporary file", fault::operation::open, true, deviceError, "open"},
      {"writing it", fault::operation::write, true, diskFull, "write"},
      {"flushing it", fault::operation::flush, true, deviceError, "write"},
      {"closing it", fault::operation::close, true, deviceError, "close"},
      {"the replace", fault::operation::rename, false, deviceError, "rename"},
      {"no file may be made in the folder", fault::operation::open, true, accessDenied, ""},
      {"the replace crosses a volume", fault::operation::rename, false, otherVolume, ""},
      {"the replace is refused", fault::operation::rename, false, busy, ""},
  };
  const std::string path = at("config.toml");
  std::string temporary = path;
  temporary += platform::replacementSuffix;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    fault::clear();
    writeBytes(fsPath(path), "old content");
    const unsigned long long was = fileIdentity(path);
    fault::inject({r.op, r.onTemporary ? temporary : path, r.code, 3});
    const result<int> s = platform::replaceFile(path, "0123456789", false);
    if (*r.error == '\0') {
      EXPECT_EQ(s.error, "");
      EXPECT_EQ(readBytes(fsPath(path)), "0123456789");
      EXPECT_EQ(fileIdentity(path), was) << "not written in place";
    } else {
      EXPECT_EQ(s.error,
                std::string(r.error) + " " + path + ": " + platform::systemMessage(r.code));
      EXPECT_EQ(readBytes(fsPath(path)), "old content");
    }
    EXPECT_FALSE(fs::exists(fsPath(temporary))) << "temporary file left";
  }
}

}  // namespace
}  // namespace keywright
