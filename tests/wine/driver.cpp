// Test driver for the end-to-end tests of keywright.exe under Wine.
//
// It runs inside Wine next to the program under test and looks at it the way
// the window system lets any other process: it starts the program with an
// environment of its own (Wine ignores the Unix USERPROFILE), finds its windows,
// reads control and message-box texts, answers boxes by posting WM_COMMAND
// (never sending: the program's handlers sit in modal loops), fills the
// clipboard and waits for the exit code. Keystrokes and clicks come from
// xdotool on the Linux side; this program only reports where things are.
//
// Modes:
//   driver serve    line protocol on stdin/stdout, one request per line:
//                   fields separated by TAB, with \\ \t \n escapes; every answer
//                   is "ok" or "err" plus TAB-separated fields, optionally
//                   preceded by "row" lines (the `controls` listing).
//   driver baseline-window
//                   the least a window program can do before it shows a status
//                   line: a window of the program's class whose read-only field
//                   is filled while the window is created. The start-up
//                   benchmark times it next to keywright.exe as Wine's floor.
#include <windows.h>
// After windows.h: the process-module queries for `resources`.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr wchar_t mainClass[] = L"KeywrightWindow";
constexpr wchar_t boxClass[] = L"#32770";
constexpr int boxTextId = 0xFFFF;
constexpr DWORD pollMs = 5;
constexpr UINT getTextTimeoutMs = 2000;

// ---- text conversion and the line protocol ---------------------------------

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

std::string escapeField(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> splitRequest(const std::string& line) {
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

void writeOut(const std::string& s) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD written = 0;
  WriteFile(out, s.data(), static_cast<DWORD>(s.size()), &written, nullptr);
}

struct reply {
  bool ok = true;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> rows;
};

reply fail(const std::string& message) {
  return {false, {message}, {}};
}

void appendFields(std::string& text, const std::vector<std::string>& fields) {
  for (const auto& f : fields) {
    text += '\t';
    text += escapeField(f);
  }
  text += '\n';
}

void send(const reply& r) {
  std::string text;
  for (const auto& row : r.rows) {
    text += "row";
    appendFields(text, row);
  }
  text += r.ok ? "ok" : "err";
  appendFields(text, r.fields);
  writeOut(text);
}

bool readLine(std::string& line) {
  line.clear();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
    if (c == '\n') return true;
    if (c != '\r') line += c;
  }
  return !line.empty();
}

// ---- clocks and waits -------------------------------------------------------

double nowMs() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

struct deadline {
  double end;
  explicit deadline(DWORD ms) : end(nowMs() + ms) {}
  bool passed() const { return nowMs() >= end; }
  UINT left() const { return static_cast<UINT>(std::max(1.0, end - nowMs())); }
};

// ---- windows of the program under test --------------------------------------

struct session {
  PROCESS_INFORMATION process = {};
  double startedAt = 0;
  HWND window = nullptr;
  HWND box = nullptr;
  HWND clipboardOwner = nullptr;
};

std::wstring className(HWND hwnd) {
  wchar_t buf[256] = {};
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

DWORD ownerPid(HWND hwnd) {
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  return pid;
}

struct topSearch {
  DWORD pid;
  const wchar_t* cls;
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK findTop(HWND hwnd, LPARAM lp) {
  auto* s = reinterpret_cast<topSearch*>(lp);
  if (ownerPid(hwnd) != s->pid || className(hwnd) != s->cls) return TRUE;
  if (s->visibleOnly && !IsWindowVisible(hwnd)) return TRUE;
  s->found = hwnd;
  return FALSE;
}

HWND topWindowOf(DWORD pid, const wchar_t* cls, bool visibleOnly) {
  topSearch s{pid, cls, visibleOnly, nullptr};
  EnumWindows(findTop, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

BOOL CALLBACK collectChild(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

std::vector<HWND> childrenOf(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, collectChild, reinterpret_cast<LPARAM>(&all));
  return all;
}

// Reads a control's text with WM_GETTEXT: it crosses processes and, unlike the
// cached caption, is current for edit fields. The timeout covers a program
// whose thread is busy (for instance waiting for the task-list command).
std::optional<std::string> textOf(HWND hwnd, UINT timeoutMs = getTextTimeoutMs) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_BLOCK, timeoutMs, &length))
    return std::nullopt;
  std::wstring buf(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()),
                           SMTO_BLOCK, timeoutMs, &copied))
    return std::nullopt;
  buf.resize(std::min<size_t>(copied, length));
  return narrow(buf);
}

