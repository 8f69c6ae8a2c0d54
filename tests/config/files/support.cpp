/*
 * Gives the file tests a throwaway Codex home, byte-exact file helpers, directory snapshots,
 * scoped environment variables and, outside Windows, a way to run code in a child process with
 * fewer rights. Paths travel as UTF-8 strings and become filesystem paths only at the point of
 * use. Tests usually fill a home, take a snapshot, run the code and compare a second snapshot with
 * the expected tree. Most helpers report trouble as a non-fatal gtest failure and carry on, so one
 * broken step does not end the test.
 */
#include "support.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace keywright::testing {
namespace fs = std::filesystem;

// Goes through char8_t text so that the bytes are read as UTF-8. On Windows a path built from a
// plain string is read in the active code page, which would garble names such as the test user's
// folder.
fs::path fsPath(const std::string& utf8Text) {
  return fs::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

namespace {
std::string fromU8(const std::u8string& text) {
  return std::string(text.begin(), text.end());
}
}  // namespace

std::string utf8(const fs::path& path) {
  return fromU8(path.u8string());
}

// Binary mode keeps CRLF line ends as they are on Windows. A file that cannot be opened gives a
// failure and an empty string, so the caller's comparison still runs.
std::string readBytes(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, std::string_view data) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closed before the state is tested, because buffered bytes may reach the disk only now and an
  // error at this point would otherwise be missed.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void makeDir(const std::string& path) {
  std::error_code ec;
  fs::create_directories(fsPath(path), ec);
  if (ec) ADD_FAILURE() << "cannot create " << path << ": " << ec.message();
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fsPath(path), ec);
}

// Returns up to 256 bytes unchanged and turns anything longer into its size and hash. Expected
// contents that may exceed the limit have to pass through here too before they are compared with a
// snapshot.
std::string shortForm(std::string content) {
  constexpr std::size_t longest = 256;
  if (content.size() <= longest) return content;
  // FNV-1a: equal contents stay equal, and a failure message stays readable.
  std::uint64_t hash = 14695981039346656037ull;
  // The bytes are taken as unsigned because a negative char would be sign-extended and flip the
  // upper bits of the hash. The multiplication is meant to wrap at 64 bits.
  for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
  std::ostringstream text;
  text << "<" << content.size() << " bytes, fnv1a " << std::hex << hash << ">";
  return text.str();
}

// Adds the empty lock file and its two parent folders to an expected tree. homeRel is the Codex
// home relative to the snapshot's root: "" when the snapshot is of the home itself, otherwise a
// path without a trailing slash.
void addLockFile(tree& t, const std::string& homeRel) {
  const std::string prefix = homeRel.empty() ? "" : homeRel + "/";
  t[prefix + "backups"] = dirMark;
  t[prefix + "backups/keywright"] = dirMark;
  t[prefix + "backups/keywright/keywright.lock"] = "";
}

// Maps each path under root, with forward slashes on every platform, to its content or to a marker
// for its kind. Errors go into codes instead of exceptions: a missing root gives an empty tree,
// and an error during the walk ends it with the entries found so far.
tree snapshot(const std::string& root) {
  tree entries;
  std::error_code ec;
  const fs::path base = fsPath(root);
  for (auto it = fs::recursive_directory_iterator(base, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = fromU8(it->path().lexically_relative(base).generic_u8string());
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      entries[relative] = dirMark;
    } else if (it->is_symlink(kindError)) {
      entries[relative] = "<link>";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      entries[relative] =
          in ? shortForm(std::string(std::istreambuf_iterator<char>(in), {})) : "<unreadable>";
    }
  }
  return entries;
}

namespace {

std::optional<std::string> getEnv(const std::string& name) {
#ifdef _WIN32
  const std::wstring wide = fsPath(name).wstring();
  const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  // The size asked for includes the terminating null, so a variable set to an empty value gives 1
  // and 0 stands for one that is not set.
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  // On success the second call returns the length without the null. For "abc" the first call gives
  // 4 and this one 3, which trims the extra character.
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  return utf8(fs::path(value));
#else
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // Both the C runtime's copy and the process block, which child processes get.
  const std::wstring wideName = fsPath(name).wstring();
  const std::wstring wideValue = value ? fsPath(*value).wstring() : std::wstring();
  SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr);
  // With no value this passes "NAME=", which removes the variable from the C runtime's copy.
  _wputenv((wideName + L"=" + wideValue).c_str());
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

}  // namespace

