// Windows implementation of platform.h. Every call is the wide-character form;
// UTF-8 paths are converted to UTF-16, so names such as C:\Users\张三 work
// whatever the system's code page.
#include <windows.h>
// shlobj.h needs the types windows.h declares; it is here for the declaration
// of SHGetKnownFolderPath, which its lazy record below is typed from.
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "platform/platform.h"
#include "platform/system_library.h"
#include "platform/waiting.h"
#include "platform/windows_procedures.h"

namespace keywright::platform {

const char separator = '\\';

namespace {

// The system procedures this file reaches lazily: ReplaceFileW is not on every
// system, and shell32 and ole32 are not imported, so the window program imports
// nothing but kernel32 (see system_library.h).
library kernel32{"kernel32.dll", &systemLoader};
library shell32{"shell32.dll", &systemLoader};
library ole32{"ole32.dll", &systemLoader};
procedureLike<decltype(&::ReplaceFileW)> procReplaceFileW{{"ReplaceFileW", &kernel32}};
procedureLike<decltype(&::SHGetKnownFolderPath)> procSHGetKnownFolderPath{
    {"SHGetKnownFolderPath", &shell32}};
procedureLike<decltype(&::CoTaskMemFree)> procCoTaskMemFree{{"CoTaskMemFree", &ole32}};
// The registry, read for what other programs keep there; advapi32 is not
// imported either.
library advapi32{"advapi32.dll", &systemLoader};
procedureLike<decltype(&::RegOpenKeyExW)> procRegOpenKeyExW{{"RegOpenKeyExW", &advapi32}};
procedureLike<decltype(&::RegEnumKeyExW)> procRegEnumKeyExW{{"RegEnumKeyExW", &advapi32}};
procedureLike<decltype(&::RegGetValueW)> procRegGetValueW{{"RegGetValueW", &advapi32}};
procedureLike<decltype(&::RegCloseKey)> procRegCloseKey{{"RegCloseKey", &advapi32}};
// The message-aware wait of a run whose caller answers meanwhile (waitHooks):
// only a window program sets the hooks, so only it loads user32 for this.
library user32{"user32.dll", &systemLoader};
procedureLike<decltype(&::MsgWaitForMultipleObjectsEx)> procMsgWaitForMultipleObjectsEx{
    {"MsgWaitForMultipleObjectsEx", &user32}};

}  // namespace

procedureLike<decltype(&::CreateProcessW)> procCreateProcessW{{"CreateProcessW", &kernel32}};

namespace {

// One ReadFile or WriteFile call moves at most this much.
constexpr DWORD ioChunk = DWORD{1} << 20;
constexpr std::size_t firstReadSize = 4096;
// Two files are compared this much at a time.
constexpr DWORD compareChunk = DWORD{64} << 10;
constexpr DWORD messageBufferSize = 2048;
// From this length on a path gets the \\?\ form, which lifts the MAX_PATH limit
// (CreateDirectoryW's own limit is MAX_PATH less room for an 8.3 name).
constexpr std::size_t longPathFrom = MAX_PATH - 12;
constexpr const wchar_t* defaultPathext = L".COM;.EXE;.BAT;.CMD";
// Only these run directly; .bat and .cmd files would run through cmd.exe.
constexpr std::wstring_view programExtensions[] = {L".com", L".exe"};
constexpr const char* isADirectory = "is a directory";
// How long a waiting lockFile sleeps between its tries.
constexpr DWORD lockRetryPauseMilliseconds = 20;

bool isSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}
bool isSeparatorByte(char c) {
  return c == '\\' || c == '/';
}

// UTF-8 to UTF-16. Returns 0 or the Win32 code that stands for the failure:
// invalid UTF-8 would otherwise name a different file, and a NUL a shorter one.
DWORD toWide(std::string_view text, std::wstring& out) {
  out.clear();
  if (text.empty()) return 0;
  if (text.find('\0') != std::string_view::npos) return ERROR_INVALID_NAME;
  const int length = static_cast<int>(text.size());
  const int size =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (size <= 0) return ERROR_NO_UNICODE_TRANSLATION;
  out.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, out.data(), size);
  return 0;
}

// The UTF-16 path handed to the system: long paths become absolute \\?\ paths.
DWORD systemPath(const std::string& path, std::wstring& out) {
  if (const DWORD code = toWide(path, out)) return code;
  if (out.size() < longPathFrom || out.rfind(L"\\\\?\\", 0) == 0) return 0;
  const DWORD size = GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
  if (size == 0) return 0;  // leave it to the operation to fail
  std::wstring full(size, L'\0');
  full.resize(GetFullPathNameW(out.c_str(), size, full.data(), nullptr));
  if (full.rfind(L"\\\\", 0) == 0) {
    out = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    out = L"\\\\?\\" + full;
  }
  return 0;
}

failure fileError(const char* op, const std::string& path, DWORD code,
                  errorKind kind = errorKind::fileOperation) {
  return fileFailure(op, path, static_cast<int>(code), systemMessage(static_cast<int>(code)), kind);
}

// A new file's name was taken: the caller moves on to the next name.
errorKind takenIf(DWORD code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? errorKind::nameTaken
                                                                   : errorKind::fileOperation;
}

// A folder where a file is to be opened. The system's own error (access
// denied) would not say so; the code is 0, the finding being ours.
failure isDirectoryError(const std::string& path) {
  return fileFailure("open", path, 0, isADirectory);
}

DWORD lastErrorOr(DWORD fallback) {
  const DWORD code = GetLastError();
  return code != 0 ? code : fallback;
}

DWORD faultCode(fault::operation op, const std::string& path) {
  return static_cast<DWORD>(fault::failure(op, path));
}

// Reads `handle` to its end; returns 0 or the Win32 code of the failure. A pipe
// whose writers are all gone reports ERROR_BROKEN_PIPE: that is its end.
DWORD readToEnd(HANDLE handle, std::string& out, std::size_t limit = std::string::npos) {
  std::size_t used = out.size();
  out.resize(std::max({out.capacity(), used + 1, firstReadSize}));
  DWORD code = 0;
  while (used < limit) {
    if (used == out.size()) out.resize(out.size() * 2);
    const DWORD room = static_cast<DWORD>(
        std::min<std::size_t>({out.size() - used, std::size_t{ioChunk}, limit - used}));
    DWORD got = 0;
    if (!ReadFile(handle, out.data() + used, room, &got, nullptr)) {
      code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) code = 0;
      break;
    }
    if (got == 0) break;
    used += got;
  }
  out.resize(used);
  return code;
}

