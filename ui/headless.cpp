// The headless window system: the procedures the window code calls, written as
// plain functions taking machine words, found by library and procedure name.
#include "ui/headless.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "ui/procs.h"
#include "ui/text16.h"

namespace keywright::headless {

namespace {

using word = std::uintptr_t;

constexpr handle firstWindow = 0x10000;
constexpr handle windowStep = 0x10;
constexpr handle firstFont = 0x90000;
constexpr word firstAtom = 0xC000;
constexpr word shellOpened = 42;  // ShellExecuteW: above 32 means success

world current;
bool dialogTakesLast = false;  // the forDialog flag of the message GetMessageW gave last

void enter(std::string_view name) {
  current.calls.emplace_back(name);
  if (current.onCall) current.onCall(name);
}

// An int result: only the low 32 bits of the register carry it.
word intResult(std::int32_t value) {
  return static_cast<std::uint32_t>(value);
}

std::int32_t asInt(word value) {
  return static_cast<std::int32_t>(value);
}

const char16_t* textPointer(word value) {
  return reinterpret_cast<const char16_t*>(value);
}

bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

const classRecord* findClass(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const classRecord& record : current.classes) {
    if (record.className && sameName(*record.className, *name)) return &record;
  }
  return nullptr;
}

bool isControlClass(const std::optional<std::string>& name) {
  return name &&
         (sameName(*name, "STATIC") || sameName(*name, "BUTTON") || sameName(*name, "EDIT"));
}

std::intptr_t deliver(windowRecord& window, std::uint32_t message, word wParam,
                      std::intptr_t lParam) {
  current.delivered.push_back({window.hwnd, message, wParam, lParam});
  if (window.wndProc == nullptr) return 0;
  return window.wndProc(window.hwnd, message, wParam, lParam);
}

// --- user32 ---

word getModuleHandle(word name) {
  enter("GetModuleHandleW");
  const handle module = name == 0 ? moduleHandle : 0;
  current.modules.push_back(module);
  return module;
}

word registerClassEx(word record) {
  enter("RegisterClassExW");
  const auto* fields = reinterpret_cast<const wndClassEx*>(record);
  if (fields == nullptr || fields->size != sizeof(wndClassEx) || fields->className == nullptr)
    return 0;
  current.classes.push_back({*fields, textAt(fields->className)});
  return firstAtom + current.classes.size();
}

word createWindowEx(word exStyle, word className, word text, word style, word x, word y, word w,
                    word h, word parent, word menu, word instance, word param) {
  enter("CreateWindowExW");
  windowRecord record;
  record.exStyle = exStyle;
  record.className = textAt(textPointer(className));
  record.text = text == 0 ? std::u16string() : std::u16string(textPointer(text));
  record.nullText = text == 0;
  record.style = style;
  record.x = asInt(x);
  record.y = asInt(y);
  record.w = asInt(w);
  record.h = asInt(h);
  record.parent = parent;
  record.id = menu;
  record.instance = instance;
  record.param = param;
  const classRecord* windowClass = findClass(record.className);
  const bool known = windowClass != nullptr || isControlClass(record.className);
  const bool refused = current.failCreation && current.failCreation(record);
  if (!known || refused || (parent != 0 && find(parent) == nullptr)) {
    current.windows.push_back(record);
    return 0;
  }
  record.hwnd = firstWindow + windowStep * current.windows.size();
  record.wndProc = windowClass != nullptr ? windowClass->fields.wndProc : nullptr;
  windowRecord& window = current.windows.emplace_back(std::move(record));
  if (deliver(window, wmCreate, 0, 0) == -1) {
    window.destroyed = true;
    return 0;
  }
  return window.hwnd;
}

word showWindow(word hwnd, word command) {
  enter("ShowWindow");
  current.shows.emplace_back(hwnd, static_cast<std::intptr_t>(command));
  return 0;
}

word updateWindow(word hwnd) {
  enter("UpdateWindow");
  current.updates.push_back(hwnd);
  return intResult(find(hwnd) != nullptr ? 1 : 0);
}

word getMessage(word message, word hwnd, word min, word max) {
  enter("GetMessageW");
  current.getMessageFilters.insert(current.getMessageFilters.end(), {hwnd, min, max});
  dialogTakesLast = false;
  if (current.queue.empty()) {
    *reinterpret_cast<msg*>(message) = msg{0, wmQuit, 0, 0, 0, {}};
    return intResult(0);
  }
  const queuedMessage next = current.queue.front();
  current.queue.pop_front();
  *reinterpret_cast<msg*>(message) = next.message;
  dialogTakesLast = next.forDialog;
  return intResult(next.result);
}

// Handled by dialog navigation when the script says so.
word isDialogMessage(word hwnd, word message) {
  enter("IsDialogMessageW");
  const bool handled = message != 0 && dialogTakesLast && find(hwnd) != nullptr;
  return intResult(handled ? 1 : 0);
}

word translateMessage(word message) {
  enter("TranslateMessage");
  const auto& taken = *reinterpret_cast<const msg*>(message);
  current.translated.push_back({taken.hwnd, taken.message, taken.wParam, taken.lParam});
  return intResult(0);
}

word dispatchMessage(word message) {
  enter("DispatchMessageW");
  const auto& taken = *reinterpret_cast<const msg*>(message);
  windowRecord* window = find(taken.hwnd);
  if (window == nullptr) return 0;
  return static_cast<word>(deliver(*window, taken.message, taken.wParam, taken.lParam));
}

word defWindowProc(word hwnd, word message, word wParam, word lParam) {
  enter("DefWindowProcW");
  const auto number = static_cast<std::uint32_t>(message);
  current.defaulted.push_back({hwnd, number, wParam, static_cast<std::intptr_t>(lParam)});
  windowRecord* window = find(hwnd);
  if (number == wmClose && window != nullptr) {
    deliver(*window, wmDestroy, 0, 0);
    window->destroyed = true;
    return 0;
  }
  return static_cast<word>(current.defWindowProcResult);
}

word postQuitMessage(word code) {
  enter("PostQuitMessage");
  current.quitCodes.push_back(asInt(code));
  queuedMessage quit;
  quit.result = 0;
  quit.message.message = wmQuit;
  quit.message.wParam = code;
  current.queue.push_back(quit);
  return 0;
}

word messageBox(word owner, word text, word caption, word style) {
  enter("MessageBoxW");
  current.messageBoxes.push_back(
      {owner, textAt(textPointer(text)), textAt(textPointer(caption)), style});
  if (current.answers.empty()) return intResult(idOk);
  const std::int32_t answer = current.answers.front();
  current.answers.pop_front();
  return intResult(answer);
}

word setWindowText(word hwnd, word text) {
  enter("SetWindowTextW");
  current.textWrites.emplace_back(hwnd, textAt(textPointer(text)));
  windowRecord* window = find(hwnd);
  if (window == nullptr) return intResult(0);
  window->text = text == 0 ? std::u16string() : std::u16string(textPointer(text));
  return intResult(1);
}

word getWindowTextLength(word hwnd) {
  enter("GetWindowTextLengthW");
  const windowRecord* window = find(hwnd);
  return intResult(window == nullptr ? 0 : static_cast<std::int32_t>(window->text.size()));
}

word getWindowText(word hwnd, word buffer, word capacity) {
  enter("GetWindowTextW");
  const windowRecord* window = find(hwnd);
  const std::int32_t room = asInt(capacity);
  if (buffer == 0 || room <= 0) return intResult(0);
  auto* out = reinterpret_cast<char16_t*>(buffer);
  const std::u16string text = window == nullptr ? std::u16string() : window->text;
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(room) - 1);
  std::copy_n(text.begin(), count, out);
  out[count] = 0;
  return intResult(static_cast<std::int32_t>(count));
}

