/*
 * Runs a test body in a forked child under tightened conditions and brings its result back over a
 * pipe. inChild forks; the child goes through prepare, then the body, and sends one message made
 * of a tag byte and a payload, with trees packed by serialize. The parent reads to end of file,
 * reaps the child, and judges the exit status before it looks at the tag. textInChild takes the
 * same path with a tree of one entry.
 */
#include "tests/support/child.h"

#ifndef _WIN32

#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <system_error>

namespace keywright::testkit {

namespace {

constexpr uid_t nobody = 65534;

// The length goes out as raw memory in host byte order, which is enough because both ends of the
// pipe are the same program.
void putSize(std::string& out, std::size_t n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}

// Length-prefixed fields let keys and values hold any byte, including NUL and newline. With an
// 8-byte size_t, the entry "a" -> "xyz" takes 8 + 1 + 8 + 3 = 20 bytes.
std::string serialize(const tree& t) {
  std::string out;
  for (const auto& [k, v] : t) {
    putSize(out, k.size());
    out += k;
    putSize(out, v.size());
    out += v;
  }
  return out;
}

// Returns false when a field is cut short; `t` then keeps the entries read before it.
bool deserialize(const std::string& in, tree& t) {
  std::size_t at = 0;
  const auto take = [&](std::string& s) {
    std::size_t n = 0;
    if (in.size() - at < sizeof n) return false;
    std::memcpy(&n, in.data() + at, sizeof n);
    at += sizeof n;
    // Comparing with what is left, rather than adding `n` to `at`, means a huge length cannot
    // overflow the check.
    if (in.size() - at < n) return false;
    s.assign(in, at, n);
    at += n;
    return true;
  };
  while (at < in.size()) {
    std::string k, v;
    if (!take(k) || !take(v)) return false;
    t[k] = v;
  }
  return true;
}

// A pipe may accept only part of the data, so the rest is offered again. Errors other than EINTR
// end the writing silently, and the parent gets a shortened message.
void writeAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The kernel reports this figure in kB: "VmData: 2048 kB" gives 2097152. The result is -1 when the
// file or the line is absent.
long long mappedDataBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmData:")) return std::stoll(line.substr(7)) * 1024;
  }
  return -1;
}

// Sets the conditions up in the child; returns "" or why they cannot be had.
std::string prepare(const childConditions& c) {
  if (!c.tmpfsAt.empty()) {
    if (::unshare(CLONE_NEWNS) != 0)
      return std::string("no private mount namespace: ") + std::strerror(errno);
    // Without this, a shared root mount would pass the new tmpfs on to the namespace the tests
    // came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("cannot make mounts private: ") + std::strerror(errno);
    }
    const std::string options = "size=" + c.tmpfsSize + ",mode=0777";
    if (::mount("tmpfs", c.tmpfsAt.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
  }
  // Mounting above and chowning here need root, so both precede the change of user. When not
  // running as root this block is skipped and the body keeps its current user.
  if (c.dropToNobody && ::geteuid() == 0) {
    std::error_code ec;
    for (const std::string& p : c.giveToNobody) {
      // lchown changes a symbolic link itself, never the file it points to.
      if (::lchown(p.c_str(), nobody, nobody) != 0) return "cannot chown " + p;
      for (auto it = fs::recursive_directory_iterator(fsPath(p), ec); !ec && it != fs::end(it);
           it.increment(ec)) {
        if (::lchown(it->path().c_str(), nobody, nobody) != 0)
          return "cannot chown " + utf8(it->path());
      }
    }
    // The user id goes last: once it is given up, the process may no longer change its groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
      return std::string("cannot become uid 65534: ") + std::strerror(errno);
    }
  }
  // SIGXFSZ would kill the child by default; ignored, it lets the oversized write return an error
  // the body can see.
  if (c.fileSizeLimit >= 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(c.fileSizeLimit), static_cast<rlim_t>(c.fileSizeLimit)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "cannot limit the file size";
  }
  if (c.extraMemory >= 0) {
    // The limit counts data already mapped, so the allowance is added to it: 2 MiB in use and 1
    // MiB extra make a limit of 3 MiB.
    const long long now = mappedDataBytes();
    if (now < 0) return "cannot read VmData";
    const rlimit limit{static_cast<rlim_t>(now + c.extraMemory),
                       static_cast<rlim_t>(now + c.extraMemory)};
    if (::setrlimit(RLIMIT_DATA, &limit) != 0) return "cannot limit the data size";
  }
  return "";
}

}  // namespace

childOutcome inChild(const childConditions& conditions, const std::function<tree()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {{}, "", "pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) return {{}, "", "fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    const std::string why = prepare(conditions);
    // One tag byte, then the reason for skipping, the tree, or what was thrown.
    // Nothing may escape: the test framework would go on running in the child.
    std::string message(1, why.empty() ? 'T' : 'S');
    try {
      message += why.empty() ? serialize(body()) : why;
    } catch (const std::exception& e) {
      message = std::string(1, 'E') + e.what();
    } catch (...) {
      message = "Eunknown exception";
    }
    writeAll(fds[1], message);
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading comes before waitpid because a message larger than the pipe's buffer would block the
  // child until someone reads. End of file arrives only since the parent closed its own write end.
  std::string got;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  childOutcome out;
  // A child that gets to its end exits with 0 even after a throw or a skip, so another status
  // means it ended early.
  if (WIFSIGNALED(st)) {
    out.died = "child killed by signal " + std::to_string(WTERMSIG(st));
  } else if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    out.died = "child exited with status " + std::to_string(WEXITSTATUS(st));
  } else if (got.starts_with("E")) {
    out.died = "child threw " + got.substr(1);
  } else if (got.starts_with("S")) {
    out.skipped = got.substr(1);
  } else if (!got.starts_with("T") || !deserialize(got.substr(1), out.result)) {
    out.died = "child returned nothing";
  }
  return out;
}

long long freeBytes(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 16 blocks of 4096
  // give 65536.
  return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize);
}

long long blockSize(const std::string& path) {
  struct statvfs s {};
  if (::statvfs(path.c_str(), &s) != 0) return -1;
  return static_cast<long long>(s.f_frsize);
}
std::string textInChild(const childConditions& conditions,
                        const std::function<std::string()>& body) {
  const childOutcome outcome = inChild(conditions, [&] { return tree{{"text", body()}}; });
  if (!outcome.skipped.empty()) return "child: cannot set up: " + outcome.skipped;
  if (!outcome.died.empty()) return "child: " + outcome.died;
  const auto text = outcome.result.find("text");
  return text == outcome.result.end() ? "child: returned nothing" : text->second;
}

}  // namespace keywright::testkit

#endif