// Writes all of `data`; returns 0 or the Win32 code of the failure.
DWORD writeAll(HANDLE file, const std::string& path, std::string_view data) {
  int injected = 0;
  const std::size_t faultAfter = fault::writeLimit(path, injected);
  std::size_t done = 0;
  while (done < data.size()) {
    std::size_t chunk = std::min<std::size_t>(data.size() - done, ioChunk);
    if (injected != 0) {
      if (done >= faultAfter) return static_cast<DWORD>(injected);
      chunk = std::min(chunk, faultAfter - done);
    }
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, static_cast<DWORD>(chunk), &written, nullptr))
      return lastErrorOr(ERROR_WRITE_FAULT);
    if (written == 0)
      return ERROR_WRITE_FAULT;  // no progress and no error: give up rather than spin
    done += written;
  }
  return static_cast<DWORD>(injected);
}

// Closes a written file; the handle is released either way.
DWORD closeWritten(HANDLE file, const std::string& path) {
  const DWORD injected = faultCode(fault::operation::close, path);
  if (!CloseHandle(file)) return lastErrorOr(ERROR_WRITE_FAULT);
  return injected;
}

// An open file of ours, closed when it goes out of scope. `name` is set for a
// temporary file, which is then removed too (after the close: an open file is
// not deleted) unless it was published (given its final name, which empties
// `name`): no failure part-way leaves it behind.
struct ownedFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring name;

  ownedFile() = default;
  ownedFile(HANDLE file, std::wstring temporary) : handle(file), name(std::move(temporary)) {}
  ownedFile(ownedFile&& other) noexcept
      : handle(std::exchange(other.handle, INVALID_HANDLE_VALUE)),
        name(std::exchange(other.name, {})) {}
  ownedFile& operator=(ownedFile&& other) noexcept {
    std::swap(handle, other.handle);
    std::swap(name, other.name);
    return *this;
  }
  ownedFile(const ownedFile&) = delete;
  ownedFile& operator=(const ownedFile&) = delete;
  ~ownedFile() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (!name.empty()) DeleteFileW(name.c_str());
  }
};

// Closes a written file of ours (closeWritten); a temporary file keeps its name.
DWORD closeOwned(ownedFile& file, const std::string& faultPath) {
  return closeWritten(std::exchange(file.handle, INVALID_HANDLE_VALUE), faultPath);
}

// Flushes a written file to the disk; returns 0 or the Win32 code of the failure.
DWORD flushFile(HANDLE file, const std::string& faultPath) {
  if (const DWORD code = faultCode(fault::operation::flush, faultPath)) return code;
  return FlushFileBuffers(file) ? 0 : lastErrorOr(ERROR_WRITE_FAULT);
}

HANDLE openForWriting(const std::string& path, const std::wstring& wide, DWORD disposition,
                      DWORD& code) {
  code = faultCode(fault::operation::open, path);
  if (code != 0) return INVALID_HANDLE_VALUE;
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) code = lastErrorOr(ERROR_OPEN_FAILED);
  return file;
}

// A file time (100 ns since 1601) as nanoseconds since 1970.
long long nanosecondsSince1970(const FILETIME& time) {
  constexpr long long ticksFrom1601To1970 = 116444736000000000LL;
  constexpr long long nanosecondsPerTick = 100;
  const long long ticks = static_cast<long long>(
      (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - ticksFrom1601To1970) * nanosecondsPerTick;
}

// The file time for `nanoseconds` since 1970.
FILETIME fileTimeOf(long long nanoseconds) {
  constexpr long long ticksFrom1601To1970 = 116444736000000000LL;
  constexpr long long nanosecondsPerTick = 100;
  const auto ticks =
      static_cast<unsigned long long>(nanoseconds / nanosecondsPerTick + ticksFrom1601To1970);
  return {static_cast<DWORD>(ticks & 0xFFFFFFFFULL), static_cast<DWORD>(ticks >> 32)};
}

// The moment of the call, or `notBefore` (nanoseconds since 1970) when that
// is later.
FILETIME madeAtLeast(long long notBefore) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  if (notBefore > 0 && nanosecondsSince1970(now) < notBefore) return fileTimeOf(notBefore);
  return now;
}

// Sets the open file's last-write time to madeAtLeast(notBefore); 0 or the
// Win32 code of the failure.
DWORD stampMade(HANDLE file, long long notBefore) {
  const FILETIME madeAt = madeAtLeast(notBefore);
  return SetFileTime(file, nullptr, nullptr, &madeAt) ? 0 : lastErrorOr(ERROR_WRITE_FAULT);
}

bool isDirectoryAttribute(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Length of the part of `path` that names a root and is never created:
// "C:\", "C:", "\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\".
std::size_t rootLength(const std::string& path) {
  std::size_t at = 0;
  bool unc = false;
  if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0) {
    at = 4;
    if (path.compare(at, 4, "UNC\\") == 0) {
      at += 4;
      unc = true;
    }
  } else if (path.size() >= 2 && isSeparatorByte(path[0]) && isSeparatorByte(path[1])) {
    at = 2;
    unc = true;
  }
  if (unc) {
    // Server and share name.
    for (int element = 0; element < 2 && at < path.size(); ++element) {
      while (at < path.size() && !isSeparatorByte(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (path.size() >= at + 2 && path[at + 1] == ':') at += 2;
  if (at < path.size() && isSeparatorByte(path[at])) ++at;
  return at;
}

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
  auto lower = [](wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](wchar_t x, wchar_t y) { return lower(x) == lower(y); });
}

bool isProgramExtension(std::wstring_view extension) {
  return std::any_of(
      std::begin(programExtensions), std::end(programExtensions),
      [&](std::wstring_view allowed) { return equalsIgnoringAsciiCase(extension, allowed); });
}

std::wstring variable(const wchar_t* name) {
  std::wstring value;
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  while (size != 0) {
    value.resize(size);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    if (length < size) {
      value.resize(length);
      return value;
    }
    size = length;  // grew in between: try again with the new size
  }
  return {};
}

// Drive-qualified ("C:\...") or UNC ("\\server\...") only: anything else depends
// on the current directory or the current drive.
bool isAbsoluteDirectory(std::wstring_view dir) {
  if (dir.size() >= 3 && dir[1] == L':' && isSeparator(dir[2])) return true;
  return dir.size() >= 3 && isSeparator(dir[0]) && isSeparator(dir[1]);
}

template <typename Visit>
void forEachListElement(std::wstring_view list, Visit visit) {
  while (true) {
    const std::size_t end = list.find(L';');
    visit(list.substr(0, end));
    if (end == std::wstring_view::npos) return;
    list.remove_prefix(end + 1);
  }
}

// The full path of `name` in the first absolute directory of PATH that holds it
// as a .com or .exe file, or "".
std::wstring findProgram(const std::string& name) {
  std::wstring wideName;
  if (name.empty() || toWide(name, wideName) != 0) return {};
  if (wideName.find_first_of(L"\\/:") != std::wstring::npos) return {};

  std::vector<std::wstring> extensions;
  const std::size_t dot = wideName.rfind(L'.');
  if (dot != std::wstring::npos) {
    if (!isProgramExtension(std::wstring_view(wideName).substr(dot))) return {};
    extensions.emplace_back();
  } else {
    std::wstring pathext = variable(L"PATHEXT");
    if (pathext.empty()) pathext = defaultPathext;
    forEachListElement(pathext, [&](std::wstring_view extension) {
      if (isProgramExtension(extension)) extensions.emplace_back(extension);
    });
  }

  const std::wstring searchPath = variable(L"PATH");
  std::wstring found;
  forEachListElement(searchPath, [&](std::wstring_view dir) {
    if (!found.empty()) return;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!isAbsoluteDirectory(dir)) return;
    std::wstring base(dir);
    if (!isSeparator(base.back())) base += L'\\';
    base += wideName;
    for (const std::wstring& extension : extensions) {
      const std::wstring candidate = base + extension;
      const DWORD attributes = GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !isDirectoryAttribute(attributes)) {
        found = candidate;
        return;
      }
    }
  });
  return found;
}