word sendMessage(word hwnd, word message, word wParam, word lParam) {
  enter("SendMessageW");
  const auto number = static_cast<std::uint32_t>(message);
  current.sent.push_back({hwnd, number, wParam, static_cast<std::intptr_t>(lParam)});
  windowRecord* window = find(hwnd);
  if (window != nullptr && number == wmSetFont) window->font = wParam;
  return 0;
}

// --- gdi32 ---

word createFont(word height, word width, word escapement, word orientation, word weight,
                word italic, word underline, word strikeOut, word charset, word outPrecision,
                word clipPrecision, word quality, word pitchAndFamily, word face) {
  enter("CreateFontW");
  fontRecord record{0,
                    asInt(height),
                    asInt(width),
                    asInt(escapement),
                    asInt(orientation),
                    asInt(weight),
                    italic,
                    underline,
                    strikeOut,
                    charset,
                    outPrecision,
                    clipPrecision,
                    quality,
                    pitchAndFamily,
                    textAt(textPointer(face))};
  if (!current.failFont || !current.failFont(record))
    record.font = firstFont + 0x10 * current.fonts.size();
  current.fonts.push_back(record);
  return record.font;
}

// --- shell32 ---

word shellExecute(word owner, word verb, word file, word parameters, word directory, word show) {
  enter("ShellExecuteW");
  current.shellOpens.push_back({owner, textAt(textPointer(verb)), textAt(textPointer(file)),
                                textAt(textPointer(parameters)), textAt(textPointer(directory)),
                                static_cast<std::intptr_t>(asInt(show))});
  return shellOpened;
}