LONG styleOf(HWND hwnd) {
  return GetWindowLongW(hwnd, GWL_STYLE);
}

// Selectors name a control of the main window the way a test thinks of it:
// "key" (the password field), "summary" (the read-only multi-line field),
// "button:<label>" or "id:<number>".
HWND findControl(HWND parent, const std::string& selector) {
  for (HWND c : childrenOf(parent)) {
    std::wstring cls = className(c);
    LONG style = styleOf(c);
    bool isEdit = lstrcmpiW(cls.c_str(), L"Edit") == 0;
    if (selector == "key" && isEdit && (style & ES_PASSWORD)) return c;
    if (selector == "summary" && isEdit && (style & ES_READONLY) && (style & ES_MULTILINE))
      return c;
    if (selector.rfind("button:", 0) == 0 && lstrcmpiW(cls.c_str(), L"Button") == 0) {
      auto text = textOf(c);
      if (text && *text == selector.substr(7)) return c;
    }
    if (selector.rfind("id:", 0) == 0 && GetDlgCtrlID(c) == std::atoi(selector.c_str() + 3))
      return c;
  }
  return nullptr;
}

std::vector<std::string> rectFields(const RECT& r) {
  return {std::to_string(r.left), std::to_string(r.top), std::to_string(r.right),
          std::to_string(r.bottom)};
}

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// The visible message box of the program, if one is open.
HWND openBox(const session& s) {
  if (!s.process.dwProcessId) return nullptr;
  return topWindowOf(s.process.dwProcessId, boxClass, true);
}

bool running(const session& s) {
  return s.process.hProcess && WaitForSingleObject(s.process.hProcess, 0) == WAIT_TIMEOUT;
}

// ---- commands -------------------------------------------------------------

// start <exe> <working directory or empty> [changes...]: "arg:TEXT" adds TEXT to
// the command line; everything else changes the environment (see below).
//
// Builds the child's environment from ours: CODEX_HOME always goes (the program
// would prefer it to USERPROFILE), then each change: NAME=VALUE sets,
// +NAME=VALUE puts VALUE and ';' in front of the current value, -NAME removes.
std::wstring environmentBlock(const std::vector<std::string>& changes) {
  struct ci {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return lstrcmpiW(a.c_str(), b.c_str()) < 0;
    }
  };
  std::map<std::wstring, std::wstring, ci> vars;
  wchar_t* env = GetEnvironmentStringsW();
  for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    size_t eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsW(env);
  vars.erase(L"CODEX_HOME");
  for (const auto& change : changes) {
    std::wstring c = widen(change);
    if (!c.empty() && c[0] == L'-') {
      vars.erase(c.substr(1));
      continue;
    }
    bool prepend = !c.empty() && c[0] == L'+';
    if (prepend) c = c.substr(1);
    size_t eq = c.find(L'=');
    if (eq == std::wstring::npos) continue;
    std::wstring name = c.substr(0, eq), value = c.substr(eq + 1);
    if (prepend && vars.count(name)) value += L";" + vars[name];
    vars[name] = value;
  }
  std::wstring block;
  for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