// The old value is read in the initializer list, before the body overwrites it. The destructor
// puts it back, or removes the variable if there was none, so nested objects for one name unwind
// correctly.
scopedEnv::scopedEnv(const char* variable, std::optional<std::string> value)
    : name(variable), previous(getEnv(variable)) {
  setEnv(name, value);
}

scopedEnv::~scopedEnv() {
  setEnv(name, previous);
}

// Makes a new root from a random number and a counter, so parallel processes and repeated calls do
// not collide. Only root is created; home and configPath are just names until a test makes them.
void TempHome::SetUp() {
  static std::atomic<unsigned> serial{0};
  std::random_device random;
  std::ostringstream unique;
  unique << "keywright-files-" << random() << "-" << serial++;
  const fs::path base = fs::temp_directory_path() / unique.str();
  root = utf8(base);
  makeDir(root);
  home = utf8(base / fsPath("用户张三") / ".codex");
  configPath = utf8(fsPath(home) / "config.toml");
}

void TempHome::TearDown() {
  // Tests take rights away (mode 000 files, read-only directories); give them
  // back so that everything can be removed.
  std::error_code ec;
  const fs::path base = fsPath(root);
  fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(base, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // Links are skipped because changing permissions follows them and could alter a file outside
    // the temporary root. A directory gets its rights back here before the next increment tries to
    // enter it.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(base, ec);
}

std::string TempHome::at(std::string_view relative) const {
  return utf8(fsPath(root) / fsPath(std::string(relative)));
}

#ifndef _WIN32
// Runs body in a forked child and returns its string through a pipe, since dropped rights and a
// lowered hard limit could not be undone in the test process. Setup failures come back as text
// starting with "child: ". A gtest failure inside body stays in the child's memory, so body has to
// report through its result.
std::string inChild(const childRights& rights, const std::function<std::string()>& body) {
  constexpr unsigned nobody = 65534;
  int channel[2];
  if (pipe(channel) != 0) return "child: no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "child: no fork";
  if (pid == 0) {
    close(channel[0]);
    // Only root can change to another user, so in an ordinary run this block is skipped and body
    // keeps the caller's rights.
    if (rights.dropToNobody && geteuid() == 0) {
      for (const std::string& path : rights.giveToNobody) {
        if (chown(path.c_str(), nobody, nobody) != 0) _exit(2);
      }
      // The group has to change first, because after setuid the process no longer has the right to
      // change it.
      if (setgid(nobody) != 0 || setuid(nobody) != 0) _exit(3);
    }
    if (rights.fileSizeLimit >= 0) {
      // By default a write beyond the limit kills the process with this signal. When it is
      // ignored, the write fails with an error that body can observe. A negative limit leaves file
      // sizes alone.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(rights.fileSizeLimit),
                         static_cast<rlim_t>(rights.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
    }
    const std::string result = body();
    std::size_t sent = 0;
    // A write to a pipe may take only part of the data, so the loop continues from what has been
    // sent.
    while (sent < result.size()) {
      const ssize_t n = write(channel[1], result.data() + sent, result.size() - sent);
      if (n <= 0) _exit(5);
      sent += static_cast<std::size_t>(n);
    }
    close(channel[1]);
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, which
    // could print the test output twice.
    _exit(0);
  }
  // The parent has to close its own copy of the write end, or the read loop would never see the
  // end of the data.
  close(channel[1]);
  std::string result;
  char buffer[4096];
  // Drains the pipe before waiting. In the other order, a result larger than the pipe's buffer
  // would leave the child blocked in write and the parent blocked in waitpid.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) {
    result.append(buffer, static_cast<std::size_t>(n));
  }
  close(channel[0]);
  int childStatus = 0;
  waitpid(pid, &childStatus, 0);
  if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
    // This is the raw wait status, not the exit code; on Linux _exit(2) shows up here as 512.
    return "child: ended with status " + std::to_string(childStatus);
  }
  return result;
}
#endif

}  // namespace keywright::testing