struct export_ {
  std::string_view library;
  std::string_view name;
  anyProc address;
};

template <typename F>
anyProc any(F* function) {
  return reinterpret_cast<anyProc>(function);
}

const export_ exports[] = {
    {"kernel32.dll", "GetModuleHandleW", any(getModuleHandle)},
    {"user32.dll", "RegisterClassExW", any(registerClassEx)},
    {"user32.dll", "CreateWindowExW", any(createWindowEx)},
    {"user32.dll", "ShowWindow", any(showWindow)},
    {"user32.dll", "UpdateWindow", any(updateWindow)},
    {"user32.dll", "GetMessageW", any(getMessage)},
    {"user32.dll", "IsDialogMessageW", any(isDialogMessage)},
    {"user32.dll", "TranslateMessage", any(translateMessage)},
    {"user32.dll", "DispatchMessageW", any(dispatchMessage)},
    {"user32.dll", "DefWindowProcW", any(defWindowProc)},
    {"user32.dll", "PostQuitMessage", any(postQuitMessage)},
    {"user32.dll", "MessageBoxW", any(messageBox)},
    {"user32.dll", "SetWindowTextW", any(setWindowText)},
    {"user32.dll", "GetWindowTextLengthW", any(getWindowTextLength)},
    {"user32.dll", "GetWindowTextW", any(getWindowText)},
    {"user32.dll", "SendMessageW", any(sendMessage)},
    {"gdi32.dll", "CreateFontW", any(createFont)},
    {"shell32.dll", "ShellExecuteW", any(shellExecute)},
};

const std::string_view libraryNames[] = {"user32.dll", "kernel32.dll", "gdi32.dll", "shell32.dll"};

}  // namespace

std::string windowRecord::textUtf8() const {
  return fromUtf16(text.data(), text.size());
}

world& state() {
  return current;
}

void reset() {
  current = world{};
  dialogTakesLast = false;
  resetProcedureTable();
}

windowRecord* find(handle hwnd) {
  if (hwnd < firstWindow || (hwnd - firstWindow) % windowStep != 0) return nullptr;
  const std::size_t index = (hwnd - firstWindow) / windowStep;
  if (index >= current.windows.size()) return nullptr;
  windowRecord& window = current.windows[index];
  return window.hwnd == hwnd && !window.destroyed ? &window : nullptr;
}

std::vector<const windowRecord*> childrenOf(handle parent) {
  std::vector<const windowRecord*> children;
  for (const windowRecord& window : current.windows) {
    if (window.hwnd != 0 && window.parent == parent) children.push_back(&window);
  }
  return children;
}

std::optional<std::string> textAt(const char16_t* units) {
  if (units == nullptr) return std::nullopt;
  const std::u16string_view view(units);
  return fromUtf16(view.data(), view.size());
}

}  // namespace keywright::headless

namespace keywright {

std::uintptr_t loadSystemLibrary(const char* fileName) {
  using namespace headless;
  current.loads.emplace_back(fileName);
  if (current.missingLibraries.contains(fileName)) return 0;
  const auto* found = std::find(std::begin(libraryNames), std::end(libraryNames), fileName);
  if (found == std::end(libraryNames)) return 0;
  return static_cast<std::uintptr_t>(found - std::begin(libraryNames)) + 1;
}

anyProc findProcedure(std::uintptr_t module, const char* name) {
  using namespace headless;
  current.lookups.emplace_back(name);
  if (module == 0 || module > std::size(libraryNames) || current.missingProcedures.contains(name)) {
    return nullptr;
  }
  const std::string_view library = libraryNames[module - 1];
  for (const export_& entry : exports) {
    if (entry.library == library && entry.name == name) return entry.address;
  }
  return nullptr;
}

}  // namespace keywright
