// The one narrow interface between the configuration core and the operating system.
// Two implementations: windows.cpp (wide-character Win32 calls, UTF-8 paths converted
// to UTF-16) and posix.cpp. Nothing else in config/ touches the system directly.
//
// File-operation errors read "<op> <path>: <system message>", op being one of
// "open", "read", "write", "close", "mkdir", "rename", "chmod", "chown", "lock".
// On Windows the message is the system message text (US English where
// available, trailing CR/LF removed, or "winapi error #<code>"); on POSIX it
// is strerror's text. Each carries its kind (errorKind::fileOperation unless
// said otherwise below) and its parts {op, path, code} (see result.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace keywright::platform {

// The platform's path separator: '\\' on Windows, '/' elsewhere.
extern const char separator;

// Reads the whole file as raw bytes. Errors: "open ..." or "read ...".
result<std::string> readFile(const std::string& path);
// The first `limit` bytes of the file, or all of it when it is shorter: for
// another program's file, whose size is none of ours to trust. Errors as
// readFile's.
result<std::string> readFileStart(const std::string& path, std::size_t limit);

// Who the files and folders Keywright creates in a Codex home belong to. On
// POSIX the owner and group of the home, or of its nearest existing parent
// while the home is not there yet (ownerFor), so that an administrator's run
// for another user leaves that user's Codex a home it can use. Empty on
// Windows, where a new file takes the access rules of its folder. A process
// that may not give files away (not root) leaves them its own, as before.
struct fileOwner {
  long long user = -1;  // -1: whoever creates the file
  long long group = -1;
};
fileOwner ownerFor(const std::string& path);

// Writes `data` as the whole new content of the file `path`, so that a crash at
// any instant leaves the old content or the new one, never a mix. A symbolic
// link is followed first (the link stays a link, its target gets the text). The
// bytes go to a temporary file beside the target ("<target>" + replacementSuffix,
// created exclusively), are flushed, and the temporary file then takes the
// target's place in one step: rename on POSIX, keeping the old file's mode and
// owner; on Windows ReplaceFileW, which keeps its security, attributes and
// other streams. Where that one step is impossible (a file with other hard
// links, an access list, an owner this process cannot give the new file, a
// folder where no new file may be made, a replace the system refuses) the file
// is written in place instead (writeFileInPlace). A new file gets `newOwner`.
// `ownerOnly`: the file ends without rights for group and others (POSIX); the
// result is then the permission bits it was given when that took rights away,
// else -1. Before anything is made, the file is checked as checkWritable does.
// A failure leaves the old file untouched and no temporary file, unless the
// in-place write itself failed part-way. Errors name `path`: "open", "write"
// (also a failed flush), "close", "rename".
inline constexpr std::string_view replacementSuffix = ".keywright.tmp";
result<int> replaceFile(const std::string& path, std::string_view data, bool ownerOnly,
                        const fileOwner& newOwner = {});

// Removes the temporary file that a replaceFile of `path` killed part-way left
// (only call it with the Codex home's lock held, so it cannot be another
// writer's). Nothing else is touched; nothing there is no error.
void removeReplacementLeftover(const std::string& path);

// Removes a file; a failure is ignored (used for leftover temporary files).
void removeFile(const std::string& path);

// Fails as opening the existing file `path` for writing would, without changing
// anything: a folder of that name, a read-only file, (Windows) a file another
// program holds without sharing. Success when nothing is there. Error:
// "open <path>: ...".
result<> checkWritable(const std::string& path);

// Writes `data` in place: open for writing (created when missing), cut to zero
// length, write, close. No temporary file, no rename: an existing file keeps its
// identity, mode and access rules. A newly created file is owner-only on POSIX
// (0600: it holds a bearer token). Opening a directory fails with "open <path>: "
// and the is-a-directory message ("is a directory" on Windows).
result<> writeFileInPlace(const std::string& path, std::string_view data);

// Creates a new file under `path` that appears there only once complete: the
// bytes go to "<path>.tmp" (created exclusively), are flushed to the disk, and
// that file is then renamed to `path` without replacing anything. A process
// killed part-way leaves at most the temporary file, never a short file under
// `path`. If anything fails, the temporary file (ours) is removed before the
// error is returned; errors name `path`, a failed rename "rename <path>: ...".
// An error of kind errorKind::nameTaken says the creation failed only because
// `path` or its temporary name was taken, so the caller can pick another name.
// Only the file created by this call is ever renamed.
// A new file gets `owner`.
inline constexpr std::string_view temporarySuffix = ".tmp";
result<> writeNewFile(const std::string& path, std::string_view data, const fileOwner& owner = {},
                      long long modifiedNotBefore = 0);

