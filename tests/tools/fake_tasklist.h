// Where tests find the fake task-list program (see fake_tasklist.cpp for what it
// does) and how they put it on a search path. Link `keywright_fake_tasklist`.
#pragma once

#include <filesystem>
#include <string>

namespace keywright::testtools {

#ifdef _WIN32
inline constexpr const char* tasklistFileName = "tasklist.exe";
#else
inline constexpr const char* tasklistFileName = "tasklist";
#endif

// The fake program's path as this test program can open it. The build system
// names it by its Unix path; Windows builds run under Wine, whose drive Z: is
// the Unix root.
inline std::filesystem::path fakeTasklistPath() {
  std::string path = KEYWRIGHT_FAKE_TASKLIST;
#ifdef _WIN32
  if (!path.empty() && path.front() == '/') {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
    path = "Z:" + path;
  }
#endif
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Copies the fake into `dir` under the task-list command's file name and returns
// the copy's path. Throws std::filesystem::filesystem_error on failure.
inline std::filesystem::path plantFakeTasklist(const std::filesystem::path& dir) {
  const std::filesystem::path target = dir / tasklistFileName;
  std::filesystem::copy_file(fakeTasklistPath(), target,
                             std::filesystem::copy_options::overwrite_existing);
  return target;
}

}  // namespace keywright::testtools
