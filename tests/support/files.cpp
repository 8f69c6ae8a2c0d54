/*
 * Gives tests their own file access, tree snapshots and scratch directories, with paths turned
 * from UTF-8 by fsPath and back by utf8. snapshot flattens a directory into a sorted map, so two
 * states of a tree can be compared as values, and addLockFile edits such a map to match an
 * expected state. makeScratch and removeScratch form a pair around a test, the latter restoring
 * owner rights before it deletes.
 */
#include "tests/support/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace keywright::testkit {

// The char8_t string makes the path constructor read the bytes as UTF-8; a plain char string would
// be taken in the platform's native encoding.
fs::path fsPath(std::string_view utf8Text) {
  return fs::path(std::u8string(utf8Text.begin(), utf8Text.end()));
}

std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string readBytes(const anyPath& file) {
  std::ifstream in(file.path, std::ios::binary);
  std::string out;
  char buffer[1 << 16];
  // The last, short block makes read fail, so gcount decides whether it still counts: 70000 bytes
  // come as 65536 and then 4464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    out.append(buffer, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

void writeBytes(const anyPath& file, std::string_view data) {
  std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so a late write error shows up in the check that follows.
  out.close();
  if (!out) throw std::runtime_error("test setup cannot write " + utf8(file.path));
}

void makeDirs(const anyPath& dir) {
  fs::create_directories(dir.path);
}

bool isDirectory(const anyPath& path) {
  std::error_code ec;
  return fs::is_directory(path.path, ec);
}

// An error in the iteration itself ends the walk, and the entries gathered so far are returned.
tree snapshot(const anyPath& root, fileRecord record) {
  tree entries;
  std::error_code ec;
  const fs::path& base = root.path;
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    const std::string relative = utf8(it->path().lexically_relative(base).generic_u8string());
    std::error_code kindError;
    // Links are tested first because is_directory follows them and would report a link to a
    // directory as a directory.
    if (it->is_symlink(kindError)) {
      entries[relative] = std::string(linkMark) + utf8(fs::read_symlink(it->path(), kindError));
      it.disable_recursion_pending();
    } else if (it->is_directory(kindError)) {
      entries[relative] = dirMark;
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      if (!in) {
        entries[relative] = unreadableMark;
        continue;
      }
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      if (record == fileRecord::bytesAndWriteTime) {
        const auto stamp = it->last_write_time(kindError).time_since_epoch().count();
        // The content "abc" is recorded as "3@", the write time in clock ticks, then ":abc".
        bytes =
            std::to_string(it->file_size(kindError)) + "@" + std::to_string(stamp) + ":" + bytes;
      }
      entries[relative] = std::move(bytes);
    }
  }
  return entries;
}

std::string shortForm(std::string_view content) {
  constexpr std::size_t longest = 256;
  if (content.size() <= longest) return std::string(content);
  // FNV-1a: equal contents stay equal, and a failure message stays readable.
  std::uint64_t hash = 14695981039346656037ull;
  // The unsigned type keeps bytes above 127 from being sign-extended into the hash.
  for (unsigned char c : content) hash = (hash ^ c) * 1099511628211ull;
  std::ostringstream text;
  text << "<" << content.size() << " bytes, fnv1a " << std::hex << hash << ">";
  return text.str();
}

std::string repeated(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out.append(unit);
  // Whole units overshoot first: "abc" for size 7 grows to 9 bytes and is cut to "abcabca".
  out.resize(size);
  return out;
}

std::string makeScratch(std::string_view label) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  // The counter separates calls within one process, the random number separates processes running
  // side by side.
  const std::string name = "keywright 测试 " + std::string(label) + "-" + std::to_string(random()) +
                           "-" + std::to_string(counter++);
  const fs::path dir = fs::temp_directory_path() / fsPath(name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return utf8(dir);
}

void removeScratch(const anyPath& root) {
  std::error_code ec;
  fs::permissions(root.path, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(root.path, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::error_code ignored;
    // Links are left out because changing permissions would act on their targets, possibly outside
    // the tree. A directory gets its rights back before the iterator steps into it.
    if (!it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root.path, ec);
}

// For "a/.codex" the keys start with "a/.codex/backups"; the empty value equals what snapshot
// records for an empty file in its default mode.
void addLockFile(tree& t, const std::string& homeRel) {
  const std::string prefix = homeRel.empty() ? "" : homeRel + "/";
  t[prefix + "backups"] = dirMark;
  t[prefix + "backups/keywright"] = dirMark;
  t[prefix + "backups/keywright/keywright.lock"] = "";
}

unsigned long long fileIdentity(const std::string& path) {
#ifdef _WIN32
  HANDLE file = CreateFileW(fsPath(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Joins two 32-bit halves: high 1 and low 5 give 4294967301.
  return known ? (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow
               : 0;
#else
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned long long>(st.st_ino) : 0;
#endif
}

}  // namespace keywright::testkit
