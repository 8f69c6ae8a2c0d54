// Helpers of the robustness tests: a temporary tree whose path holds Chinese
// characters and a space, byte-level file access that does not go through the
// code under test, snapshots of whole trees, and (POSIX) running a scenario in a
// forked child under harsher conditions: another user, a file-size limit, a
// tiny private file system, a memory limit.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace keywright::robust {

std::filesystem::path fsPath(const std::string& utf8);
std::string utf8(const std::filesystem::path& path);

std::string readBytes(const std::string& path);  // "" when unreadable
void writeBytes(const std::string& path, std::string_view data);
void makeDirs(const std::string& path);

// Everything below `root`: relative '/'-separated path -> bytes, dirMark for a
// directory, linkMark + target for a symbolic link (not followed).
inline constexpr std::string_view dirMark = "<dir>";
inline constexpr std::string_view linkMark = "<link>";
using tree = std::map<std::string, std::string>;
tree snapshot(const std::string& root);

// A fresh directory per call, removed by removeScratch.
std::string makeScratch(std::string_view label);
void removeScratch(const std::string& root);

// A text of `size` bytes made by repeating `unit` (cut at the end).
std::string repeated(std::string_view unit, std::size_t size);

#ifndef _WIN32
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
  std::string died;     // the child crashed, was killed or returned nothing
};

// Runs `body` in a forked child under `conditions`; the tree it returns is
// passed back through a pipe. The body runs after the conditions are in place.
childOutcome inChild(const childConditions& conditions, const std::function<tree()>& body);

// Space left on the file system holding `path`, in bytes, and its block size.
long long freeBytes(const std::string& path);
long long blockSize(const std::string& path);
#endif

}  // namespace keywright::robust