// Copies the file `source` to a new file `target` with the system's copy
// (copy_file_range on Linux, CopyFileW on Windows; read and write elsewhere).
// Like writeNewFile, the copy goes to "<target>.tmp" (created exclusively), is
// flushed, and only then gets the name `target`, never replacing anything:
// owner-only on POSIX, an ordinary file on Windows (the source's read-only,
// hidden and system attributes are not kept), errorKind::nameTaken when only
// the name was taken, and the temporary file removed before an error is
// returned. Errors: "open" or "read" of the source ("not a regular file" for a
// device or pipe), "open", "write", "close" or "rename" of the target; on
// Windows a failure inside the copy itself is reported as "write" of the target.
// The copy's modification time is the moment it was made (the system's copy
// on Windows would keep the source's): the backup store orders by it. The new
// file gets `owner`.
//
// `modifiedNotBefore` (writeNewFile too): when the file's modification time
// would be earlier than this (nanoseconds since 1970, UTC; 0: no bound), it is
// set to this instead, before the file gets its name. The backup store keeps
// its files in the order they were made this way when the clock went back.
result<> copyToNewFile(const std::string& source, const std::string& target,
                       const fileOwner& owner = {}, long long modifiedNotBefore = 0);

// True when `a` and `b` are both regular files holding the same bytes; false
// when they differ or either cannot be read. Compared piece by piece, so
// neither file is held in memory whole.
bool sameContents(const std::string& a, const std::string& b);

// POSIX: when group or others may read the file at `path`, takes those rights
// away (mode & 0700) and returns the permission bits it then has; -1 when it
// was owner-only already. Error: "chmod <path>: ...". Windows: no-op, -1.
result<int> restrictToOwner(const std::string& path);

// What stands in the way of writing a file, as far as the system tells:
// a directory of that name, a file marked read-only (no write right for us on
// POSIX, the read-only attribute on Windows), or (Windows) a file another
// program holds open without sharing, or (POSIX) something that is no file at
// all: a pipe, a device, a socket, or a link to one. Asked after an operation
// failed, to add a hint to its error; `none` when nothing of the kind is found.
//
// problemOf tells what a failed operation's error code says whatever the
// path: a full disk or quota, a read-only file system, an operation the system
// forbids outright (POSIX EPERM: an immutable or append-only file, a security
// policy); `none` for any other code.
enum class fileProblem {
  none,
  isDirectory,
  readOnly,
  inUse,
  notRegular,
  diskFull,
  readOnlyFileSystem,
  notPermitted,
};
fileProblem diagnose(const std::string& path);
fileProblem problemOf(int code);

// An exclusive lock on a lock file, held until unlockFile (or the process ends:
// the system releases it then, so a killed holder never blocks others).
// Callers hold it as a heldLock (below), which releases it for them.
struct fileLock {
  std::intptr_t handle = -1;
};
// Opens `path` (created owner-only when missing; never removed) and locks it
// exclusively (flock on POSIX, LockFileEx on Windows), trying again until
// `waitMilliseconds` have passed. Errors: "open <path>: ..." or "lock <path>: ...",
// the latter of kind errorKind::lockBusy when the failure is only that another
// holder kept the lock all that time.
// A lock file this call creates gets `owner`.
result<fileLock> lockFile(const std::string& path, int waitMilliseconds,
                          const fileOwner& owner = {});
void unlockFile(fileLock lock);

// A lock of lockFile's held for a scope: released when it goes out of scope,
// so no path out of the scope can forget it. Move-only: one owner releases it.
struct heldLock {
  fileLock lock;

  heldLock() = default;
  explicit heldLock(fileLock taken) : lock(taken) {}
  heldLock(heldLock&& other) noexcept : lock(std::exchange(other.lock, fileLock{})) {}
  heldLock& operator=(heldLock&& other) noexcept {
    std::swap(lock, other.lock);
    return *this;
  }
  heldLock(const heldLock&) = delete;
  heldLock& operator=(const heldLock&) = delete;
  ~heldLock() { unlockFile(lock); }
};
// lockFile, the lock then held until the result goes out of scope.
inline result<heldLock> holdLock(const std::string& path, int waitMilliseconds,
                                 const fileOwner& owner = {}) {
  result<fileLock> taken = lockFile(path, waitMilliseconds, owner);
  if (!taken.ok()) return fail(std::move(taken));
  return heldLock(taken.value);
}