// Quotes one argument so that the C runtime's command-line splitting gives it
// back unchanged: backslashes are literal unless they precede a quote.
void appendArgument(std::wstring& commandLine, const std::wstring& arg) {
  if (!commandLine.empty()) commandLine += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    commandLine += arg;
    return;
  }
  commandLine += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    commandLine.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    commandLine += c;
    backslashes = 0;
  }
  commandLine.append(backslashes * 2, L'\\');
  commandLine += L'"';
}

}  // namespace

std::string utf8FromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int wideLength = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wideLength, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wideFromUtf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

std::string systemMessage(int code) {
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD id = static_cast<DWORD>(code);
  wchar_t buffer[messageBufferSize];
  DWORD length = FormatMessageW(flags, nullptr, id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                buffer, messageBufferSize, nullptr);
  if (length == 0)
    length = FormatMessageW(flags, nullptr, id, 0, buffer, messageBufferSize, nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n')) --length;
  if (length == 0) return "winapi error #" + std::to_string(id);
  return utf8FromWide({buffer, length});
}

result<std::string> readFile(const std::string& path) {
  return readFileStart(path, std::string::npos);
}

result<std::string> readFileStart(const std::string& path, std::size_t limit) {
  result<std::string> contents;
  std::wstring wide;
  DWORD code = systemPath(path, wide);
  if (code == 0) code = faultCode(fault::operation::open, path);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (code == 0) {
    file = CreateFileW(wide.c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) code = lastErrorOr(ERROR_OPEN_FAILED);
  }
  if (code != 0) return fileError("open", path, code);
  LARGE_INTEGER size{};
  // One byte more than the size, so the end of file is seen without growing.
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0)
    contents.value.reserve(std::min(static_cast<std::size_t>(size.QuadPart), limit) + 1);
  code = faultCode(fault::operation::read, path);
  if (code == 0) code = readToEnd(file, contents.value, limit);
  CloseHandle(file);
  if (code != 0) return fileError("read", path, code);
  return contents;
}

result<> writeFileInPlace(const std::string& path, std::string_view data) {
  std::wstring wide;
  if (const DWORD code = systemPath(path, wide)) return fileError("open", path, code);
  if (isDirectoryAttribute(GetFileAttributesW(wide.c_str()))) return isDirectoryError(path);
  // OPEN_ALWAYS and then cutting the file: CREATE_ALWAYS would reset the
  // attributes of an existing file (and refuses hidden ones).
  DWORD code = 0;
  HANDLE file = openForWriting(path, wide, OPEN_ALWAYS, code);
  if (file == INVALID_HANDLE_VALUE) return fileError("open", path, code);
  if (!SetEndOfFile(file)) {
    code = lastErrorOr(ERROR_WRITE_FAULT);
    CloseHandle(file);
    return fileError("open", path, code);
  }
  if ((code = writeAll(file, path, data)) != 0) {
    CloseHandle(file);
    return fileError("write", path, code);
  }
  if ((code = closeWritten(file, path)) != 0) return fileError("close", path, code);
  return {};
}

namespace {

// The last step of writing a new file: the finished, flushed and closed
// temporary file takes its name `target`, which must still be free (the move
// never replaces a file). When that fails, the file stays ours to remove.
result<> publish(ownedFile& temporary, const std::wstring& wideTarget, const std::string& target) {
  DWORD code = faultCode(fault::operation::rename, target);
  if (code == 0 && !MoveFileExW(temporary.name.c_str(), wideTarget.c_str(), MOVEFILE_WRITE_THROUGH))
    code = lastErrorOr(ERROR_WRITE_FAULT);
  if (code != 0) return fileError("rename", target, code, takenIf(code));
  temporary.name.clear();
  return {};
}

// 0 when the file `wide` (`path` to the fault seam) opens for reading, shared
// with everyone; else the Win32 code of the failure. Nothing is kept open.
DWORD openableForReading(const std::wstring& wide, const std::string& path) {
  if (const DWORD code = faultCode(fault::operation::open, path)) return code;
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return lastErrorOr(ERROR_OPEN_FAILED);
  CloseHandle(probe);
  return 0;
}

// Opens the temporary file for a new file `path` exclusively into `file`;
// returns 0 or the Win32 code. A temporary file of that name is someone
// else's (a killed process's): it is left alone, and the caller moves on to
// the next name.
DWORD openTemporary(const std::string& path, ownedFile& file) {
  const std::string temporary = path + std::string(temporarySuffix);
  std::wstring wide;
  if (const DWORD code = systemPath(temporary, wide)) return code;
  DWORD code = 0;
  HANDLE handle = openForWriting(temporary, wide, CREATE_NEW, code);
  if (handle == INVALID_HANDLE_VALUE) return code;
  file = ownedFile(handle, std::move(wide));
  return 0;
}

}  // namespace