reply cmdStart(session& s, const std::vector<std::string>& f) {
  if (f.size() < 3)
    return fail("usage: start <exe> <working directory or empty> [arg:TEXT | env changes...]");
  if (running(s)) return fail("the program is still running from an earlier start");
  std::wstring exe = widen(f[1]);
  std::wstring cwd = widen(f[2]);
  std::vector<std::string> changes;
  std::wstring cmdline = L"\"" + exe + L"\"";
  for (auto it = f.begin() + 3; it != f.end(); ++it) {
    if (it->rfind("arg:", 0) == 0)
      cmdline += L" " + widen(it->substr(4));
    else
      changes.push_back(*it);
  }
  std::wstring env = environmentBlock(changes);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (s.process.hProcess) CloseHandle(s.process.hProcess);
  if (s.process.hThread) CloseHandle(s.process.hThread);
  s = session{{}, 0, nullptr, nullptr, s.clipboardOwner};
  s.startedAt = nowMs();
  if (!CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, env.data(), cwd.empty() ? nullptr : cwd.c_str(),
                      &si, &s.process))
    return fail("CreateProcessW failed for " + f[1] + " with error " +
                std::to_string(GetLastError()));
  return {true, {std::to_string(s.process.dwProcessId)}, {}};
}

reply cmdWindow(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  deadline d(timeout);
  while (!(s.window = topWindowOf(s.process.dwProcessId, mainClass, true))) {
    if (!running(s)) return fail("the program ended before its main window showed");
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) +
                  " ms waiting for the visible main window");
    Sleep(pollMs);
  }
  RECT r = {};
  GetWindowRect(s.window, &r);
  POINT client = {0, 0};
  ClientToScreen(s.window, &client);
  auto out = rectFields(r);
  out.insert(out.begin(), hex(s.window));
  out.push_back(std::to_string(client.x));
  out.push_back(std::to_string(client.y));
  auto title = textOf(s.window);
  out.push_back(title ? *title : "");
  RECT area = {};
  GetClientRect(s.window, &area);
  out.push_back(std::to_string(area.right));
  out.push_back(std::to_string(area.bottom));
  return {true, out, {}};
}

reply cmdControls(session& s) {
  if (!s.window) return fail("no main window yet");
  reply r;
  for (HWND c : childrenOf(s.window)) {
    RECT rc = {};
    GetWindowRect(c, &rc);
    auto text = textOf(c);
    std::vector<std::string> row = {narrow(className(c)), std::to_string(GetDlgCtrlID(c)),
                                    std::to_string(static_cast<unsigned long>(styleOf(c))),
                                    text ? *text : ""};
    for (auto& v : rectFields(rc)) row.push_back(v);
    r.rows.push_back(row);
  }
  return r;
}

reply cmdText(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: text <selector>");
  HWND c = s.window ? findControl(s.window, f[1]) : nullptr;
  if (!c) return fail("no control " + f[1]);
  auto text = textOf(c);
  if (!text) return fail("reading the text of " + f[1] + " timed out");
  return {true, {*text}, {}};
}

// client-rect <selector>: the size of a control's client area (an edit field's
// without its edge and scroll bar).
reply cmdClientRect(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: client-rect <selector>");
  HWND c = s.window ? findControl(s.window, f[1]) : nullptr;
  if (!c) return fail("no control " + f[1]);
  RECT r = {};
  GetClientRect(c, &r);
  return {true, {std::to_string(r.right), std::to_string(r.bottom)}, {}};
}

// focus: the control of the program that has the keyboard focus, named as the
// selectors name it ("key", "summary", "button:<label>"), or "window" for the
// bare main window, "none" for nothing of the program's.
reply cmdFocus(session& s) {
  if (!s.window) return fail("no main window yet");
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(s.window, nullptr), &info))
    return fail("GetGUIThreadInfo failed with error " + std::to_string(GetLastError()));
  HWND focus = info.hwndFocus;
  if (focus == nullptr) return {true, {"none"}, {}};
  if (focus == s.window) return {true, {"window"}, {}};
  for (const char* name : {"key", "summary"}) {
    if (findControl(s.window, name) == focus) return {true, {name}, {}};
  }
  if (lstrcmpiW(className(focus).c_str(), L"Button") == 0) {
    auto text = textOf(focus);
    return {true, {"button:" + (text ? *text : std::string())}, {}};
  }
  return {true, {"other:" + narrow(className(focus))}, {}};
}