// The process's current directory; empty when it cannot be found.
std::string currentDirectory();

// The path `path` finally names, every symbolic link (junction, on Windows)
// and "." or ".." followed: realpath on POSIX, the final path of the opened
// file or folder on Windows (without its \\?\ prefix). Two names of one
// folder resolve to the same text. Empty when nothing is there or it cannot
// be reached.
std::string resolvedPath(const std::string& path);

// True when a status query on `path` succeeds (any kind of entry).
bool exists(const std::string& path);

// True when the system says there is no entry at `path` (ENOENT; on Windows
// file or path not found). False when it exists, and when the query fails for
// another reason (no right to search a folder, a file where a folder should
// be): such a path is unreadable, not missing.
bool missing(const std::string& path);

// Creates `path` with every missing parent. An existing directory is no error;
// a path that exists as a file fails with "mkdir <path>: " and the not-found /
// not-a-directory message. The path in the error is the directory whose creation
// failed, which may be a parent of `path`. New directories are owner-only on POSIX
// (0700) and get `owner`; a failure to give them away fails with "chown".
result<> makeDirectories(const std::string& path, const fileOwner& owner = {});

struct dirEntry {
  std::string name;
  bool isDirectory = false;
  // The last modification, in nanoseconds since 1970 (UTC); 0 when unknown.
  long long modified = 0;
};
// Lists the entries of a directory (without "." and ".."), in the order the
// system reports them. A link to a directory counts as a directory. Errors:
// "open <path>: ..." when the directory cannot be opened, "read <path>: ..." when
// listing stops part-way.
result<std::vector<dirEntry>> listDirectory(const std::string& path);

// POSIX: what the user who owns `home` may do with `path` by its mode bits
// (owner, then group membership, then others; root may do anything), for the
// doctor. `known` is false on Windows and when either cannot be queried. For a
// folder, writing includes entering it.
struct ownerAccess {
  bool known = false;
  bool canRead = true;
  bool canWrite = true;
  std::string homeOwner;  // user names, or the numbers where the system has no name
  std::string fileOwner;
  bool ownedByHomeOwner = false;  // one user owns both: its mode bits, not its owner, keep it out
  bool isFolder = false;
  int mode = 0;  // the permission bits of `path`
};
ownerAccess accessOfHomeOwner(const std::string& home, const std::string& path);

// Local wall-clock time in the system's time zone.
struct localTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
localTime now();

// Value of an environment variable as UTF-8; empty when unset.
std::string environment(const char* name);

// What another program keeps in the current user's part of the system's
// registry below `key` (a path such as "Software\\Vendor\\Program"): one
// entry per subkey (at most `limit`, in the order the system lists them),
// with the subkey's name and its string value `valueName`. Only read, nothing
// is started. Empty on a system without a registry, and when the key is not
// there or cannot be read. Text longer than registryTextLimit characters is
// not taken (`hasValue` false).
struct registryEntry {
  std::string subkey;
  bool hasValue = false;  // a string value of that name is there
  std::string value;
};
inline constexpr std::size_t registryTextLimit = 4096;
std::vector<registryEntry> userRegistrySubkeys(std::string_view key, std::string_view valueName,
                                               std::size_t limit);

#ifdef _WIN32
// The user's profile folder as the system reports it (the known-folder query
// SHGetKnownFolderPath for FOLDERID_Profile), which is where Codex looks; the
// USERPROFILE variable may have been changed by whoever started the program.
// Empty when the query fails. shell32 and ole32 are loaded from the system
// folder at the first call, so the window program imports neither.
std::string profileFolder();
// The program-data folder (FOLDERID_ProgramData), where Codex keeps its
// system-wide files; empty when the query fails.
std::string programDataFolder();
#endif

// Runs a program found by its bare name through the directories of the search
// path only (with the executable extensions on Windows), never the current or
// the program's own directory. No shell. Standard input is the null device;
// standard output and standard error are captured together in write order.
// Waits for the program to end.
// `name` must be a bare name: one with a path separator is never found. Only
// absolute directories of the search path are tried (an empty or relative entry
// would mean the current directory). On Windows only .com and .exe files run:
// .bat and .cmd would need the command shell. On POSIX the first element of the
// child's argument vector is `name`; a child killed by signal N reports 128 + N.
struct processResult {
  bool started = false;  // found and started, and its output read to the end
  int exitCode = -1;
  std::string output;
};
processResult runProgram(const std::string& name, const std::vector<std::string>& args);

