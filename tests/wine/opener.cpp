// Stand-in for the shell's folder and browser handlers in the Wine test prefix
// (tools/wine-gui-prefix.sh points both at it): appends the command line it was
// given, after its own name, to opens.log beside itself, so a test can see what
// the program asked the shell to open without anything real being launched.
// A GUI-subsystem program: a console program would get a console window from
// Wine, which could cover the window under test while a click is on its way.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR args, int) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log = self;
  log = log.substr(0, log.find_last_of(L"\\/") + 1) + L"opens.log";
  std::wstring entry = std::wstring(args ? args : L"") + L"\n";
  int n = WideCharToMultiByte(CP_UTF8, 0, entry.data(), static_cast<int>(entry.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, entry.data(), static_cast<int>(entry.size()), utf8.data(), n,
                      nullptr, nullptr);
  HANDLE h = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  BOOL ok = WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  CloseHandle(h);
  return ok ? 0 : 1;
}