// dpi <value>: the display scale that programs started from now on see, as
// Wine reads it (HKCU\Control Panel\Desktop, LogPixels).
reply cmdDpi(const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: dpi <value>");
  const DWORD dpi = static_cast<DWORD>(std::stoul(f[1]));
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels",
                                         REG_DWORD, &dpi, sizeof dpi);
  if (status != ERROR_SUCCESS)
    return fail("RegSetKeyValueW failed with error " + std::to_string(status));
  return {};
}

reply cmdRect(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: rect <selector>");
  HWND c = s.window ? findControl(s.window, f[1]) : nullptr;
  if (!c) return fail("no control " + f[1]);
  RECT r = {};
  GetWindowRect(c, &r);
  return {true, rectFields(r), {}};
}

// measure <height> <weight> <width> <text>: where a static control of `width`
// (SS_LEFT: left-aligned, broken at words) draws `text` in the program's face
// at this height and weight, as DrawTextW's DT_CALCRECT reports it: the width
// and height it takes. The font is made here with the program's own values:
// the program's font handles cannot be used from another process.
reply cmdMeasure(const std::vector<std::string>& f) {
  if (f.size() < 5) return fail("usage: measure <height> <weight> <width> <text>");
  HFONT font = CreateFontW(std::stoi(f[1]), 0, 0, 0, std::stoi(f[2]), 0, 0, 0, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"Microsoft YaHei UI");
  if (!font) return fail("CreateFontW failed");
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring text = widen(f[4]);
  RECT r = {0, 0, std::stoi(f[3]), 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS);
  SIZE line = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &line);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return {true,
          {std::to_string(r.right - r.left), std::to_string(r.bottom - r.top),
           std::to_string(line.cx), narrow(face)},
          {}};
}

// wait-text <selector> eq|ne <value> <timeout ms>
reply cmdWaitText(session& s, const std::vector<std::string>& f) {
  if (f.size() < 5) return fail("usage: wait-text <selector> eq|ne <value> <timeout ms>");
  bool wantEqual = f[2] == "eq";
  DWORD timeout = static_cast<DWORD>(std::stoul(f[4]));
  deadline d(timeout);
  std::string last = "(unreadable)";
  for (;;) {
    HWND c = s.window ? findControl(s.window, f[1]) : nullptr;
    if (c) {
      if (auto text = textOf(c, d.left())) {
        last = *text;
        if ((last == f[3]) == wantEqual) return {true, {last}, {}};
      }
    }
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) + " ms waiting for " + f[1] +
                  (wantEqual ? " to read \"" : " to differ from \"") + f[3] + "\"; it reads \"" +
                  last + "\"");
    Sleep(pollMs);
  }
}

// Milliseconds from CreateProcessW until the status field first holds text.
reply cmdStartupMs(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  deadline d(timeout);
  for (;;) {
    HWND w = topWindowOf(s.process.dwProcessId, mainClass, false);
    HWND c = w ? findControl(w, "summary") : nullptr;
    if (c) {
      auto text = textOf(c, d.left());
      if (text && !text->empty()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", nowMs() - s.startedAt);
        return {true, {buf, *text}, {}};
      }
    }
    if (!running(s)) return fail("the program ended before its status line showed");
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) +
                  " ms waiting for the first status line");
    Sleep(pollMs);
  }
}