result<> writeNewFile(const std::string& path, std::string_view data, const fileOwner&,
                      long long modifiedNotBefore) {
  std::wstring wide;
  if (const DWORD code = systemPath(path, wide)) return fileError("open", path, code);
  if (GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
    return fileError("open", path, ERROR_FILE_EXISTS, errorKind::nameTaken);
  ownedFile temporary;
  DWORD code = openTemporary(path, temporary);
  if (code != 0) return fileError("open", path, code, takenIf(code));
  code = writeAll(temporary.handle, path, data);
  if (code == 0 && modifiedNotBefore > 0) code = stampMade(temporary.handle, modifiedNotBefore);
  if (code == 0) code = flushFile(temporary.handle, path);
  if (code != 0) return fileError("write", path, code);
  if ((code = closeOwned(temporary, path)) != 0) return fileError("close", path, code);
  return publish(temporary, wide, path);
}

result<> copyToNewFile(const std::string& source, const std::string& target, const fileOwner&,
                       long long modifiedNotBefore) {
  std::wstring wideSource;
  std::wstring wideTarget;
  std::wstring wideTemporary;
  const std::string temporary = target + std::string(temporarySuffix);
  if (const DWORD code = systemPath(source, wideSource)) return fileError("open", source, code);
  if (const DWORD code = systemPath(target, wideTarget)) return fileError("open", target, code);
  if (const DWORD code = systemPath(temporary, wideTemporary))
    return fileError("open", target, code);
  // Opened here first so that a missing or locked source is reported as such;
  // CopyFileW's own error cannot tell the two files apart.
  DWORD code = openableForReading(wideSource, source);
  if (code != 0) return fileError("open", source, code);
  if ((code = faultCode(fault::operation::read, source)) != 0)
    return fileError("read", source, code);
  if (GetFileAttributesW(wideTarget.c_str()) != INVALID_FILE_ATTRIBUTES)
    return fileError("open", target, ERROR_FILE_EXISTS, errorKind::nameTaken);
  if ((code = faultCode(fault::operation::open, temporary)) != 0)
    return fileError("open", target, code);
  // The system's copy, to the temporary name: the file system copies the bytes
  // (or clones them where it can), and an existing file is never replaced. A
  // temporary file of that name is someone else's (a killed process's): it is
  // left alone, and the caller moves on to the next name.
  if (!CopyFileW(wideSource.c_str(), wideTemporary.c_str(), TRUE))
    code = lastErrorOr(ERROR_WRITE_FAULT);
  if (takenIf(code) == errorKind::nameTaken)
    return fileError("open", target, code, errorKind::nameTaken);
  // Ours from here on, also what a copy that failed part-way left.
  ownedFile copy(INVALID_HANDLE_VALUE, std::move(wideTemporary));
  if (code != 0) return fileError("write", target, code);
  // The copy takes the source's attributes; a backup is an ordinary file that
  // Explorer shows and the user can remove.
  constexpr DWORD unwanted =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesW(copy.name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & unwanted) != 0)
    SetFileAttributesW(copy.name.c_str(), attributes & ~unwanted);
  // Flushed before it gets its name, so that a backup under that name is whole
  // even after a power loss. CopyFileW keeps the source's last-write time; the
  // backup store orders backups by the moment they were made.
  copy.handle = CreateFileW(copy.name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  code = copy.handle == INVALID_HANDLE_VALUE ? lastErrorOr(ERROR_WRITE_FAULT)
                                             : stampMade(copy.handle, modifiedNotBefore);
  if (code == 0) code = flushFile(copy.handle, target);
  // An injected write failure acts on the finished copy, as a real failure
  // part-way would.
  int writeFault = 0;
  static_cast<void>(fault::writeLimit(target, writeFault));
  if (code == 0) code = static_cast<DWORD>(writeFault);
  if (code != 0) return fileError("write", target, code);
  if ((code = closeOwned(copy, target)) != 0) return fileError("close", target, code);
  return publish(copy, wideTarget, target);
}

namespace {

// Opens `path` for reading, sharing it with everyone; INVALID_HANDLE_VALUE on
// a failure.
HANDLE openForReading(const std::string& path) {
  std::wstring wide;
  if (systemPath(path, wide) != 0 || faultCode(fault::operation::open, path) != 0)
    return INVALID_HANDLE_VALUE;
  return CreateFileW(wide.c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `size` bytes, fewer only at the end of the file; false on a failure.
bool readUpTo(HANDLE file, char* buffer, DWORD size, DWORD& got) {
  got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + got, size - got, &n, nullptr)) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace

bool sameContents(const std::string& a, const std::string& b) {
  HANDLE first = openForReading(a);
  if (first == INVALID_HANDLE_VALUE) return false;
  HANDLE second = openForReading(b);
  if (second == INVALID_HANDLE_VALUE) {
    CloseHandle(first);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION firstInfo{};
  BY_HANDLE_FILE_INFORMATION secondInfo{};
  bool same = GetFileInformationByHandle(first, &firstInfo) &&
              GetFileInformationByHandle(second, &secondInfo) &&
              !isDirectoryAttribute(firstInfo.dwFileAttributes) &&
              !isDirectoryAttribute(secondInfo.dwFileAttributes) &&
              firstInfo.nFileSizeHigh == secondInfo.nFileSizeHigh &&
              firstInfo.nFileSizeLow == secondInfo.nFileSizeLow;
  if (same) {
    std::string firstBuffer(compareChunk, '\0');
    std::string secondBuffer(compareChunk, '\0');
    while (true) {
      DWORD n = 0;
      DWORD m = 0;
      if (!readUpTo(first, firstBuffer.data(), compareChunk, n) ||
          !readUpTo(second, secondBuffer.data(), compareChunk, m) || n != m ||
          std::memcmp(firstBuffer.data(), secondBuffer.data(), n) != 0) {
        same = false;
        break;
      }
      if (n == 0) break;
    }
  }
  CloseHandle(first);
  CloseHandle(second);
  return same;
}

std::uintptr_t loadSystemLibrary(const char* fileName) {
  const std::string_view name(fileName);
  // A bare name only: with a path the system would load the file it names.
  if (name.find_first_of("\\/:") != std::string_view::npos) return 0;
  const std::wstring wide(name.begin(), name.end());  // library names are ASCII
  return reinterpret_cast<std::uintptr_t>(
      LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

anyProc findProcedure(std::uintptr_t module, const char* name) {
  // FARPROC and anyProc are both "some procedure"; the caller casts to the real type.
  // The module comes back as the number loadSystemLibrary made of it.
  const auto handle = reinterpret_cast<HMODULE>(module);  // NOLINT(performance-no-int-to-ptr)
  return reinterpret_cast<anyProc>(GetProcAddress(handle, name));
}

namespace {

// Failures of making the temporary file or of the one-step replace that say
// the step cannot be done here (no right to make a file in the folder, the old
// file held without delete sharing, another volume), while writing in place
// still may.
bool stepImpossible(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION || code == ERROR_UNABLE_TO_REMOVE_REPLACED ||
         code == ERROR_UNABLE_TO_MOVE_REPLACEMENT || code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 ||
         code == ERROR_NOT_SAME_DEVICE || code == ERROR_NOT_SUPPORTED ||
         code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
         code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_WRITE_PROTECT;
}

// The way back when one step is impossible: the old in-place write.
result<int> replaceInPlace(const std::string& path, std::string_view data) {
  if (result<> written = writeFileInPlace(path, data); !written.ok())
    return fail(std::move(written));
  return -1;
}

// Opens the temporary file `name` that is to take a file's place into `file`;
// returns 0 or the Win32 code. A file of that name is an earlier crash's, as
// nobody else writes under the lock: it goes first.
DWORD openReplacement(std::wstring name, const std::string& faultPath, ownedFile& file) {
  DeleteFileW(name.c_str());
  if (const DWORD code = faultCode(fault::operation::open, faultPath)) return code;
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return lastErrorOr(ERROR_OPEN_FAILED);
  file = ownedFile(handle, std::move(name));
  return 0;
}

// Gives the temporary file `temporary` the place of `target`: ReplaceFileW
// when there is an old file (it keeps the old file's security, creation time
// and other streams; a system without it writes in place), else a move.
// Returns 0 or the Win32 code.
DWORD takePlace(const std::wstring& temporary, const std::wstring& target, bool existed) {
  if (!existed) {
    return MoveFileExW(temporary.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : lastErrorOr(ERROR_WRITE_FAULT);
  }
  if (resolve(procReplaceFileW) == nullptr) return ERROR_NOT_SUPPORTED;
  if (call(procReplaceFileW, target.c_str(), temporary.c_str(), nullptr,
           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
    return 0;
  const DWORD code = lastErrorOr(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
  // A replace that failed after the old file went leaves only the new one
  // without its name: it gets it.
  if (GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES &&
      MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
    return 0;
  return code;
}

// How the one-step replace ended: done (no `op`), failed at `op` with `code`,
// or impossible here, when the file is to be written in place instead.
struct replaceStep {
  const char* op = nullptr;
  DWORD code = 0;
  bool impossible = false;
};

// The new text to a temporary file beside `target`, which then takes its
// place in one step. The fault seam knows the target as `faultTarget`. The
// temporary file is gone when this returns, unless it took that place.
replaceStep replaceInOneStep(const std::wstring& target, const std::string& faultTarget,
                             bool existed, std::string_view data) {
  const std::string faultTemporary = faultTarget + std::string(replacementSuffix);
  ownedFile temporary;
  DWORD code = openReplacement(target + wideFromUtf8(replacementSuffix), faultTemporary, temporary);
  if (code != 0) return {"open", code, stepImpossible(code)};
  code = writeAll(temporary.handle, faultTemporary, data);
  if (code == 0) code = flushFile(temporary.handle, faultTemporary);
  if (code != 0) return {"write", code, false};
  if ((code = closeOwned(temporary, faultTemporary)) != 0) return {"close", code, false};
  // The old file's attributes, set here: not every system's ReplaceFileW
  // carries them over (Wine's does not).
  constexpr DWORD keptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  if (const DWORD old = existed ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
      old != INVALID_FILE_ATTRIBUTES && (old & keptAttributes) != 0) {
    SetFileAttributesW(temporary.name.c_str(), old & keptAttributes);
  }
  code = faultCode(fault::operation::rename, faultTarget);
  if (code == 0) code = takePlace(temporary.name, target, existed);
  if (code != 0) return {"rename", code, stepImpossible(code)};
  temporary.name.clear();
  return {};
}

// What replaceFile needs to know of an existing file: whether it can be
// replaced in one step (one name only), and the file a link finally names.
bool replaceableTarget(const std::wstring& wide, DWORD attributes, std::wstring& target) {
  target = wide;
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool replaceable = GetFileInformationByHandle(file, &info) && info.nNumberOfLinks == 1;
  if (replaceable && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
    std::wstring final(size, L'\0');
    const DWORD length =
        size == 0 ? 0 : GetFinalPathNameByHandleW(file, final.data(), size, FILE_NAME_NORMALIZED);
    replaceable = length > 0 && length < size;
    if (replaceable) target.assign(final.data(), length);
  }
  CloseHandle(file);
  return replaceable;
}

}  // namespace

result<> checkWritable(const std::string& path) {
  if (const DWORD code = faultCode(fault::operation::open, path))
    return fileError("open", path, code);
  std::wstring wide;
  if (path.empty() || systemPath(path, wide) != 0) return {};
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if (isDirectoryAttribute(attributes)) return isDirectoryError(path);
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return fileError("open", path, ERROR_ACCESS_DENIED);
  // Opening for writing, and closing again without a byte written, changes
  // nothing; it meets the access rules and a program that holds the file.
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return fileError("open", path, lastErrorOr(ERROR_OPEN_FAILED));
  CloseHandle(probe);
  return {};
}

result<int> replaceFile(const std::string& path, std::string_view data, bool, const fileOwner&) {
  if (result<> writable = checkWritable(path); !writable.ok()) return fail(std::move(writable));
  std::wstring wide;
  if (const DWORD code = systemPath(path, wide)) return fileError("open", path, code);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool existed = attributes != INVALID_FILE_ATTRIBUTES;
  std::wstring target = wide;
  // Another name of the same file would go on showing the old text.
  if (existed && !replaceableTarget(wide, attributes, target)) return replaceInPlace(path, data);
  // The fault seam knows the paths as the caller wrote them.
  const std::string faultTarget = target == wide ? path : utf8FromWide(target);
  const replaceStep step = replaceInOneStep(target, faultTarget, existed, data);
  if (step.impossible) return replaceInPlace(path, data);
  if (step.op != nullptr) return fileError(step.op, path, step.code);
  return -1;
}

void removeReplacementLeftover(const std::string& path) {
  std::wstring wide;
  if (path.empty() || systemPath(path, wide) != 0) return;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  std::wstring target = wide;
  if (attributes != INVALID_FILE_ATTRIBUTES) replaceableTarget(wide, attributes, target);
  DeleteFileW((target + wideFromUtf8(replacementSuffix)).c_str());
}

void removeFile(const std::string& path) {
  std::wstring wide;
  if (!path.empty() && systemPath(path, wide) == 0) DeleteFileW(wide.c_str());
}

fileOwner ownerFor(const std::string&) {
  // A new file takes the access rules of its folder.
  return {};
}

ownerAccess accessOfHomeOwner(const std::string&, const std::string&) {
  return {};
}

result<int> restrictToOwner(const std::string&) {
  // A file in the user's profile is the user's alone by its access rules.
  return -1;
}

fileProblem diagnose(const std::string& path) {
  std::wstring wide;
  if (path.empty() || systemPath(path, wide) != 0) return fileProblem::none;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return fileProblem::none;
  if (isDirectoryAttribute(attributes)) return fileProblem::isDirectory;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return fileProblem::readOnly;
  // Asking for read and write with every sharing mode allowed conflicts only
  // with a program that holds the file without sharing it. Nothing is changed.
  HANDLE probe = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ? fileProblem::inUse
                                                                           : fileProblem::none;
  }
  CloseHandle(probe);
  return fileProblem::none;
}

fileProblem problemOf(int code) {
  switch (static_cast<DWORD>(code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return fileProblem::diskFull;
    case ERROR_WRITE_PROTECT: return fileProblem::readOnlyFileSystem;
    default: return fileProblem::none;
  }
}

result<fileLock> lockFile(const std::string& path, int waitMilliseconds, const fileOwner&) {
  std::wstring wide;
  DWORD code = systemPath(path, wide);
  if (code == 0) code = faultCode(fault::operation::open, path);
  HANDLE file = INVALID_HANDLE_VALUE;
  if (code == 0) {
    file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) code = lastErrorOr(ERROR_OPEN_FAILED);
  }
  if (code != 0) return fileError("open", path, code);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  while (true) {
    OVERLAPPED whole{};
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                   &whole))
      break;
    code = lastErrorOr(ERROR_LOCK_VIOLATION);
    if (code != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) {
      CloseHandle(file);
      return fileError(
          "lock", path, code,
          code == ERROR_LOCK_VIOLATION ? errorKind::lockBusy : errorKind::fileOperation);
    }
    Sleep(lockRetryPauseMilliseconds);
  }
  return fileLock{reinterpret_cast<std::intptr_t>(file)};
}

void unlockFile(fileLock lock) {
  if (lock.handle == -1) return;
  // The lock carries the handle as a number, so platform.h stays free of the system's types.
  HANDLE file = reinterpret_cast<HANDLE>(lock.handle);  // NOLINT(performance-no-int-to-ptr)
  OVERLAPPED whole{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(file);
}

std::string currentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return {};
  return utf8FromWide({buffer.data(), length});
}

std::string resolvedPath(const std::string& path) {
  std::wstring wide;
  if (path.empty() || systemPath(path, wide) != 0) return {};
  // Backup semantics open a folder as well as a file; no right beyond its
  // attributes is asked for.
  HANDLE file = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  std::wstring final(size, L'\0');
  const DWORD length =
      size == 0 ? 0 : GetFinalPathNameByHandleW(file, final.data(), size, FILE_NAME_NORMALIZED);
  CloseHandle(file);
  if (length == 0 || length >= size) return {};
  final.resize(length);
  constexpr std::wstring_view uncPrefix = L"\\\\?\\UNC\\";
  constexpr std::wstring_view localPrefix = L"\\\\?\\";
  if (final.starts_with(uncPrefix)) {
    final = L"\\\\" + final.substr(uncPrefix.size());
  } else if (final.starts_with(localPrefix)) {
    final.erase(0, localPrefix.size());
  }
  return utf8FromWide(final);
}

bool exists(const std::string& path) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return !path.empty() && systemPath(path, wide) == 0 &&
         GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data);
}

bool missing(const std::string& path) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || systemPath(path, wide) != 0 ||
      GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    return false;
  }
  const DWORD code = GetLastError();
  if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return false;
  // Windows says "path not found" also below a file, where POSIX says "not a
  // directory": the nearest entry that exists above the path tells which.
  for (std::size_t end = path.find_last_of("\\/"); end != std::string::npos && end > 0;
       end = path.find_last_of("\\/", end - 1)) {
    std::wstring parent;
    if (systemPath(path.substr(0, end), parent) != 0) return true;
    const DWORD attributes = GetFileAttributesW(parent.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return isDirectoryAttribute(attributes);
  }
  return true;
}

result<> makeDirectories(const std::string& path, const fileOwner&) {
  if (path.empty()) return fileError("mkdir", path, ERROR_PATH_NOT_FOUND);
  // Walk the path from its first element below the root, creating what is missing.
  std::size_t end = rootLength(path);
  if (end == path.size()) return {};
  while (end != std::string::npos) {
    end = path.find_first_of("\\/", end + 1);
    const std::string prefix = path.substr(0, end);
    if (isSeparatorByte(prefix.back())) continue;  // a doubled separator
    std::wstring wide;
    if (const DWORD code = systemPath(prefix, wide)) return fileError("mkdir", prefix, code);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      DWORD code = faultCode(fault::operation::mkdir, prefix);
      if (code == 0 && !CreateDirectoryW(wide.c_str(), nullptr))
        code = lastErrorOr(ERROR_PATH_NOT_FOUND);
      if (code == 0) continue;
      // Lost a race with another creator: fine if a directory is there now.
      attributes =
          code == ERROR_ALREADY_EXISTS ? GetFileAttributesW(wide.c_str()) : INVALID_FILE_ATTRIBUTES;
      if (attributes == INVALID_FILE_ATTRIBUTES) return fileError("mkdir", prefix, code);
    }
    // A file where a directory must be: the path below it cannot exist.
    if (!isDirectoryAttribute(attributes)) return fileError("mkdir", prefix, ERROR_PATH_NOT_FOUND);
  }
  return {};
}

result<std::vector<dirEntry>> listDirectory(const std::string& path) {
  result<std::vector<dirEntry>> listed;
  std::wstring pattern;
  DWORD code = path.empty() ? ERROR_PATH_NOT_FOUND : systemPath(path, pattern);
  if (code == 0) code = faultCode(fault::operation::list, path);
  if (code != 0) return fileError("open", path, code);
  const std::wstring dir = pattern;
  // Checked first: the search below reports a file in several ways.
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && !isDirectoryAttribute(attributes))
    return fileError("open", path, ERROR_DIRECTORY);
  if (!isSeparator(pattern.back())) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    code = lastErrorOr(ERROR_PATH_NOT_FOUND);
    // A drive's root has no "." entry: nothing found there means empty.
    if (code != ERROR_FILE_NOT_FOUND || !isDirectoryAttribute(attributes))
      return fileError("open", path, code);
    return listed;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    listed.value.push_back({utf8FromWide(name),
                            (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                            nanosecondsSince1970(data.ftLastWriteTime)});
  } while (FindNextFileW(find, &data));
  code = GetLastError();
  FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return fileError("read", path, code);
  return listed;
}

localTime now() {
  // GetLocalTime, not the C runtime: its localtime is wrong under Wine with some TZ values.
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

namespace {

// A known folder's path as the system reports it (SHGetKnownFolderPath);
// empty when the query fails.
std::string knownFolder(const GUID& which) {
  if (resolve(procSHGetKnownFolderPath) == nullptr || resolve(procCoTaskMemFree) == nullptr)
    return {};
  PWSTR path = nullptr;
  const HRESULT found = call(procSHGetKnownFolderPath, which, 0, nullptr, &path);
  std::string folder;
  if (SUCCEEDED(found) && path != nullptr) folder = utf8FromWide({path, std::wcslen(path)});
  // Also when the query failed: it may still have set the pointer.
  call(procCoTaskMemFree, path);
  return folder;
}

}  // namespace

std::string profileFolder() {
  // {5E6C858F-0E22-4760-9AFE-EA3317B67173}, written out: the system's
  // definition lives in a library the program does not link.
  static constexpr GUID profileID = {
      0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
  return knownFolder(profileID);
}

std::string programDataFolder() {
  // FOLDERID_ProgramData, {62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}.
  static constexpr GUID programDataID = {
      0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
  return knownFolder(programDataID);
}

std::string environment(const char* name) {
  std::wstring wideName;
  if (toWide(name, wideName) != 0 || wideName.empty()) return {};
  const std::wstring value = variable(wideName.c_str());
  return utf8FromWide(value);
}

namespace {

// A registry name is at most 255 characters.
constexpr DWORD registryNameLength = 256;

// The string value `name` of the open key `key`, when it has one no longer
// than registryTextLimit; RegGetValueW ends it with a NUL even when the
// stored bytes lack one.
bool registryText(HKEY key, const wchar_t* subkey, const std::wstring& name, std::string& out) {
  std::wstring value(registryTextLimit + 1, L'\0');
  auto bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (call(procRegGetValueW, key, subkey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
           &bytes) != ERROR_SUCCESS) {
    return false;
  }
  value.resize(std::min<std::size_t>(bytes / sizeof(wchar_t), value.size()));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  out = utf8FromWide(value);
  return true;
}

}  // namespace

std::vector<registryEntry> userRegistrySubkeys(std::string_view key, std::string_view valueName,
                                               std::size_t limit) {
  // An unresolved procedure "returns" 0, which is ERROR_SUCCESS here.
  for (procedureRecord* proc : std::initializer_list<procedureRecord*>{
           &procRegOpenKeyExW, &procRegEnumKeyExW, &procRegGetValueW, &procRegCloseKey}) {
    if (resolve(*proc) == nullptr) return {};
  }
  std::wstring wideKey;
  std::wstring wideName;
  if (toWide(key, wideKey) != 0 || toWide(valueName, wideName) != 0) return {};
  HKEY opened = nullptr;
  if (call(procRegOpenKeyExW, HKEY_CURRENT_USER, wideKey.c_str(), 0, KEY_READ, &opened) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::vector<registryEntry> entries;
  for (DWORD index = 0; entries.size() < limit; ++index) {
    wchar_t subkey[registryNameLength] = {};
    DWORD length = registryNameLength;
    const LSTATUS status =
        call(procRegEnumKeyExW, opened, index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;  // no name of the registry's own
    if (status != ERROR_SUCCESS) break;       // ERROR_NO_MORE_ITEMS, or a failure
    registryEntry entry;
    entry.subkey = utf8FromWide(std::wstring_view(subkey, length));
    entry.hasValue = registryText(opened, subkey, wideName, entry.value);
    entries.push_back(std::move(entry));
  }
  call(procRegCloseKey, opened);
  return entries;
}

namespace {

// The command line of a child: `first`, then `args`, each quoted as the C
// runtime splits them; false when an argument is not UTF-8.
bool commandLineOf(const std::string& first, const std::vector<std::string>& args,
                   std::wstring& commandLine) {
  std::wstring wide;
  if (toWide(first, wide) != 0) return false;
  appendArgument(commandLine, wide);
  for (const std::string& arg : args) {
    if (toWide(arg, wide) != 0) return false;
    appendArgument(commandLine, wide);
  }
  return true;
}

// A started child: its process and first thread, and the read end of the pipe
// that carries its output.
struct startedChild {
  PROCESS_INFORMATION process{};
  HANDLE output = nullptr;
};

// Starts `program` (a full path, so the system's own search of the current
// directory and the program's directory never takes part) with standard input
// from the null device, and standard output and standard error into one pipe,
// so they arrive in write order. CREATE_NO_WINDOW always: a console program
// started from the window program would otherwise flash a console window of
// its own; `flags` are added. `environment`: a block for
// CREATE_UNICODE_ENVIRONMENT, or null for this process's. False when it did
// not start; then nothing is left open.
bool startCaptured(const std::wstring& program, std::wstring& commandLine, DWORD flags,
                   wchar_t* environment, startedChild& child) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return false;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  HANDLE nullInput = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr);
  if (nullInput == INVALID_HANDLE_VALUE) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullInput;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  const BOOL created =
      call(procCreateProcessW, program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
           CREATE_NO_WINDOW | flags, environment, nullptr, &startup, &child.process);
  CloseHandle(writeEnd);  // the child holds the only write end now: the end comes when it ends
  CloseHandle(nullInput);
  if (!created) {
    CloseHandle(readEnd);
    return false;
  }
  child.output = readEnd;
  return true;
}

// Waits up to `milliseconds` (or INFINITE) for `object` as WaitForSingleObject
// does. A caller that answers meanwhile is called back at once and then
// whenever a message arrives in the thread's queue (input, paint, timer, or a
// message another thread sends, which only a look at the queue delivers).
DWORD waitAnswering(HANDLE object, DWORD milliseconds, const waitScope& waiting) {
  if (!waiting.answering() || resolve(procMsgWaitForMultipleObjectsEx) == nullptr)
    return WaitForSingleObject(object, milliseconds);
  const ULONGLONG started = GetTickCount64();
  while (true) {
    waiting.pending();
    DWORD left = milliseconds;
    if (milliseconds != INFINITE) {
      const ULONGLONG spent = GetTickCount64() - started;
      left = spent < milliseconds ? static_cast<DWORD>(milliseconds - spent) : 0;
    }
    // MWMO_INPUTAVAILABLE: messages already in the queue wake it too, not only new ones.
    const DWORD woke =
        call(procMsgWaitForMultipleObjectsEx, 1, &object, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke == WAIT_FAILED) return WaitForSingleObject(object, left);
    if (woke != WAIT_OBJECT_0 + 1) return woke;
  }
}

// readToEnd on a thread of its own, for a caller that answers its messages
// while the program runs.
struct pipeReader {
  HANDLE pipe = nullptr;
  std::string output;
  DWORD error = 0;
};

DWORD WINAPI readPipe(void* parameter) {
  auto* reader = static_cast<pipeReader*>(parameter);
  reader->error = readToEnd(reader->pipe, reader->output);
  return 0;
}

}  // namespace

processResult runProgram(const std::string& name, const std::vector<std::string>& args) {
  processResult result;
  const std::wstring program = findProgram(name);
  std::wstring commandLine;
  if (program.empty() || !commandLineOf(name, args, commandLine)) return result;
  startedChild child;
  if (!startCaptured(program, commandLine, 0, nullptr, child)) return result;
  const PROCESS_INFORMATION& process = child.process;
  CloseHandle(process.hThread);
  const waitScope waiting;
  // A caller that answers meanwhile cannot read the pipe itself: a thread
  // does, and the caller waits for it and for the program.
  pipeReader reader{child.output, {}, 0};
  HANDLE readerThread =
      waiting.answering() ? CreateThread(nullptr, 0, readPipe, &reader, 0, nullptr) : nullptr;
  if (readerThread != nullptr) {
    waitAnswering(readerThread, INFINITE, waiting);
    CloseHandle(readerThread);
  } else {
    readPipe(&reader);
  }
  const DWORD readError = reader.error;
  result.output = std::move(reader.output);
  CloseHandle(child.output);
  waitAnswering(process.hProcess, INFINITE, waiting);
  DWORD exitCode = 0;
  const BOOL gotExitCode = GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  if (readError != 0 || !gotExitCode) return result;
  result.started = true;
  result.exitCode = static_cast<int>(exitCode);
  return result;
}

std::string findInSearchPath(const std::string& name) {
  std::wstring wideName;
  if (name.empty() || toWide(name, wideName) != 0) return {};
  if (wideName.find_first_of(L"\\/:") != std::wstring::npos) return {};
  std::wstring found;
  forEachListElement(variable(L"PATH"), [&](std::wstring_view dir) {
    if (!found.empty()) return;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (!isAbsoluteDirectory(dir)) return;
    std::wstring candidate(dir);
    if (!isSeparator(candidate.back())) candidate += L'\\';
    candidate += wideName;
    const DWORD attributes = GetFileAttributesW(candidate.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !isDirectoryAttribute(attributes))
      found = candidate;
  });
  return utf8FromWide(found);
}

namespace {

bool sameVariableName(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && equalsIgnoringAsciiCase(a, b);
}

// This process's environment block with `changes` made, for
// CREATE_UNICODE_ENVIRONMENT: entries each ending in a NUL, then one more.
// The hidden per-drive entries ("=C:=C:\\work") are kept as they are.
bool changedEnvironment(const std::vector<std::pair<std::string, std::string>>& changes,
                        std::wstring& block) {
  std::vector<std::pair<std::wstring, std::wstring>> wide;
  for (const auto& [name, value] : changes) {
    std::wstring wideName;
    std::wstring wideValue;
    if (name.empty() || name.find('=') != std::string::npos || toWide(name, wideName) != 0 ||
        toWide(value, wideValue) != 0)
      return false;
    wide.emplace_back(std::move(wideName), std::move(wideValue));
  }
  wchar_t* const current = GetEnvironmentStringsW();
  if (current != nullptr) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text = entry;
      const std::wstring_view name = text.substr(0, text.find(L'=', 1));
      const bool changed = std::any_of(wide.begin(), wide.end(), [&](const auto& change) {
        return sameVariableName(change.first, name);
      });
      if (changed) continue;
      block.append(text);
      block += L'\0';
    }
    FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : wide) {
    if (value.empty()) continue;
    block += name + L"=" + value;
    block += L'\0';
  }
  block += L'\0';
  return true;
}

struct outputReader {
  HANDLE pipe = nullptr;
  std::size_t limit = 0;
  std::string output;
};

// The reading thread: to the end of the pipe, keeping at most `limit` bytes.
DWORD WINAPI readOutput(void* parameter) {
  auto* reader = static_cast<outputReader*>(parameter);
  char chunk[firstReadSize];
  DWORD got = 0;
  while (ReadFile(reader->pipe, chunk, sizeof chunk, &got, nullptr) && got != 0) {
    const std::size_t room = reader->limit - std::min(reader->limit, reader->output.size());
    reader->output.append(chunk, std::min<std::size_t>(room, got));
  }
  return 0;
}

// After the kill, how long the reader may take to see the pipe's end before
// its read is cancelled (a process outside the job may hold the pipe).
constexpr DWORD readerGraceMilliseconds = 2000;

}  // namespace

boundedResult runBounded(const boundedRun& run) {
  boundedResult result;
  std::wstring program;
  std::wstring commandLine;
  if (run.program.empty() || toWide(run.program, program) != 0 ||
      !commandLineOf(run.program, run.args, commandLine))
    return result;
  std::wstring environmentBlock;
  if (!changedEnvironment(run.environment, environmentBlock)) return result;

  // Every process the program starts stays in this job (no breakaway), and
  // closing the job's last handle ends them all.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return result;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // Suspended until it is in the job, so not even its first child escapes.
  startedChild child;
  if (!startCaptured(program, commandLine, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                     environmentBlock.data(), child)) {
    CloseHandle(job);
    return result;
  }
  const PROCESS_INFORMATION& process = child.process;
  HANDLE readEnd = child.output;
  const bool inJob = AssignProcessToJobObject(job, process.hProcess) != 0;
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  result.started = true;
  const waitScope waiting;

  outputReader reader{readEnd, run.outputLimit, {}};
  HANDLE readerThread = CreateThread(nullptr, 0, readOutput, &reader, 0, nullptr);
  const DWORD bound = static_cast<DWORD>(std::max(0, run.timeoutMilliseconds));
  const ULONGLONG started = GetTickCount64();
  result.timedOut = waitAnswering(process.hProcess, bound, waiting) == WAIT_TIMEOUT;
  // What it left running goes with it, as at the bound.
  if (inJob) {
    TerminateJobObject(job, 1);
  } else if (result.timedOut) {
    TerminateProcess(process.hProcess, 1);
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  if (readerThread != nullptr) {
    const ULONGLONG spent = GetTickCount64() - started;
    const DWORD left = spent < bound ? static_cast<DWORD>(bound - spent) : 0;
    if (waitAnswering(readerThread, std::max(left, readerGraceMilliseconds), waiting) ==
        WAIT_TIMEOUT) {
      CancelSynchronousIo(readerThread);
      WaitForSingleObject(readerThread, INFINITE);
    }
    CloseHandle(readerThread);
  } else {
    readOutput(&reader);
  }
  CloseHandle(readEnd);
  DWORD exitCode = 0;
  if (!result.timedOut && GetExitCodeProcess(process.hProcess, &exitCode))
    result.exitCode = static_cast<int>(exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(job);
  result.output = std::move(reader.output);
  return result;
}

result<std::string> makeScratchFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH)
    return fileError("mkdir", "%TEMP%", lastErrorOr(ERROR_PATH_NOT_FOUND));
  const std::wstring base(temporary, length);
  // A name nobody else has now: the process id, the clock, and a count on a clash.
  const DWORD process = GetCurrentProcessId();
  const ULONGLONG tick = GetTickCount64();
  for (unsigned attempt = 0;; ++attempt) {
    // Made as narrow text: std::to_wstring goes through the C runtime's wide printf,
    // some 10 KB of the window's program for three numbers.
    const std::string name = "keywright-" + std::to_string(process) + "-" + std::to_string(tick) +
                             "-" + std::to_string(attempt);
    const std::wstring candidate = base + std::wstring(name.begin(), name.end());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return utf8FromWide(candidate);
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS || attempt > 100)
      return fileError("mkdir", utf8FromWide(candidate), code);
  }
}

namespace {

// Empties `folder`, depth first. A link to a folder (symbolic link or junction)
// is removed as itself, never entered. Written out rather than taken from
// std::filesystem, whose removal alone links the C++ streams and locales into
// the window's program (several hundred KB).
void removeBelow(const std::wstring& folder) {
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring child = folder + L"\\" + entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW(child.c_str());
      continue;
    }
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) removeBelow(child);
    RemoveDirectoryW(child.c_str());
  } while (FindNextFileW(search, &entry));
  FindClose(search);
}

}  // namespace

void removeTree(const std::string& path) {
  std::wstring wide;
  if (systemPath(path, wide) != 0) return;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    DeleteFileW(wide.c_str());
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) removeBelow(wide);
  RemoveDirectoryW(wide.c_str());
}

}  // namespace keywright::platform
