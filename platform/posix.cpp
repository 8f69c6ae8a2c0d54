// POSIX implementation of platform.h: plain system calls, errno texts from strerror.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_library.h"
#include "platform/waiting.h"

extern char** environ;

namespace keywright::platform {

const char separator = '/';

namespace {

// Owner-only: the configuration file carries a bearer token.
constexpr mode_t newFileMode = 0600;
constexpr mode_t newDirectoryMode = 0700;
constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;
constexpr mode_t permissionBits = 07777;
// How long a waiting lockFile sleeps between its tries.
constexpr std::chrono::milliseconds lockRetryPause{20};
// One read or write call moves at most this much; larger calls gain nothing.
constexpr std::size_t ioChunk = std::size_t{1} << 20;
constexpr std::size_t firstReadSize = 4096;
// Two files are compared this much at a time.
constexpr std::size_t compareChunk = std::size_t{64} << 10;
// Exit code reported for a child ended by a signal, as shells do.
constexpr int signalExitBase = 128;
constexpr const char* nullDevice = "/dev/null";

failure fileError(const char* op, const std::string& path, int code,
                  errorKind kind = errorKind::fileOperation) {
  return fileFailure(op, path, code, systemMessage(code), kind);
}

// A new file's name was taken (EEXIST): the caller moves on to the next name.
errorKind takenIf(int code) {
  return code == EEXIST ? errorKind::nameTaken : errorKind::fileOperation;
}

// A path with a NUL byte would silently name a shorter path.
bool hasNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

// Gives a file or folder this process has just created to `owner`; returns 0
// or the errno. `fd` is the open file, or -1 to go by `path`. A process that
// may not give files away (EPERM, not root) keeps them, as it always did.
int giveTo(int fd, const std::string& path, const fileOwner& owner) {
  if (owner.user < 0 && owner.group < 0) return 0;
  struct stat st {};
  if ((fd >= 0 ? ::fstat(fd, &st) : ::lstat(path.c_str(), &st)) != 0) return errno;
  const uid_t user = owner.user < 0 ? st.st_uid : static_cast<uid_t>(owner.user);
  const gid_t group = owner.group < 0 ? st.st_gid : static_cast<gid_t>(owner.group);
  if (user == st.st_uid && group == st.st_gid) return 0;
  if ((fd >= 0 ? ::fchown(fd, user, group) : ::lchown(path.c_str(), user, group)) == 0) return 0;
  return errno == EPERM && ::geteuid() != 0 ? 0 : errno;
}

constexpr long long nanosecondsPerSecond = 1000000000;

long long modifiedOf(const struct stat& st) {
#ifdef __APPLE__
  const struct timespec& t = st.st_mtimespec;
#else
  const struct timespec& t = st.st_mtim;
#endif
  return static_cast<long long>(t.tv_sec) * nanosecondsPerSecond + t.tv_nsec;
}

int openFile(const std::string& path, int flags) {
  if (int code = fault::failure(fault::operation::open, path)) {
    errno = code;
    return -1;
  }
  if (hasNul(path)) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, newFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes all of `data`; returns 0 or the errno of the failure.
int writeAll(int fd, const std::string& path, std::string_view data) {
  int faultCode = 0;
  const std::size_t faultAfter = fault::writeLimit(path, faultCode);
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min(data.size() - done, ioChunk);
    if (faultCode != 0) {
      if (done >= faultAfter) return faultCode;
      chunk = std::min(chunk, faultAfter - done);
    }
    const ssize_t n = ::write(fd, data.data() + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;  // no progress and no error: give up rather than spin
    done += static_cast<std::size_t>(n);
  }
  return faultCode;
}

// Closes a written file; returns 0 or the errno of the failure. The descriptor
// is released either way (Linux never leaves it open after close fails).
int closeWritten(int fd, const std::string& path) {
  const int faultCode = fault::failure(fault::operation::close, path);
  if (::close(fd) != 0) return errno;
  return faultCode;
}

// An open file of ours, closed when it goes out of scope. `name` is set for a
// temporary file, which is then removed too unless it was published (given
// its final name, which empties `name`): no failure part-way leaves it behind.
struct ownedFile {
  int fd = -1;
  std::string name;

  ownedFile() = default;
  explicit ownedFile(int descriptor, std::string temporary = {})
      : fd(descriptor), name(std::move(temporary)) {}
  ownedFile(ownedFile&& other) noexcept
      : fd(std::exchange(other.fd, -1)), name(std::exchange(other.name, {})) {}
  ownedFile& operator=(ownedFile&& other) noexcept {
    std::swap(fd, other.fd);
    std::swap(name, other.name);
    return *this;
  }
  ownedFile(const ownedFile&) = delete;
  ownedFile& operator=(const ownedFile&) = delete;
  ~ownedFile() {
    if (fd >= 0) ::close(fd);
    if (!name.empty()) ::unlink(name.c_str());
  }
};

// Closes a written file of ours (closeWritten); a temporary file keeps its name.
int closeOwned(ownedFile& file, const std::string& faultPath) {
  return closeWritten(std::exchange(file.fd, -1), faultPath);
}

// Flushes a written file to the disk; returns 0 or the errno of the failure.
int flushFile(int fd, const std::string& faultPath) {
  if (const int code = fault::failure(fault::operation::flush, faultPath)) return code;
  return ::fsync(fd) != 0 ? errno : 0;
}

// Picks the message from either strerror_r flavour (XSI returns int, GNU char*).
[[maybe_unused]] const char* strerrorText(int rc, const char* buffer) {
  return rc == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* strerrorText(const char* text, const char*) {
  return text;
}

// The full path of `name` in the first absolute directory of PATH that holds a
// regular executable file of that name, or "".
std::string findProgram(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || hasNul(name)) return {};
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return {};
  std::string_view rest = searchPath;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') {
      std::string candidate(dir);
      if (candidate.back() != '/') candidate += '/';
      candidate += name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// A buffer of many megabytes costs more in page faults (one per 4 KB page on
// first touch) than in copying. Where the kernel gives large pages only on
// request (transparent huge pages in "madvise" mode), asking for them over the
// buffer's whole 2 MB blocks makes that a fault per 2 MB. Only a hint: any
// failure changes nothing.
void adviseLargePages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t largePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + largePage - 1) & ~(largePage - 1);
  const std::uintptr_t last = (begin + size) & ~(largePage - 1);
  // The address is reached from `data`, not made from the number, so the compiler
  // still knows which object it points into.
  if (last > first) ::madvise(data + (first - begin), last - first, MADV_HUGEPAGE);
#endif
}

constexpr const char* notRegularFileText = "not a regular file";

// Reads `fd` to end of file into `out`; false on a read error.
// Reads until the end of the file, or until `out` holds `limit` bytes.
bool readToEnd(int fd, std::string& out, std::size_t limit = std::string::npos) {
  std::size_t used = out.size();
  out.resize(std::max({out.capacity(), used + 1, firstReadSize}));
  while (used < limit) {
    if (used == out.size()) out.resize(out.size() * 2);
    const std::size_t room = std::min({out.size() - used, ioChunk, limit - used});
    const ssize_t n = ::read(fd, out.data() + used, room);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(used);
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

}  // namespace

std::string systemMessage(int code) {
  char buffer[256] = {};
  const char* text = strerrorText(::strerror_r(code, buffer, sizeof buffer), buffer);
  if (text == nullptr || *text == '\0') return "Unknown error " + std::to_string(code);
  return text;
}

result<std::string> readFile(const std::string& path) {
  return readFileStart(path, std::string::npos);
}

result<std::string> readFileStart(const std::string& path, std::size_t limit) {
  result<std::string> contents;
  // O_NONBLOCK: a named pipe under the name must not hang the open. It has no
  // effect on regular files.
  const int fd = openFile(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fileError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    // A device or pipe (say config.toml linked to /dev/zero) may never end;
    // reading it whole would exhaust memory instead of failing.
    ::close(fd);
    return fileFailure("read", path, 0, notRegularFileText);
  }
  if (S_ISREG(st.st_mode)) {
    // One byte more than the size, so the end of file is seen without growing.
    contents.value.reserve(std::min(static_cast<std::size_t>(st.st_size), limit) + 1);
    adviseLargePages(contents.value.data(), contents.value.capacity());
  }
  int code = fault::failure(fault::operation::read, path);
  if (code == 0 && !readToEnd(fd, contents.value, limit)) code = errno;
  ::close(fd);
  if (code != 0) return fileError("read", path, code);
  return contents;
}

namespace {

// writeFileInPlace; a file it creates gets `owner`.
result<> writeInPlace(const std::string& path, std::string_view data, const fileOwner& owner) {
  const bool existed = exists(path);
  const int fd = openFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return fileError("open", path, errno);
  if (const int code = existed ? 0 : giveTo(fd, path, owner)) {
    ::close(fd);
    return fileError("chown", path, code);
  }
  if (const int code = writeAll(fd, path, data)) {
    ::close(fd);
    return fileError("write", path, code);
  }
  if (const int code = closeWritten(fd, path)) return fileError("close", path, code);
  return {};
}

}  // namespace

result<> writeFileInPlace(const std::string& path, std::string_view data) {
  return writeInPlace(path, data, {});
}

namespace {

// Flushes the directory's entry list, so a rename in it survives a power loss.
void syncDirectory(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames `from` to `to` unless `to` exists; returns 0 or the errno.
int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
#endif
  // A second name for the file, then the temporary one goes: link never
  // replaces an existing entry.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// Gives the finished, flushed and closed temporary file its name `path`, never
// replacing anything there. When that fails, the file stays ours to remove.
result<> publish(ownedFile& temporary, const std::string& path) {
  int code = fault::failure(fault::operation::rename, path);
  if (code == 0) code = renameNoReplace(temporary.name, path);
  if (code != 0) return fileError("rename", path, code, takenIf(code));
  temporary.name.clear();
  syncDirectory(path);
  return {};
}

// Opens the temporary file for a new file `path` exclusively into `file`;
// returns 0 or the errno. A name that is taken, as `path` or as its temporary
// name (a killed process's leftover, left alone), fails with EEXIST so the
// caller moves on to the next name.
int openTemporary(const std::string& path, ownedFile& file) {
  if (exists(path)) return EEXIST;
  std::string temporary = path + std::string(temporarySuffix);
  const int fd = openFile(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
  if (fd < 0) return errno;
  file = ownedFile(fd, std::move(temporary));
  return 0;
}

// Moves the modification time of the open file `fd` up to `notBefore`
// (nanoseconds since 1970) when it is earlier; 0 or an errno.
int keepModifiedNotBefore(int fd, long long notBefore) {
  if (notBefore <= 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (modifiedOf(st) >= notBefore) return 0;
  const struct timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(notBefore / nanosecondsPerSecond),
       static_cast<long>(notBefore % nanosecondsPerSecond)},
  };
  return ::futimens(fd, times) != 0 ? errno : 0;
}

}  // namespace

result<> writeNewFile(const std::string& path, std::string_view data, const fileOwner& owner,
                      long long modifiedNotBefore) {
  ownedFile temporary;
  int code = openTemporary(path, temporary);
  if (code != 0) return fileError("open", path, code, takenIf(code));
  if ((code = giveTo(temporary.fd, temporary.name, owner)) != 0)
    return fileError("chown", path, code);
  code = writeAll(temporary.fd, path, data);
  if (code == 0) code = keepModifiedNotBefore(temporary.fd, modifiedNotBefore);
  if (code == 0) code = flushFile(temporary.fd, path);
  if (code != 0) return fileError("write", path, code);
  if ((code = closeOwned(temporary, path)) != 0) return fileError("close", path, code);
  return publish(temporary, path);
}

namespace {

// Moves the bytes of `from` to `to` with the kernel's copy (copy_file_range on
// Linux: no pass through this process, and a shared extent where the file
// system can clone), else with read and write through one buffer. Returns 0 or
// the errno of the failure; `failedOp` names it ("read" of the source or
// "write" of the target).
int copyContents(int from, int to, const std::string& target, const char*& failedOp) {
  int faultCode = 0;
  const std::size_t faultAfter = fault::writeLimit(target, faultCode);
  std::size_t done = 0;
  failedOp = "write";
#ifdef __linux__
  while (true) {
    std::size_t chunk = ioChunk;
    if (faultCode != 0) {
      if (done >= faultAfter) return faultCode;
      chunk = std::min(chunk, faultAfter - done);
    }
    const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, chunk, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return faultCode;  // the end: an injected failure comes after the last byte
    if (errno == EINTR) continue;
    // Not offered for this pair of files (another file system, an old kernel):
    // the plain copy below takes over where this one stopped.
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
#endif
  std::string buffer(ioChunk, '\0');
  while (true) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      failedOp = "read";
      return errno;
    }
    if (n == 0) return faultCode;  // the end: an injected failure comes after the last byte
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    if (faultCode != 0) {
      if (done >= faultAfter) return faultCode;
      piece = piece.substr(0, faultAfter - done);
    }
    while (!piece.empty()) {
      const ssize_t w = ::write(to, piece.data(), piece.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      if (w == 0) return EIO;  // no progress and no error: give up rather than spin
      piece.remove_prefix(static_cast<std::size_t>(w));
      done += static_cast<std::size_t>(w);
    }
  }
}

}  // namespace

result<> copyToNewFile(const std::string& source, const std::string& target, const fileOwner& owner,
                       long long modifiedNotBefore) {
  const int fd = openFile(source, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fileError("open", source, errno);
  const ownedFile from(fd);
  struct stat st {};
  if (::fstat(from.fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    // The errors readFile gives for the same files.
    if (S_ISDIR(st.st_mode)) return fileError("read", source, EISDIR);
    return fileFailure("read", source, 0, notRegularFileText);
  }
  int code = fault::failure(fault::operation::read, source);
  if (code != 0) return fileError("read", source, code);
  ownedFile temporary;
  if ((code = openTemporary(target, temporary)) != 0)
    return fileError("open", target, code, takenIf(code));
  if ((code = giveTo(temporary.fd, temporary.name, owner)) != 0)
    return fileError("chown", target, code);
  const char* failedOp = "write";
  code = copyContents(from.fd, temporary.fd, target, failedOp);
  // The moment of the copy, whatever the copy kept: backups are ordered by it.
  if (code == 0 && ::futimens(temporary.fd, nullptr) != 0) code = errno;
  if (code == 0) code = keepModifiedNotBefore(temporary.fd, modifiedNotBefore);
  if (code == 0) code = flushFile(temporary.fd, target);
  if (code != 0)
    return fileError(failedOp, std::string_view(failedOp) == "read" ? source : target, code);
  if ((code = closeOwned(temporary, target)) != 0) return fileError("close", target, code);
  return publish(temporary, target);
}

namespace {

// How many symbolic links in a row replaceFile follows, as the system does.
constexpr int maxLinkHops = 40;

// The file `path` finally names: symbolic links of its last element are
// followed (a relative one from the folder it is in). A path that is no link,
// a missing one or a loop is itself, for the write to meet as it is.
std::string linkTarget(const std::string& path) {
  std::string at = path;
  for (int hop = 0; hop < maxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return at;
    target.resize(static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const std::size_t slash = at.rfind('/');
      if (slash != std::string::npos) target.insert(0, at, 0, slash + 1);
    }
    at = std::move(target);
  }
  return path;
}

// An access list would be lost with the old file (Linux keeps it in an
// extended attribute that a new file does not have).
bool hasAccessList([[maybe_unused]] const std::string& path) {
#ifdef __linux__
  return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
#else
  return false;
#endif
}

// Failures of making the temporary file or of the one-step replace that say
// the step cannot be done here (no right to make a file in the folder, a file
// bind-mounted on its own, another volume), while writing in place still may.
bool stepImpossible(int code) {
  return code == EACCES || code == EPERM || code == EROFS || code == EXDEV || code == EBUSY ||
         code == ENAMETOOLONG || code == EEXIST || code == EISDIR || code == ENOTSUP ||
         code == EINVAL;
}

// The way back when one step is impossible: the old in-place write. Rights
// are taken away before the token is written, so it is never readable by
// others, not even for a moment.
result<int> replaceInPlace(const std::string& path, std::string_view data, bool existed,
                           mode_t mode, mode_t newMode, const fileOwner& newOwner) {
  int restricted = -1;
  if (existed && newMode != mode) {
    if (::chmod(path.c_str(), newMode) != 0) return fileError("chmod", path, errno);
    restricted = static_cast<int>(newMode);
  }
  if (result<> written = writeInPlace(path, data, existed ? fileOwner{} : newOwner); !written.ok())
    return fail(std::move(written));
  return restricted;
}

// Gives the temporary file the old file's owner and group; 0 or the errno.
int keepOwner(int fd, const struct stat& old) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (st.st_uid == old.st_uid && st.st_gid == old.st_gid) return 0;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0 ? 0 : errno;
}

// Opens the temporary file that is to take `target`'s place into `file`;
// returns 0 or the errno. A file of that name is an earlier crash's, as nobody
// else writes under the lock: it goes first.
int openReplacement(const std::string& target, ownedFile& file) {
  std::string temporary = target;
  temporary += replacementSuffix;
  ::unlink(temporary.c_str());
  if (const int code = fault::failure(fault::operation::open, temporary)) return code;
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileMode);
  if (fd < 0) return errno;
  file = ownedFile(fd, std::move(temporary));
  return 0;
}

// How the one-step replace ended: done (no `op`), failed at `op` with `code`,
// or impossible here, when the file is to be written in place instead.
struct replaceStep {
  const char* op = nullptr;
  int code = 0;
  bool impossible = false;
};

// The new text to a temporary file beside `target`, which then takes its
// place in one rename. `old` is the file replaced, null when there is none.
// The temporary file is gone when this returns, unless it took that place.
replaceStep replaceInOneStep(const std::string& target, std::string_view data,
                             const struct stat* old, mode_t newMode, const fileOwner& newOwner) {
  ownedFile temporary;
  int code = openReplacement(target, temporary);
  if (code != 0) return {"open", code, stepImpossible(code)};
  // The new file must be the old one's in all but its text; where this
  // process cannot make it so, the old file is written in place.
  if (::fchmod(temporary.fd, newMode) != 0 ||
      (old != nullptr && keepOwner(temporary.fd, *old) != 0))
    return {"chmod", 0, true};
  if (old == nullptr && (code = giveTo(temporary.fd, temporary.name, newOwner)) != 0)
    return {"chown", code, false};
  code = writeAll(temporary.fd, temporary.name, data);
  if (code == 0) code = flushFile(temporary.fd, temporary.name);
  if (code != 0) return {"write", code, false};
  if ((code = closeOwned(temporary, temporary.name)) != 0) return {"close", code, false};
  code = fault::failure(fault::operation::rename, target);
  if (code == 0 && ::rename(temporary.name.c_str(), target.c_str()) != 0) code = errno;
  if (code != 0) return {"rename", code, stepImpossible(code)};
  temporary.name.clear();
  syncDirectory(target);
  return {};
}

}  // namespace

result<> checkWritable(const std::string& path) {
  if (const int code = fault::failure(fault::operation::open, path))
    return fileError("open", path, code);
  struct stat st {};
  if (hasNul(path) || ::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return fileError("open", path, EISDIR);
  if (::access(path.c_str(), W_OK) != 0) return fileError("open", path, errno);
  return {};
}

result<int> replaceFile(const std::string& path, std::string_view data, bool ownerOnly,
                        const fileOwner& newOwner) {
  if (result<> writable = checkWritable(path); !writable.ok()) return fail(std::move(writable));
  if (hasNul(path)) return fileError("open", path, EINVAL);
  const std::string target = linkTarget(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  const mode_t mode = existed ? old.st_mode & permissionBits : newFileMode;
  const mode_t newMode = ownerOnly ? mode & ~groupAndOthers : mode;
  // Another name of the same file would go on showing the old text, and
  // something that is no regular file is no file to replace.
  if (existed && (!S_ISREG(old.st_mode) || old.st_nlink != 1 || hasAccessList(target)))
    return replaceInPlace(path, data, existed, mode, newMode, newOwner);

  const replaceStep step =
      replaceInOneStep(target, data, existed ? &old : nullptr, newMode, newOwner);
  if (step.impossible) return replaceInPlace(path, data, existed, mode, newMode, newOwner);
  if (step.op != nullptr) return fileError(step.op, path, step.code);
  return newMode != mode ? static_cast<int>(newMode) : -1;
}

void removeReplacementLeftover(const std::string& path) {
  if (hasNul(path)) return;
  std::string temporary = linkTarget(path);
  temporary += replacementSuffix;
  ::unlink(temporary.c_str());
}

void removeFile(const std::string& path) {
  if (!hasNul(path)) ::unlink(path.c_str());
}

fileOwner ownerFor(const std::string& path) {
  if (hasNul(path)) return {};
  // The path itself, then each parent; a relative path ends at the current folder.
  std::string_view at = path;
  while (true) {
    struct stat st {};
    const std::string probe = at.empty() ? std::string(1, '.') : std::string(at);
    if (::stat(probe.c_str(), &st) == 0) return {st.st_uid, st.st_gid};
    if (at.empty() || at == "/") return {};
    const std::size_t slash = at.find_last_of('/');
    at =
        slash == std::string_view::npos ? std::string_view() : at.substr(0, slash == 0 ? 1 : slash);
  }
}

namespace {

// A user's name, or the number where the system has no name for it.
std::string userName(uid_t user) {
  std::string buffer(4096, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
    return found->pw_name;
  return std::to_string(user);
}

// Whether `user` belongs to `group` by the group database; a user the system
// has no entry for counts as a member of `homeGroup` only.
bool memberOf(uid_t user, gid_t homeGroup, gid_t group) {
  std::string buffer(4096, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return group == homeGroup;
  if (found->pw_gid == group) return true;
  int count = 64;
  std::vector<gid_t> groups;
  for (int tries = 0; tries < 2; ++tries) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) >= 0) {
      groups.resize(static_cast<std::size_t>(count));
      return std::find(groups.begin(), groups.end(), group) != groups.end();
    }
  }
  return false;
}

}  // namespace

ownerAccess accessOfHomeOwner(const std::string& home, const std::string& path) {
  ownerAccess access;
  struct stat homeStat {};
  struct stat st {};
  if (hasNul(home) || hasNul(path) || ::stat(home.c_str(), &homeStat) != 0 ||
      ::stat(path.c_str(), &st) != 0)
    return access;
  access.known = true;
  access.homeOwner = userName(homeStat.st_uid);
  access.fileOwner = userName(st.st_uid);
  access.mode = static_cast<int>(st.st_mode & permissionBits);
  access.ownedByHomeOwner = st.st_uid == homeStat.st_uid;
  access.isFolder = S_ISDIR(st.st_mode);
  if (homeStat.st_uid == 0) return access;  // root reads and writes whatever it likes
  constexpr int ownerShift = 6;
  constexpr int groupShift = 3;
  int shift = 0;
  if (st.st_uid == homeStat.st_uid) {
    shift = ownerShift;
  } else if (memberOf(homeStat.st_uid, homeStat.st_gid, st.st_gid)) {
    shift = groupShift;
  }
  const mode_t bits = (st.st_mode >> shift) & S_IRWXO;
  const bool enters = !S_ISDIR(st.st_mode) || (bits & S_IXOTH) != 0;
  access.canRead = (bits & S_IROTH) != 0 && enters;
  access.canWrite = (bits & S_IWOTH) != 0 && enters;
  return access;
}

namespace {

// Reads up to `size` bytes from `fd` into `buffer`, fewer only at the end of
// the file; -1 on a failure.
ssize_t readUpTo(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

bool sameContents(const std::string& a, const std::string& b) {
  const int first = openFile(a, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (first < 0) return false;
  const int second = openFile(b, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (second < 0) {
    ::close(first);
    return false;
  }
  struct stat firstStat {};
  struct stat secondStat {};
  bool same = ::fstat(first, &firstStat) == 0 && ::fstat(second, &secondStat) == 0 &&
              S_ISREG(firstStat.st_mode) && S_ISREG(secondStat.st_mode) &&
              firstStat.st_size == secondStat.st_size;
  if (same) {
    std::string firstBuffer(compareChunk, '\0');
    std::string secondBuffer(compareChunk, '\0');
    while (true) {
      const ssize_t n = readUpTo(first, firstBuffer.data(), compareChunk);
      const ssize_t m = readUpTo(second, secondBuffer.data(), compareChunk);
      if (n < 0 || n != m ||
          std::memcmp(firstBuffer.data(), secondBuffer.data(), static_cast<std::size_t>(n)) != 0) {
        same = false;
        break;
      }
      if (n == 0) break;
    }
  }
  ::close(first);
  ::close(second);
  return same;
}

result<int> restrictToOwner(const std::string& path) {
  struct stat st {};
  if (hasNul(path) || ::stat(path.c_str(), &st) != 0) return fileError("chmod", path, errno);
  if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return -1;
  const mode_t mode = st.st_mode & permissionBits & ~groupAndOthers;
  if (::chmod(path.c_str(), mode) != 0) return fileError("chmod", path, errno);
  return static_cast<int>(mode);
}

fileProblem diagnose(const std::string& path) {
  struct stat st {};
  if (hasNul(path) || ::stat(path.c_str(), &st) != 0) return fileProblem::none;
  if (S_ISDIR(st.st_mode)) return fileProblem::isDirectory;
  if (!S_ISREG(st.st_mode)) return fileProblem::notRegular;
  if (::access(path.c_str(), W_OK) != 0 && errno == EACCES) return fileProblem::readOnly;
  return fileProblem::none;
}

fileProblem problemOf(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT: return fileProblem::diskFull;
    case EROFS: return fileProblem::readOnlyFileSystem;
    case EPERM: return fileProblem::notPermitted;
    default: return fileProblem::none;
  }
}

result<fileLock> lockFile(const std::string& path, int waitMilliseconds, const fileOwner& owner) {
  int fd = openFile(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC);
  const bool created = fd >= 0;
  if (fd < 0 && errno == EEXIST) fd = openFile(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) return fileError("open", path, errno);
  if (const int code = created ? giveTo(fd, path, owner) : 0) {
    ::close(fd);
    return fileError("chown", path, code);
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    if (code != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return fileError("lock", path, code,
                       code == EWOULDBLOCK ? errorKind::lockBusy : errorKind::fileOperation);
    }
    std::this_thread::sleep_for(lockRetryPause);
  }
  return fileLock{fd};
}

void unlockFile(fileLock lock) {
  if (lock.handle < 0) return;
  const int fd = static_cast<int>(lock.handle);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

std::string currentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::string resolvedPath(const std::string& path) {
  if (path.empty() || hasNul(path)) return {};
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string text(resolved);
  std::free(resolved);
  return text;
}

bool exists(const std::string& path) {
  struct stat st {};
  return !hasNul(path) && ::stat(path.c_str(), &st) == 0;
}

bool missing(const std::string& path) {
  struct stat st {};
  return !path.empty() && !hasNul(path) && ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

result<> makeDirectories(const std::string& path, const fileOwner& owner) {
  if (path.empty()) return fileError("mkdir", path, ENOENT);
  if (hasNul(path)) return fileError("mkdir", path, EINVAL);
  // Walk the path from its first element down, creating what is missing.
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = path.find('/', end + 1);
    const std::string prefix = path.substr(0, end);
    if (prefix.back() == '/') continue;  // the root or a doubled separator
    struct stat st {};
    if (::stat(prefix.c_str(), &st) != 0) {
      int code = fault::failure(fault::operation::mkdir, prefix);
      if (code == 0 && ::mkdir(prefix.c_str(), newDirectoryMode) != 0) code = errno;
      if (code == 0) {
        if ((code = giveTo(-1, prefix, owner)) != 0) return fileError("chown", prefix, code);
        continue;
      }
      // Lost a race with another creator: fine if a directory is there now.
      if (code != EEXIST || ::stat(prefix.c_str(), &st) != 0)
        return fileError("mkdir", prefix, code);
    }
    if (!S_ISDIR(st.st_mode)) return fileError("mkdir", prefix, ENOTDIR);
  }
  return {};
}

result<std::vector<dirEntry>> listDirectory(const std::string& path) {
  result<std::vector<dirEntry>> listed;
  int code = fault::failure(fault::operation::list, path);
  if (code == 0 && hasNul(path)) code = EINVAL;
  DIR* dir = code == 0 ? ::opendir(path.c_str()) : nullptr;
  if (dir == nullptr) return fileError("open", path, code != 0 ? code : errno);
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) listed = fileError("read", path, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The status tells the time, and the kind where the file system leaves the
    // type open; a link counts as what it points to.
    struct stat st {};
    bool known = ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0;
    // A link to nothing: the link's own time.
    if (!known && ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      known = true;
      st.st_mode = S_IFLNK;
    }
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
      isDirectory = known && S_ISDIR(st.st_mode);
    listed.value.push_back({std::string(name), isDirectory, known ? modifiedOf(st) : 0});
  }
  ::closedir(dir);
  return listed;
}

localTime now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm parts{};
  ::localtime_r(&seconds, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
          parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// No registry here: nothing is kept there.
std::vector<registryEntry> userRegistrySubkeys(std::string_view, std::string_view, std::size_t) {
  return {};
}

namespace {

// The argument vector of a child: `first`, then `args`, then the null that ends it.
std::vector<char*> argumentVector(const std::string& first, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(first.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// A started child and the read end of the pipe that carries its output.
struct startedChild {
  pid_t pid = -1;
  int output = -1;
};

// Starts `program` with standard input from the null device, and standard
// output and standard error into one pipe, so they arrive in write order; in a
// process group of its own (its id is the child's) when `ownGroup`, so that
// one signal reaches everything it starts. `pid` is -1 when it did not start.
startedChild startCaptured(const std::string& program, char* const argv[], char* const envp[],
                           bool ownGroup) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, nullDevice, O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  if (ownGroup) {
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int spawnError = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);  // the child holds the only write end now: EOF comes when it ends
  if (spawnError != 0) {
    ::close(pipeFds[0]);
    return {};
  }
  return {pid, pipeFds[0]};
}

// How often a wait that answers its caller (waitHooks) calls it back at least.
constexpr int answerEveryMilliseconds = 50;

// readToEnd for a caller that answers meanwhile: the pipe is polled, and
// `waiting` called back between the polls.
bool readAnswering(int fd, std::string& out, const waitScope& waiting) {
  std::array<char, firstReadSize> chunk{};
  while (true) {
    waiting.pending();
    pollfd readable{fd, POLLIN, 0};
    const int ready = ::poll(&readable, 1, answerEveryMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(chunk.data(), static_cast<std::size_t>(n));
  }
}

// Waits for the child `pid` to end and sets `exitCode` to its exit code, or to
// 128 + N when signal N killed it; false when the wait failed.
bool waitForExit(pid_t pid, int& exitCode) {
  int waitStatus = 0;
  while (::waitpid(pid, &waitStatus, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (WIFEXITED(waitStatus)) {
    exitCode = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    exitCode = signalExitBase + WTERMSIG(waitStatus);
  }
  return true;
}

}  // namespace

processResult runProgram(const std::string& name, const std::vector<std::string>& args) {
  processResult result;
  const std::string program = findProgram(name);
  if (program.empty()) return result;
  for (const std::string& arg : args) {
    if (hasNul(arg)) return result;
  }
  const std::vector<char*> argv = argumentVector(name, args);
  const startedChild child = startCaptured(program, argv.data(), environ, false);
  if (child.pid < 0) return result;
  const waitScope waiting;
  const bool readAll = waiting.answering() ? readAnswering(child.output, result.output, waiting)
                                           : readToEnd(child.output, result.output);
  ::close(child.output);
  int exitCode = -1;
  if (!waitForExit(child.pid, exitCode) || !readAll) return result;
  result.started = true;
  result.exitCode = exitCode;
  return result;
}

std::string findInSearchPath(const std::string& name) {
  return findProgram(name);
}

namespace {

// This process's environment with `changes` made: a name set replaces its
// old entry, an empty value removes it.
std::vector<std::string> changedEnvironment(
    const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(),
                                     [&](const auto& change) { return change.first == name; });
    if (!changed) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  return entries;
}

// Milliseconds left until `deadline`, never below 0.
int millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// How often a running program is asked whether it has ended: while its
// output still flows, and after the output ended.
constexpr int endedPollMilliseconds = 50;
constexpr std::chrono::milliseconds endedPollPause{10};

#ifdef __linux__
// A process group ends only what stayed in it: a child that called setsid, or
// a daemon's double fork, leaves it. So for the length of a bounded run this
// process is the reaper of its descendants' orphans (they come to it instead
// of to init), and afterwards every process the run started is found in the
// process table by its line of parents and killed.

// One process of the process table: its parent, and when it started (clock
// ticks since boot).
struct tableEntry {
  pid_t id = 0;
  pid_t parent = 0;
  unsigned long long started = 0;
};

// /proc/<id>/stat is "<id> (<name>) <state> <parent> ... <start time>" with the
// start time the 22nd field; the name may hold blanks and parentheses, so the
// fields are counted from the last ')'.
bool readTableEntry(pid_t id, tableEntry& entry) {
  const std::string path = "/proc/" + std::to_string(id) + "/stat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::array<char, 1024> buffer{};
  ssize_t got = 0;
  do {
    got = ::read(fd, buffer.data(), buffer.size() - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) return false;
  const std::string_view text(buffer.data(), static_cast<std::size_t>(got));
  const std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return false;
  constexpr int parentField = 4;
  constexpr int startField = 22;
  int field = 2;  // the name ends at close
  entry = {id, 0, 0};
  bool haveStart = false;
  for (std::size_t at = close + 1; at < text.size() && !haveStart;) {
    while (at < text.size() && text[at] == ' ') ++at;
    const std::size_t end = std::min(text.find(' ', at), text.size());
    ++field;
    const std::string value(text.substr(at, end - at));
    if (field == parentField)
      entry.parent = static_cast<pid_t>(std::strtol(value.c_str(), nullptr, 10));
    if (field == startField) {
      entry.started = std::strtoull(value.c_str(), nullptr, 10);
      haveStart = true;
    }
    at = end;
  }
  return haveStart;
}

// Every process the table lists, ordered by id.
std::vector<tableEntry> processTable() {
  std::vector<tableEntry> table;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return table;
  while (const dirent* item = ::readdir(proc)) {
    const std::string_view name = item->d_name;
    if (name.empty() ||
        !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    tableEntry entry;
    if (readTableEntry(static_cast<pid_t>(std::strtol(item->d_name, nullptr, 10)), entry)) {
      table.push_back(entry);
    }
  }
  ::closedir(proc);
  std::sort(table.begin(), table.end(),
            [](const tableEntry& a, const tableEntry& b) { return a.id < b.id; });
  return table;
}

// What a bounded run needs to tell its processes from all others.
struct runTree {
  pid_t program = -1;
  unsigned long long programStarted = 0;
  std::vector<pid_t> childrenBefore;  // this process's children before the run, by id
  bool madeReaper = false;
};

// Becomes the reaper of orphans (when not one already) and notes the children
// this process already has, which are never the run's.
runTree beforeTheRun() {
  runTree tree;
  int wasReaper = 0;
  if (::prctl(PR_GET_CHILD_SUBREAPER, &wasReaper) == 0 && wasReaper == 0) {
    tree.madeReaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  }
  const pid_t self = ::getpid();
  for (const tableEntry& entry : processTable()) {
    if (entry.parent == self) tree.childrenBefore.push_back(entry.id);
  }
  return tree;
}

void programStarted(runTree& tree, pid_t program) {
  tree.program = program;
  tableEntry entry;
  if (readTableEntry(program, entry)) tree.programStarted = entry.started;
}

// Whether `entry` belongs to the run: its line of parents leads to the
// program, or to this process through a child that came to it as an orphan
// during the run (started no earlier than the program, and not one of the
// children it had before).
bool startedByRun(const std::vector<tableEntry>& table, const tableEntry& entry,
                  const runTree& tree, pid_t self) {
  const tableEntry* at = &entry;
  // Each step goes one parent up; a table read while processes come and go
  // could hold a loop, which the count ends.
  for (std::size_t steps = 0; steps <= table.size(); ++steps) {
    if (at->id == tree.program) return true;
    if (at->parent == self) {
      return at->started >= tree.programStarted &&
             !std::binary_search(tree.childrenBefore.begin(), tree.childrenBefore.end(), at->id);
    }
    const auto parent = std::lower_bound(table.begin(), table.end(), at->parent,
                                         [](const tableEntry& e, pid_t id) { return e.id < id; });
    if (parent == table.end() || parent->id != at->parent) return false;
    at = &*parent;
  }
  return false;
}

// How long ending what the run left may take, at most, after the program
// itself has ended or been killed; and how many times the table is read.
constexpr std::chrono::milliseconds treeSweepBound{2000};
constexpr int treeSweepRounds = 1000;
constexpr std::chrono::milliseconds reapPause{1};

// Kills every process of the run but the program (which the caller collects)
// and collects those that became this process's children, until the table
// shows none. A process killed while its own children live sends them here as
// orphans, so the next round finds them as children of this process. Then
// stops being the reaper, if the run made it one.
void endTheRunTree(const runTree& tree) {
  const pid_t self = ::getpid();
  const auto deadline = std::chrono::steady_clock::now() + treeSweepBound;
  for (int round = 0; round < treeSweepRounds; ++round) {
    const std::vector<tableEntry> table = processTable();
    std::vector<pid_t> ours;
    bool found = false;
    for (const tableEntry& entry : table) {
      if (entry.id == self || entry.id == tree.program || !startedByRun(table, entry, tree, self))
        continue;
      found = true;
      ::kill(entry.id, SIGKILL);  // a process that has ended already ignores it
      if (entry.parent == self) ours.push_back(entry.id);
    }
    if (!found) break;
    // Only a child of this process can be collected here; a killed child's
    // number stays its own until then, so no stranger is ever signalled.
    while (!ours.empty() && std::chrono::steady_clock::now() < deadline) {
      std::erase_if(ours, [](pid_t id) {
        const pid_t got = ::waitpid(id, nullptr, WNOHANG);
        return got == id || (got < 0 && errno != EINTR);
      });
      if (!ours.empty()) std::this_thread::sleep_for(reapPause);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Killed processes of the run that are not children of this one end a
    // moment later, and their orphans come here then.
    std::this_thread::sleep_for(reapPause);
  }
  if (tree.madeReaper) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}
#endif

}  // namespace

boundedResult runBounded(const boundedRun& run) {
  boundedResult result;
  if (run.program.empty() || hasNul(run.program)) return result;
  for (const std::string& arg : run.args) {
    if (hasNul(arg)) return result;
  }
  for (const auto& [name, value] : run.environment) {
    if (name.empty() || hasNul(name) || hasNul(value) || name.find('=') != std::string::npos)
      return result;
  }
  const std::vector<std::string> environment = changedEnvironment(run.environment);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::vector<char*> argv = argumentVector(run.program, run.args);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(run.timeoutMilliseconds);
#ifdef __linux__
  runTree tree = beforeTheRun();
#endif
  const startedChild child = startCaptured(run.program, argv.data(), envp.data(), true);
#ifdef __linux__
  if (child.pid < 0) {
    if (tree.madeReaper) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    return result;
  }
  programStarted(tree, child.pid);
#endif
  if (child.pid < 0) return result;
  const pid_t pid = child.pid;
  const int readEnd = child.output;
  result.started = true;
  const waitScope waiting;

  // Output until the pipe ends, the program ends (what it left running may
  // hold the pipe) or the bound comes. Seen ended but not yet collected
  // (WNOWAIT), its id still names its group, so the kill below cannot reach
  // a stranger that took the number.
  const auto programEnded = [&] {
    siginfo_t ended{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           ended.si_pid == pid;
  };
  std::array<char, firstReadSize> chunk{};
  bool ended = false;
  while (true) {
    waiting.pending();
    pollfd readable{readEnd, POLLIN, 0};
    const int wait = ended ? 0 : std::min(millisecondsUntil(deadline), endedPollMilliseconds);
    const int ready = ::poll(&readable, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    if (ready == 0) {
      if (ended) break;  // its last output is read
      ended = programEnded();
      if (!ended && millisecondsUntil(deadline) == 0) {
        result.timedOut = true;
        break;
      }
      continue;
    }
    const ssize_t n = ::read(readEnd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t room = run.outputLimit - std::min(run.outputLimit, result.output.size());
    result.output.append(chunk.data(), std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(readEnd);
  // The pipe ended first: the program may still be finishing.
  while (!result.timedOut && !programEnded()) {
    if (millisecondsUntil(deadline) == 0) {
      result.timedOut = true;
      break;
    }
    waiting.pending();
    std::this_thread::sleep_for(endedPollPause);
  }
  // The program is not collected yet, so its number still names it and its
  // group: it may have left its group, so it is killed by both.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
#ifdef __linux__
  endTheRunTree(tree);
#endif
  static_cast<void>(waitForExit(pid, result.exitCode));
  return result;
}

result<std::string> makeScratchFolder() {
  std::string base = environment("TMPDIR");
  if (base.empty() || base.front() != '/') base = "/tmp";
  if (base.back() != '/') base += '/';
  std::string pattern = base + "keywright-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return fileError("mkdir", pattern, errno);
  return pattern;
}

void removeTree(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

namespace {

// The whole of a small file under /proc ("" when it cannot be read).
std::string readProcFile(const std::string& path, bool& readable) {
  std::string text;
  readable = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      readable = got == 0;
      break;
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// The value of `name` in an environment block ("NAME=value\0..."), "" when unset.
std::string valueIn(std::string_view block, std::string_view name) {
  for (std::size_t at = 0; at < block.size();) {
    std::size_t end = block.find('\0', at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view entry = block.substr(at, end - at);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

std::vector<runningProcess> findProcesses(std::string_view name,
                                          const std::vector<std::string>& variables) {
  std::vector<runningProcess> found;
  if (name.empty()) return found;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      const std::string_view pid = entry->d_name;
      if (pid.empty() ||
          !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      const std::string dir = "/proc/" + std::string(pid);
      bool readable = false;
      // comm holds the program name, cut to 15 bytes, and a line feed.
      std::string comm = readProcFile(dir + "/comm", readable);
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      if (!readable || comm != name) continue;
      // An empty block belongs to a process that has ended and waits for its
      // parent (a zombie), or one still starting: neither reads anything.
      const std::string environ = readProcFile(dir + "/environ", readable);
      if (!readable || environ.empty()) continue;
      runningProcess process{true, {}};
      for (const std::string& variable : variables) {
        process.values.push_back(valueIn(environ, variable));
      }
      found.push_back(std::move(process));
    }
    ::closedir(proc);
    return found;
  }
  const processResult listed = runProgram("ps", {"-A", "-o", "comm="});
  if (!listed.started || listed.exitCode != 0) return found;
  std::size_t at = 0;
  while (at < listed.output.size()) {
    std::size_t end = listed.output.find('\n', at);
    if (end == std::string::npos) end = listed.output.size();
    std::string_view line = std::string_view(listed.output).substr(at, end - at);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    if (const std::size_t slash = line.rfind('/'); slash != std::string_view::npos) {
      line.remove_prefix(slash + 1);
    }
    if (line == name) found.push_back({});
    at = end + 1;
  }
  return found;
}

bool processRunning(std::string_view name) {
  return !findProcesses(name, {}).empty();
}

std::uintptr_t loadSystemLibrary(const char* fileName) {
  // RTLD_LOCAL: the library's symbols stay its own and never stand in for ours.
  return reinterpret_cast<std::uintptr_t>(dlopen(fileName, RTLD_NOW | RTLD_LOCAL));
}

anyProc findProcedure(std::uintptr_t module, const char* name) {
  // The module comes back as the number loadSystemLibrary made of it.
  void* handle = reinterpret_cast<void*>(module);  // NOLINT(performance-no-int-to-ptr)
  return reinterpret_cast<anyProc>(dlsym(handle, name));
}

}  // namespace keywright::platform