// box <timeout ms>: waits for a message box and describes it: caption, text,
// whether the main window owns it, then one "id:label" field per visible button.
reply cmdBox(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  deadline d(timeout);
  while (!(s.box = openBox(s))) {
    if (!running(s)) return fail("the program ended while a message box was awaited");
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) + " ms waiting for a message box");
    Sleep(pollMs);
  }
  // Read until the box is complete: a loaded machine can show us the dialog
  // while it still fills in its text and buttons. Every box of the program has
  // a text and at least one button.
  for (;;) {
    HWND textCtl = GetDlgItem(s.box, boxTextId);
    auto caption = textOf(s.box, d.left());
    auto text = textCtl ? textOf(textCtl, d.left()) : std::nullopt;
    HWND owner = GetWindow(s.box, GW_OWNER);
    std::vector<std::string> out = {caption ? *caption : "", text ? *text : "",
                                    owner && owner == s.window ? "owned" : "unowned"};
    for (HWND c : childrenOf(s.box)) {
      if (lstrcmpiW(className(c).c_str(), L"Button") != 0 || !IsWindowVisible(c)) continue;
      auto label = textOf(c, d.left());
      out.push_back(std::to_string(GetDlgCtrlID(c)) + ":" + (label ? *label : ""));
    }
    bool complete = text && !text->empty() && out.size() > 3;
    if (complete || d.passed()) return {true, out, {}};
    Sleep(pollMs);
  }
}

// answer <button id> <timeout ms>: presses a button of the open box and waits
// until the box is gone.
reply cmdAnswer(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: answer <button id> [timeout ms]");
  if (!s.box || !IsWindow(s.box)) return fail("no message box is open");
  int id = std::stoi(f[1]);
  DWORD timeout = f.size() > 2 ? static_cast<DWORD>(std::stoul(f[2])) : 30000;
  HWND button = GetDlgItem(s.box, id);
  if (!button || !IsWindowVisible(button)) return fail("the box has no visible button " + f[1]);
  PostMessageW(s.box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  deadline d(timeout);
  while (IsWindow(s.box)) {
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) +
                  " ms waiting for the box to close after button " + f[1]);
    Sleep(pollMs);
  }
  s.box = nullptr;
  return {};
}

// gone <timeout ms>: waits until no message box is open (after a real click on
// one of its buttons).
reply cmdGone(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  deadline d(timeout);
  while (openBox(s)) {
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) +
                  " ms waiting for the message box to close");
    Sleep(pollMs);
  }
  s.box = nullptr;
  return {};
}

// idle <timeout ms>: after a box was answered, proves that the command opened
// no other one. A message sent to the window is handled only when its thread
// next takes messages: in the main loop once the command has returned, in the
// modal loop of a new box, which then already exists, or while the command
// waits for a program (the status line's refresh after a box), before which
// it opened none. A test that clicks next waits for that refresh's line: a
// command that arrives during the wait is dropped.
reply cmdIdle(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  if (!s.window) return fail("no main window yet");
  deadline d(timeout);
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(s.window, WM_NULL, 0, 0, SMTO_NORMAL, d.left(), &result))
    return fail("timeout after " + std::to_string(timeout) +
                " ms waiting for the window to take messages again");
  if (HWND box = openBox(s)) {
    auto text = textOf(box);
    s.box = box;
    return fail("a message box opened: " + (text ? *text : std::string("(unreadable)")));
  }
  if (!IsWindowEnabled(s.window)) return fail("the main window is still disabled");
  return {};
}

// probe <timeout ms>: whether the window's thread takes a message sent to it
// within the time, whatever it is doing (a command that waits included). A
// thread that takes no messages is what the system calls hung.
reply cmdProbe(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  if (!s.window) return fail("no main window yet");
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(s.window, WM_NULL, 0, 0, SMTO_NORMAL, timeout, &result))
    return fail("the window took no message for " + std::to_string(timeout) + " ms");
  return {};
}

// focus <selector> <timeout ms>: waits until that control of the main window
// has the keyboard focus, as a click on a button gives it once the window has
// taken the click.
reply cmdFocus(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: focus <selector> [timeout ms]");
  DWORD timeout = f.size() > 2 ? static_cast<DWORD>(std::stoul(f[2])) : 30000;
  HWND c = s.window ? findControl(s.window, f[1]) : nullptr;
  if (!c) return fail("no control " + f[1]);
  const DWORD thread = GetWindowThreadProcessId(s.window, nullptr);
  deadline d(timeout);
  for (;;) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(thread, &info) && info.hwndFocus == c) return {};
    if (d.passed())
      return fail("timeout after " + std::to_string(timeout) + " ms waiting for " + f[1] +
                  " to have the focus");
    Sleep(pollMs);
  }
}