// What the calling thread does while runProgram or runBounded waits for its
// program, so that a window on that thread keeps painting and answering
// instead of freezing for the seconds a program may take. `begin` is called
// once the program has started, `pending` at once and then whenever something
// may be waiting for the thread (on Windows a message in its queue, the wait
// being MsgWaitForMultipleObjectsEx; elsewhere at least every 50 ms), `end`
// once it has ended or been killed. No hook runs for a program that did not
// start. Unset (keywright-cli never sets them) a run simply blocks. One set
// per process, for the thread that runs the programs; a hook must not start
// another run.
struct waitHooks {
  void (*begin)() = nullptr;
  void (*pending)() = nullptr;
  void (*end)() = nullptr;
};
void setWaitHooks(const waitHooks& hooks);

// The full path of the first file called `name` exactly as written (no
// extension added) in the absolute directories of the search path, as
// runProgram searches them; "" when there is none or `name` is not a bare
// name. On POSIX only a regular file this process may execute counts; on
// Windows any file that is not a folder (a .cmd or .ps1 shim too).
std::string findInSearchPath(const std::string& name);

// One run of a program whose answer matters but must never cost more than a
// bound: another program than ours (Codex), which may hang, print anything or
// start children of its own.
struct boundedRun {
  std::string program;  // its full path (on Windows a .exe or .com)
  std::vector<std::string> args;
  // Changes to a copy of this process's environment: each name set to its
  // value, or removed when the value is empty (on Windows names ignore case).
  std::vector<std::pair<std::string, std::string>> environment;
  int timeoutMilliseconds = 0;
  // At most this many bytes of output are kept; the rest is read and dropped,
  // so a chatty program never blocks on a full pipe.
  std::size_t outputLimit = 0;
};
struct boundedResult {
  bool started = false;
  bool timedOut = false;  // killed at the bound
  int exitCode = -1;
  std::string output;  // standard output and standard error together, in write order
};
// Runs `run.program` with standard input from the null device and its output
// captured, in a group of its own (a process group on POSIX, a job object on
// Windows, started without a window). At the bound the program and every
// process it started are killed; when the program ends, whatever it left
// running is killed too. On Windows that is the job, which no process of it
// leaves. On Linux it is the process group and every process that left it:
// for the run this process is the reaper of its descendants' orphans, and
// every process whose line of parents leads to the program, or to this process
// through an orphan started during the run, is killed and collected; children
// it had before are left alone. Elsewhere on POSIX only the process group is
// killed. Never waits past the bound by more than the time the system takes to
// end them (on Linux at most 2 s more).
boundedResult runBounded(const boundedRun& run);

// A new empty folder of this process's own in the system's temporary folder
// (owner-only on POSIX). Error: "mkdir <path>: ...".
result<std::string> makeScratchFolder();

// Removes `path` and everything below it. Links are removed, never followed.
// Failures are ignored: only for a folder made by makeScratchFolder.
void removeTree(const std::string& path);

#ifndef _WIN32
// The processes whose program name is exactly `name`: /proc/<pid>/comm where
// the system has /proc, else the output of `ps -A -o comm=` (each line's last
// path element). For each, `values` holds the variables `variables` asked for
// as they stood in the environment it started with ("" when unset), read from
// /proc/<pid>/environ; a process whose environment cannot be read there (one
// of another user), or is empty (a zombie), is left out. Without /proc the environments are
// unknown: `environmentKnown` is false and `values` empty. On Windows the task-list command of the
// status line answers this instead.
struct runningProcess {
  bool environmentKnown = false;
  std::vector<std::string> values;
};
std::vector<runningProcess> findProcesses(std::string_view name,
                                          const std::vector<std::string>& variables);

// True when findProcesses finds any process of that name.
bool processRunning(std::string_view name);
#endif

#ifdef _WIN32
// UTF-16 text from the system (file names, variables, messages, console input,
// arguments) as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::wstring_view text);

// UTF-8 text for the system to show or send (console output, an HTTP request)
// as UTF-16; a byte that is not UTF-8 becomes U+FFFD. File names do not go
// this way: there a bad byte fails instead of naming another file.
std::wstring wideFromUtf8(std::string_view text);
#endif

// The system's message for an error code (errno on POSIX, a Win32 error code on
// Windows), as used in file-operation errors: strerror's text, or the message-
// table text with trailing CR/LF removed, or "winapi error #<code>".
std::string systemMessage(int code);

}  // namespace keywright::platform
