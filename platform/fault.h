// Test-only fault seam of the platform layer: makes a chosen file operation fail
// as if the system had failed it, so tests can prove what a failure leaves on disk.
//
// Compiled in only when KEYWRIGHT_FAULT_INJECTION is defined, which only the
// library variant `keywright_platform_faulty` does. In the product library the
// hooks are constant functions returning "no fault" and vanish when inlined.
//
// Usage (in a test linked with keywright_platform_faulty):
//
//   namespace fault = keywright::platform::fault;
//   fault::inject({fault::operation::write, "config.toml", ENOSPC, 5});
//   auto s = keywright::platform::writeFileInPlace(dir + "/config.toml", "0123456789");
//   // s.error == "write <path>: " + systemMessage(ENOSPC), s.file.code == ENOSPC;
//   // the file holds "01234".
//   fault::clear();
//
// A rule applies to every call of its operation whose path contains
// `pathContains` (an empty text matches every path) until clear() is called; the
// first matching rule wins. `errorCode` is an errno value on POSIX and a Win32
// error code on Windows; the error text, its kind (a taken name, a busy lock)
// and its parts are built from it exactly as for a real failure. Where each
// operation fails:
//   mkdir - creating one missing directory (existing directories are not touched)
//   open  - opening a file for reading or writing
//   read  - reading a file, before any byte is read
//   write - once min(writeAfterBytes, size of the data) bytes really reached the file
//   close - closing a written file (the handle is still released)
//   list  - opening a directory for listing
//   flush - flushing a written temporary file to the disk (the rule matches
//           the path its write and close rules match: the new file's for
//           writeNewFile and copyToNewFile, the temporary file's for replaceFile)
//   rename - the one step in which a finished temporary file gets its final
//           name: a new file's, or `path` for replaceFile (the rule matches
//           that final path)
// Rules are kept behind a mutex; they are process-wide, so tests that inject
// must not run in parallel threads of one process.
#pragma once

#include <cstddef>
#include <string>

namespace keywright::platform::fault {

enum class operation { mkdir, open, read, write, close, list, flush, rename };

struct rule {
  operation op = operation::open;
  std::string pathContains;
  int errorCode = 0;
  std::size_t writeAfterBytes = 0;  // only for operation::write
};

#ifdef KEYWRIGHT_FAULT_INJECTION

void inject(const rule& r);
void clear();

// For the platform implementation: the error code of the first rule for `op`
// that matches `path`, or 0.
int failure(operation op, const std::string& path);
// For writes: the number of bytes after which writing `path` fails with `code`;
// `code` is 0 when no write rule matches.
std::size_t writeLimit(const std::string& path, int& code);

#else

inline constexpr int failure(operation, const std::string&) {
  return 0;
}
inline constexpr std::size_t writeLimit(const std::string&, int& code) {
  code = 0;
  return static_cast<std::size_t>(-1);
}

#endif

}  // namespace keywright::platform::fault