reply cmdPost(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: post <command id>");
  if (!s.window) return fail("no main window yet");
  PostMessageW(s.window, WM_COMMAND, static_cast<WPARAM>(std::stoul(f[1])), 0);
  return {};
}

reply cmdClose(session& s) {
  if (!s.window) return fail("no main window yet");
  PostMessageW(s.window, WM_CLOSE, 0, 0);
  return {};
}

reply cmdWaitExit(session& s, const std::vector<std::string>& f) {
  DWORD timeout = f.size() > 1 ? static_cast<DWORD>(std::stoul(f[1])) : 30000;
  if (!s.process.hProcess) return fail("nothing was started");
  if (WaitForSingleObject(s.process.hProcess, timeout) != WAIT_OBJECT_0)
    return fail("timeout after " + std::to_string(timeout) + " ms waiting for the program to end");
  DWORD code = 0;
  GetExitCodeProcess(s.process.hProcess, &code);
  return {true, {std::to_string(code)}, {}};
}

reply cmdKill(session& s) {
  if (running(s)) {
    TerminateProcess(s.process.hProcess, 1);
    WaitForSingleObject(s.process.hProcess, 5000);
  }
  return {};
}

// The clipboard needs an owner window: with a null owner SetClipboardData fails.
reply cmdClip(session& s, const std::vector<std::string>& f) {
  if (f.size() < 2) return fail("usage: clip <text>");
  if (!s.clipboardOwner)
    s.clipboardOwner =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::wstring w = widen(f[1]);
  size_t bytes = (w.size() + 1) * sizeof(wchar_t);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!mem) return fail("GlobalAlloc failed");
  std::copy_n(w.c_str(), w.size() + 1, static_cast<wchar_t*>(GlobalLock(mem)));
  GlobalUnlock(mem);
  if (!OpenClipboard(s.clipboardOwner)) {
    GlobalFree(mem);
    return fail("OpenClipboard failed with error " + std::to_string(GetLastError()));
  }
  EmptyClipboard();
  bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  CloseClipboard();
  if (!ok) {
    GlobalFree(mem);
    return fail("SetClipboardData failed");
  }
  return {};
}

// resources: the program's icon as the system loads it from the exe at the
// system's big and small icon sizes (the width and height of each loaded image,
// 0 when it cannot be loaded), those sizes, and the file of the comctl32 loaded
// in the program's process (version 6 comes from the side-by-side store, not
// beside user32). The icon is loaded here, from the program's file: an icon
// handle of another process cannot be read under Wine.
std::pair<int, int> iconSize(HICON icon) {
  ICONINFO info = {};
  if (!icon || !GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  const std::pair<int, int> size = {bitmap.bmWidth,
                                    info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return size;
}

reply cmdResources(session& s) {
  if (!s.process.hProcess) return fail("no program started");
  wchar_t exe[MAX_PATH] = {};
  if (!K32GetModuleFileNameExW(s.process.hProcess, nullptr, exe, MAX_PATH))
    return fail("GetModuleFileNameExW failed with error " + std::to_string(GetLastError()));
  HMODULE file = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!file) return fail("the program's file cannot be opened for its resources");
  const int big = GetSystemMetrics(SM_CXICON);
  const int small = GetSystemMetrics(SM_CXSMICON);
  std::vector<std::string> out;
  for (int side : {big, small}) {
    HICON icon =
        static_cast<HICON>(LoadImageW(file, MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0));
    const auto size = iconSize(icon);
    out.push_back(std::to_string(size.first));
    out.push_back(std::to_string(size.second));
    if (icon) DestroyIcon(icon);
  }
  FreeLibrary(file);
  out.push_back(std::to_string(big));
  out.push_back(std::to_string(small));
  std::string comctl32;
  HMODULE modules[512];
  DWORD needed = 0;
  if (!K32EnumProcessModules(s.process.hProcess, modules, sizeof modules, &needed))
    return fail("EnumProcessModules failed with error " + std::to_string(GetLastError()));
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 512; ++i) {
    wchar_t path[MAX_PATH] = {};
    if (!K32GetModuleFileNameExW(s.process.hProcess, modules[i], path, MAX_PATH)) continue;
    const std::wstring name = path;
    const std::wstring base = name.substr(name.find_last_of(L"\\/") + 1);
    if (lstrcmpiW(base.c_str(), L"comctl32.dll") == 0) comctl32 = narrow(name);
  }
  out.push_back(comctl32);
  return {true, out, {}};
}

