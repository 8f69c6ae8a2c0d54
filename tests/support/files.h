// File helpers of the tests: UTF-8 paths on every platform, whole-file access
// that does not go through the code under test, snapshots of whole trees, and
// scratch directories whose paths hold Chinese characters and a space, so every
// test that uses one also runs through non-ASCII paths (UTF-16 on Windows).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace keywright::testkit {

namespace fs = std::filesystem;

fs::path fsPath(std::string_view utf8Text);
std::string utf8(const fs::path& path);

// A path given either as UTF-8 text (as the code under test takes it) or as a
// std::filesystem path.
struct anyPath {
  anyPath(const char* utf8Text) : path(fsPath(utf8Text)) {}
  anyPath(const std::string& utf8Text) : path(fsPath(utf8Text)) {}
  anyPath(std::string_view utf8Text) : path(fsPath(utf8Text)) {}
  anyPath(fs::path p) : path(std::move(p)) {}
  fs::path path;
};

// The whole file; "" when it cannot be opened.
std::string readBytes(const anyPath& file);
// Replaces the file's content; throws std::runtime_error when it cannot (which
// fails a test, and ends a child of inChild with the reason).
void writeBytes(const anyPath& file, std::string_view data);
// Creates the directory and its parents; throws std::filesystem_error when it cannot.
void makeDirs(const anyPath& dir);

// The file's number on its volume (0 when it cannot be asked): the same after
// an in-place write, another one once a new file took the name.
unsigned long long fileIdentity(const std::string& path);
bool isDirectory(const anyPath& path);

// Everything below a root: relative '/'-separated path -> the file's bytes,
// dirMark for a directory, linkMark + target for a symbolic link (not followed),
// unreadableMark for a file that cannot be read.
inline constexpr std::string_view dirMark = "<dir>";
inline constexpr std::string_view linkMark = "<link>";
inline constexpr std::string_view unreadableMark = "<unreadable>";
using tree = std::map<std::string, std::string>;
// What is recorded for each file: its bytes, or also its size and write time, so
// that a file rewritten with the same bytes differs too.
enum class fileRecord { bytes, bytesAndWriteTime };
// An empty tree when `root` does not exist.
tree snapshot(const anyPath& root, fileRecord record = fileRecord::bytes);
// Adds what taking the Codex home's lock leaves to a snapshot: the backup
// directory and the empty lock file in it. `homeRel` is the home's key prefix
// ("" when the snapshot was taken of the home itself).
void addLockFile(tree& t, const std::string& homeRel);

// Texts up to 256 bytes as they are, longer ones as their size and a hash: keeps
// failure messages about big files readable.
std::string shortForm(std::string_view content);
// A text of `size` bytes made by repeating `unit` (cut at the end).
std::string repeated(std::string_view unit, std::size_t size);

// A fresh directory in the system's temporary folder, named after `label`, with
// Chinese characters and a space in its name.
std::string makeScratch(std::string_view label);
// Gives back the rights tests took away (mode 000 files, read-only directories)
// and removes the whole tree.
void removeScratch(const anyPath& root);

// A scratch directory for one scope.
struct scratchDir {
  explicit scratchDir(std::string_view label) : root(makeScratch(label)) {}
  ~scratchDir() { removeScratch(root); }
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  std::string root;
};

}  // namespace keywright::testkit