// Pumps our own queue so the clipboard owner window answers Wine's requests.
void pumpOwnMessages() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

reply dispatch(session& s, const std::vector<std::string>& f) {
  const std::string& c = f[0];
  try {
    if (c == "start") return cmdStart(s, f);
    if (c == "window") return cmdWindow(s, f);
    if (c == "controls") return cmdControls(s);
    if (c == "text") return cmdText(s, f);
    if (c == "rect") return cmdRect(s, f);
    if (c == "client-rect") return cmdClientRect(s, f);
    if (c == "focus") return cmdFocus(s);
    if (c == "dpi") return cmdDpi(f);
    if (c == "measure") return cmdMeasure(f);
    if (c == "wait-text") return cmdWaitText(s, f);
    if (c == "startup-ms") return cmdStartupMs(s, f);
    if (c == "box") return cmdBox(s, f);
    if (c == "answer") return cmdAnswer(s, f);
    if (c == "gone") return cmdGone(s, f);
    if (c == "idle") return cmdIdle(s, f);
    if (c == "probe") return cmdProbe(s, f);
    if (c == "focus") return cmdFocus(s, f);
    if (c == "post") return cmdPost(s, f);
    if (c == "close") return cmdClose(s);
    if (c == "wait-exit") return cmdWaitExit(s, f);
    if (c == "kill") return cmdKill(s);
    if (c == "clip") return cmdClip(s, f);
    if (c == "resources") return cmdResources(s);
    if (c == "ping") return {};
  } catch (const std::exception& e) {
    return fail("bad request " + c + ": " + e.what());
  }
  return fail("unknown request " + c);
}

int serve() {
  session s;
  std::string line;
  while (readLine(line)) {
    pumpOwnMessages();
    auto fields = splitRequest(line);
    if (fields[0] == "quit") break;
    send(dispatch(s, fields));
    pumpOwnMessages();
  }
  cmdKill(s);
  return 0;
}

LRESULT CALLBACK baselineProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    HWND field =
        CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 36,
                        452, 635, 42, hwnd, nullptr, nullptr, nullptr);
    SetWindowTextW(field, L"baseline");
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

int baselineWindow() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = baselineProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = mainClass;
  RegisterClassExW(&wc);
  HWND hwnd =
      CreateWindowExW(0, mainClass, L"Keywright", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                      CW_USEDEFAULT, 720, 520, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return 1;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}

}  // namespace

// Per-monitor aware, so that the rectangles read from the program's windows
// are its pixels, not sizes the system scaled for an unaware reader.
void becomeDpiAware() {
  using setAwareness = BOOL(WINAPI*)(HANDLE);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  auto set = reinterpret_cast<setAwareness>(
      reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (set == nullptr || !set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))
    SetProcessDPIAware();
}

int wmain(int argc, wchar_t** argv) {
  std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"serve") {
    becomeDpiAware();
    return serve();
  }
  if (mode == L"baseline-window") return baselineWindow();
  writeOut("usage: keywright_wine_driver serve | baseline-window\n");
  return 2;
}
