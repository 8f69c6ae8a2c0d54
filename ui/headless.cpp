// The headless window system: one stand-in per procedure of the list, with that
// procedure's prototype, found by library and procedure name.
#include "ui/headless.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "ui/procs.h"
#include "ui/text16.h"

namespace keywright::headless {

namespace {

// The nth window record, counted from 0, gets the handle 0x10000 + 0x10 * n, so find can turn a
// handle back into its place: 0x10020 is place 2. Changing either number here keeps that working,
// since creation and lookup both use them.
constexpr handle firstWindow = 0x10000;
constexpr handle windowStep = 0x10;
constexpr handle firstFont = 0x90000;
constexpr std::size_t firstAtom = 0xC000;
constexpr handle shellOpened = 42;  // ShellExecuteW: above 32 means success
constexpr handle firstImage = 0xA0000;
constexpr std::uintptr_t programIconId = 1;  // the one icon the program's module holds
constexpr std::uint32_t iconType = 1;        // IMAGE_ICON

// Made at start-up, before any test runs.
world current;                 // NOLINT(cert-err58-cpp)
// PeekMessageW sets it too. Both clear it before they look for a message, so an answer without a
// scripted message cannot inherit the flag of an earlier one.
bool dialogTakesLast = false;  // the forDialog flag of the message GetMessageW gave last

void enter(std::string_view name) {
  current.calls.emplace_back(name);
  if (current.onCall) current.onCall(name);
}

// Ignores case, as Windows does for class names. With both ends passed, std::equal is false for
// names of different length, and the casts keep tolower away from negative values, which it does
// not accept.
bool sameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The first class registered under a name wins; a null name matches none.
const classRecord* findClass(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  for (const classRecord& record : current.classes) {
    if (record.className && sameName(*record.className, *name)) return &record;
  }
  return nullptr;
}

// These classes count as known without being registered. A window made from one has no procedure
// unless a class of that name was registered.
bool isControlClass(const std::optional<std::string>& name) {
  return name &&
         (sameName(*name, "STATIC") || sameName(*name, "BUTTON") || sameName(*name, "EDIT"));
}

// The message is recorded before the procedure runs, so messages delivered from inside it are
// listed after it. A window without a procedure answers 0, which lets the creation of a plain
// control succeed, as only -1 refuses wmCreate.
std::intptr_t deliver(windowRecord& window, std::uint32_t message, std::uintptr_t wParam,
                      std::intptr_t lParam) {
  current.delivered.push_back({window.hwnd, message, wParam, lParam});
  if (window.wndProc == nullptr) return 0;
  return window.wndProc(window.hwnd, message, wParam, lParam);
}

// The stand-ins, one for each procedure of the list and named after it. Each must
// have the prototype of its row exactly, or the export table below does not compile.
namespace win32 {

// --- kernel32 ---

handle GetModuleHandleW(const char16_t* moduleName) {
  // Only a null name, which asks for the program's own module, is answered; a named module gets 0.
  // Both answers are recorded.
  enter("GetModuleHandleW");
  const handle module = moduleName == nullptr ? moduleHandle : 0;
  current.modules.push_back(module);
  return module;
}

// --- user32 ---

std::uint16_t RegisterClassExW(const wndClassEx* fields) {
  enter("RegisterClassExW");
  if (fields == nullptr || fields->size != sizeof(wndClassEx) || fields->className == nullptr)
    return 0;
  // The name is copied out as text now, because the copied struct holds only a pointer to the
  // caller's characters. findClass compares this text.
  current.classes.push_back({*fields, textAt(fields->className)});
  // The size is taken after the append, so the first class gets atom 0xC001.
  return static_cast<std::uint16_t>(firstAtom + current.classes.size());
}

handle CreateWindowExW(std::uint32_t exStyle, const char16_t* className, const char16_t* text,
                       std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t w,
                       std::int32_t h, handle parent, handle menu, handle instance, void* param) {
  enter("CreateWindowExW");
  windowRecord record;
  record.exStyle = exStyle;
  record.className = textAt(className);
  record.text = text == nullptr ? std::u16string() : std::u16string(text);
  // A null text and an empty one both leave the text empty; this flag keeps them apart.
  record.nullText = text == nullptr;
  record.style = style;
  record.x = x;
  record.y = y;
  record.w = w;
  record.h = h;
  record.parent = parent;
  // For a child window the menu argument carries the control's id, by the rule of CreateWindowExW.
  record.id = menu;
  record.instance = instance;
  record.param = reinterpret_cast<std::uintptr_t>(param);
  const classRecord* windowClass = findClass(record.className);
  const bool known = windowClass != nullptr || isControlClass(record.className);
  // The hook sees the record with all the arguments filled in, but before a handle is given.
  const bool refused = current.failCreation && current.failCreation(record);
  // A refused window is still recorded, without a handle, and takes up a place. If the second of
  // three creations fails, the third still gets 0x10020, so handles and places stay in step. A
  // parent that is given must be a live window.
  if (!known || refused || (parent != 0 && find(parent) == nullptr)) {
    current.windows.push_back(record);
    return 0;
  }
  record.hwnd = firstWindow + windowStep * current.windows.size();
  record.wndProc = windowClass != nullptr ? windowClass->fields.wndProc : nullptr;
  // The record is stored before wmCreate is delivered, so the procedure can find its own window
  // and make children in it. The reference is used again afterwards, so current.windows must keep
  // its elements in place while it grows.
  windowRecord& window = current.windows.emplace_back(std::move(record));
  // The lParam is 0 here, so a procedure must not read creation data through it. An answer of -1
  // refuses the window: its record stays, marked destroyed, and the caller gets 0.
  if (deliver(window, wmCreate, 0, 0) == -1) {
    window.destroyed = true;
    return 0;
  }
  return window.hwnd;
}

std::int32_t ShowWindow(handle hwnd, std::int32_t command) {
  enter("ShowWindow");
  current.shows.emplace_back(hwnd, command);
  return 0;
}

// Moves and sizes as asked, unless the flags keep the place or the size.
std::int32_t SetWindowPos(handle hwnd, handle insertAfter, std::int32_t x, std::int32_t y,
                          std::int32_t w, std::int32_t h, std::uint32_t flags) {
  enter("SetWindowPos");
  // Recorded before the window is looked up, so a call on an unknown or destroyed handle shows as
  // well.
  current.placements.push_back({hwnd, insertAfter, x, y, w, h, flags});
  windowRecord* window = find(hwnd);
  if (window == nullptr) return 0;
  if ((flags & swpNoMove) == 0) {
    window->x = x;
    window->y = y;
  }
  if ((flags & swpNoSize) == 0) {
    window->w = w;
    window->h = h;
  }
  return 1;
}

// Grows a client area to the whole window's: the sides and bottom by frameSide, the top by
// frameTop. Lengths are for 96 dpi and scale with the fraction dropped: 5 at 120 dpi is 600 / 96,
// so 6. The product is taken in 64 bits so that it cannot overflow.
void addFrame(rect* area, std::uint32_t dpi) {
  const auto scaled = [dpi](std::int32_t length) {
    return static_cast<std::int32_t>(length * static_cast<std::int64_t>(dpi) / 96);
  };
  area->left -= scaled(frameSide);
  area->right += scaled(frameSide);
  area->top -= scaled(frameTop);
  area->bottom += scaled(frameSide);
}

std::int32_t AdjustWindowRectEx(rect* area, std::uint32_t style, std::int32_t menu,
                                std::uint32_t exStyle) {
  enter("AdjustWindowRectEx");
  if (area == nullptr) return 0;
  // The area is copied before it grows, and the dpi is recorded as 0 to tell this call from the
  // one that names a dpi. The frame itself is that of 96 dpi.
  current.adjusts.push_back({*area, style, menu, exStyle, 0});
  addFrame(area, 96);
  return 1;
}

std::int32_t AdjustWindowRectExForDpi(rect* area, std::uint32_t style, std::int32_t menu,
                                      std::uint32_t exStyle, std::uint32_t dpi) {
  enter("AdjustWindowRectExForDpi");
  if (area == nullptr) return 0;
  current.adjusts.push_back({*area, style, menu, exStyle, dpi});
  addFrame(area, dpi);
  return 1;
}

std::uint32_t GetDpiForWindow(handle hwnd) {
  enter("GetDpiForWindow");
  return find(hwnd) != nullptr ? current.windowDpi : 0;
}

std::uint32_t GetDpiForSystem() {
  enter("GetDpiForSystem");
  return current.systemDpi;
}

std::int32_t UpdateWindow(handle hwnd) {
  enter("UpdateWindow");
  current.updates.push_back(hwnd);
  return find(hwnd) != nullptr ? 1 : 0;
}

std::int32_t GetMessageW(msg* message, handle hwnd, std::uint32_t min, std::uint32_t max) {
  enter("GetMessageW");
  // Three values are appended per call, so those of call n, counted from 0, start at 3 * n. The
  // filters are only recorded and hold no message back.
  current.getMessageFilters.insert(current.getMessageFilters.end(), {hwnd, min, max});
  dialogTakesLast = false;
  // The real procedure would wait here. A quit message and 0 end the caller's loop instead, so a
  // script that runs out cannot hang it.
  if (current.queue.empty()) {
    *message = msg{0, wmQuit, 0, 0, 0, {}};
    return 0;
  }
  const queuedMessage next = current.queue.front();
  current.queue.pop_front();
  *message = next.message;
  dialogTakesLast = next.forDialog;
  // The result comes from the script, not from the message, so a script can also play the failure
  // answer -1.
  return next.result;
}

// Takes the next message that arrives during a wait, when there is one; an
// empty queue is no quit message here, just nothing to do. Only PM_REMOVE is
// offered: the window takes every message it looks at.
std::int32_t PeekMessageW(msg* message, handle hwnd, std::uint32_t min, std::uint32_t max,
                          std::uint32_t remove) {
  enter("PeekMessageW");
  ++current.peeks;
  dialogTakesLast = false;
  // A call with a filter, or one that would leave the message in place, gets nothing and the
  // script stays untouched; it is still counted in peeks.
  if (current.duringWait.empty() || hwnd != 0 || min != 0 || max != 0 || remove != pmRemove)
    return 0;
  const queuedMessage next = current.duringWait.front();
  current.duringWait.pop_front();
  *message = next.message;
  dialogTakesLast = next.forDialog;
  return 1;
}

// Handled by dialog navigation when the script says so.
std::int32_t IsDialogMessageW(handle dialog, msg* message) {
  enter("IsDialogMessageW");
  const bool handled = message != nullptr && dialogTakesLast && find(dialog) != nullptr;
  return handled ? 1 : 0;
}

// Only records the message: no character message is made from a key, so a script has to queue
// those itself.
std::int32_t TranslateMessage(const msg* message) {
  enter("TranslateMessage");
  current.translated.push_back({message->hwnd, message->message, message->wParam, message->lParam});
  return 0;
}

std::intptr_t DispatchMessageW(const msg* message) {
  enter("DispatchMessageW");
  windowRecord* window = find(message->hwnd);
  // A message for no window, or for one already destroyed, is dropped.
  if (window == nullptr) return 0;
  return deliver(*window, message->message, message->wParam, message->lParam);
}

std::intptr_t DefWindowProcW(handle hwnd, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) {
  enter("DefWindowProcW");
  current.defaulted.push_back({hwnd, message, wParam, lParam});
  windowRecord* window = find(hwnd);
  if (message == wmClose && window != nullptr) {
    // wmDestroy goes out while the window is still live, so its procedure can still find it and
    // use it; marking it destroyed first would make find return null in there. Child windows are
    // not marked along with it.
    deliver(*window, wmDestroy, 0, 0);
    window->destroyed = true;
    return 0;
  }
  return current.defWindowProcResult;
}

void PostQuitMessage(std::int32_t exitCode) {
  enter("PostQuitMessage");
  current.quitCodes.push_back(exitCode);
  // The quit message joins the back of the queue, so messages already there are taken first. Its
  // result 0 ends the loop and wParam carries the exit code. PeekMessageW reads duringWait, so a
  // wait does not see it.
  queuedMessage quit;
  quit.result = 0;
  quit.message.message = wmQuit;
  quit.message.wParam = static_cast<std::uintptr_t>(exitCode);
  current.queue.push_back(quit);
}

std::int32_t MessageBoxW(handle owner, const char16_t* text, const char16_t* caption,
                         std::uint32_t style) {
  enter("MessageBoxW");
  current.messageBoxes.push_back({owner, textAt(text), textAt(caption), style});
  // Answers are used up in order. Without one the box returns idOk, which is not idYes, so an
  // unscripted question put through askYesNo counts as declined.
  if (current.answers.empty()) return idOk;
  const std::int32_t answer = current.answers.front();
  current.answers.pop_front();
  return answer;
}

std::int32_t SetWindowTextW(handle hwnd, const char16_t* text) {
  enter("SetWindowTextW");
  // The list of writes keeps a null text apart from an empty one; the window's own text becomes
  // empty for both.
  current.textWrites.emplace_back(hwnd, textAt(text));
  windowRecord* window = find(hwnd);
  if (window == nullptr) return 0;
  window->text = text == nullptr ? std::u16string() : std::u16string(text);
  return 1;
}

std::int32_t GetWindowTextLengthW(handle hwnd) {
  enter("GetWindowTextLengthW");
  const windowRecord* window = find(hwnd);
  // Counted in UTF-16 units without the closing zero, which is why getText asks for one more.
  return window == nullptr ? 0 : static_cast<std::int32_t>(window->text.size());
}

std::int32_t GetWindowTextW(handle hwnd, char16_t* buffer, std::int32_t capacity) {
  enter("GetWindowTextW");
  const windowRecord* window = find(hwnd);
  if (buffer == nullptr || capacity <= 0) return 0;
  const std::u16string text = window == nullptr ? std::u16string() : window->text;
  // The capacity includes the closing zero: with room for 3, "abcd" is cut to "ab" and 2 is
  // returned. The capacity check above keeps the subtraction from going below zero.
  const std::size_t count = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::copy_n(text.begin(), count, buffer);
  buffer[count] = 0;
  return static_cast<std::int32_t>(count);
}

handle SetFocus(handle hwnd) {
  enter("SetFocus");
  const handle previous = current.focus;
  // A handle that names no live window clears the focus. The previous value is returned as it was
  // stored, even if that window has been destroyed since.
  current.focus = find(hwnd) != nullptr ? hwnd : 0;
  return previous;
}

// Only the system's cursors (instance 0, the id in place of a name).
handle LoadCursorW(handle instance, const char16_t* name) {
  enter("LoadCursorW");
  const auto id = reinterpret_cast<std::uintptr_t>(name);
  // A system cursor's id travels in the name pointer and fits in 16 bits; a larger value would be
  // a pointer to a real name, which is refused.
  return instance == 0 && id > 0 && id <= 0xFFFF ? systemCursorBase + id : 0;
}

handle SetCursor(handle cursor) {
  enter("SetCursor");
  current.cursors.push_back(cursor);
  // Returns the cursor that was set before, so a caller can put it back after a wait.
  return std::exchange(current.cursor, cursor);
}

handle GetFocus() {
  enter("GetFocus");
  // Checked again here, because the focused window may have been destroyed after SetFocus stored
  // it.
  return find(current.focus) != nullptr ? current.focus : 0;
}

std::intptr_t SendMessageW(handle hwnd, std::uint32_t message, std::uintptr_t wParam,
                           std::intptr_t lParam) {
  enter("SendMessageW");
  // Unlike DispatchMessageW, this does not reach the window's procedure. The message is recorded,
  // and only wmSetFont has an effect; a selection made with emSetSel, for one, can be seen only in
  // this list.
  current.sent.push_back({hwnd, message, wParam, lParam});
  windowRecord* window = find(hwnd);
  if (window != nullptr && message == wmSetFont) window->font = wParam;
  return 0;
}

std::int32_t GetSystemMetrics(std::int32_t index) {
  enter("GetSystemMetrics");
  const auto found = current.metrics.find(index);
  return found == current.metrics.end() ? 0 : found->second;
}

// The program's module holds one icon, id 1; any size can be made from it.
handle LoadImageW(handle instance, std::uintptr_t name, std::uint32_t type, std::int32_t width,
                  std::int32_t height, std::uint32_t flags) {
  enter("LoadImageW");
  imageLoad record{instance, name, type, width, height, flags, 0};
  if (instance == moduleHandle && name == programIconId && type == iconType && width >= 0 &&
      height >= 0)
    record.image = firstImage + 0x10 * current.images.size();
  // Failed loads are recorded too and take a place, so after one failure the first image made is
  // 0xA0010.
  current.images.push_back(record);
  return record.image;
}

// --- gdi32 ---

handle CreateFontW(std::int32_t height, std::int32_t width, std::int32_t escapement,
                   std::int32_t orientation, std::int32_t weight, std::uint32_t italic,
                   std::uint32_t underline, std::uint32_t strikeOut, std::uint32_t charset,
                   std::uint32_t outPrecision, std::uint32_t clipPrecision, std::uint32_t quality,
                   std::uint32_t pitchAndFamily, const char16_t* face) {
  enter("CreateFontW");
  fontRecord record;
  record.height = height;
  record.width = width;
  record.escapement = escapement;
  record.orientation = orientation;
  record.weight = weight;
  record.italic = italic;
  record.underline = underline;
  record.strikeOut = strikeOut;
  record.charset = charset;
  record.outPrecision = outPrecision;
  record.clipPrecision = clipPrecision;
  record.quality = quality;
  record.pitchAndFamily = pitchAndFamily;
  record.face = textAt(face);
  // The hook sees the complete request; when it refuses, the record is kept without a new handle.
  if (!current.failFont || !current.failFont(record))
    record.font = firstFont + 0x10 * current.fonts.size();
  current.fonts.push_back(record);
  return record.font;
}

std::int32_t DeleteObject(handle object) {
  enter("DeleteObject");
  current.deleted.push_back(object);
  // Any handle but 0 counts as deleted, even one deleted before, so a double delete shows only in
  // the list.
  return object != 0 ? 1 : 0;
}

// --- shell32 ---

handle ShellExecuteW(handle owner, const char16_t* verb, const char16_t* file,
                     const char16_t* parameters, const char16_t* directory, std::int32_t show) {
  enter("ShellExecuteW");
  // The strings are copied, and one passed as null stays without a value instead of turning into
  // empty text.
  current.shellOpens.push_back(
      {owner, textAt(verb), textAt(file), textAt(parameters), textAt(directory), show});
  return shellOpened;
}

// --- comctl32 ---

std::int32_t InitCommonControlsEx(const initCommonControlsEx* controls) {
  enter("InitCommonControlsEx");
  if (controls == nullptr || controls->size != sizeof(initCommonControlsEx)) return 0;
  current.commonControls.push_back(*controls);
  return 1;
}

}  // namespace win32

struct export_ {
  const library* lib;
  std::string_view name;
  anyProc address;
};

template <typename Prototype>
anyProc exportOf(Prototype* standIn) {
  return reinterpret_cast<anyProc>(standIn);
}

// The exports of the headless libraries: every procedure of the list, each with its
// stand-in, which must have exactly the row's prototype.
// The arguments are a library, a type and a parameter list: they cannot stand in
// parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define KEYWRIGHT_EXPORT(lib, result, name, parameters) \
  {&lib, #name, exportOf<result parameters>(&win32::name)},
// NOLINTEND(bugprone-macro-parentheses)
const export_ exports[] = {  // NOLINT(cert-err58-cpp): made at start-up, as above
    KEYWRIGHT_PROCEDURES(KEYWRIGHT_EXPORT)};
#undef KEYWRIGHT_EXPORT

// A loaded library's module handle is its place in this list, plus one.
#define KEYWRIGHT_LIBRARY_ADDRESS(lib) &(lib),
const library* const libraries[] = {KEYWRIGHT_LIBRARIES(KEYWRIGHT_LIBRARY_ADDRESS)};
#undef KEYWRIGHT_LIBRARY_ADDRESS

}  // namespace

std::string windowRecord::textUtf8() const {
  return fromUtf16(text.data(), text.size());
}

world& state() {
  return current;
}

// The script, its hooks and the records go together, so pointers from find or childrenOf must not
// be used after this.
void reset() {
  current = world{};
  dialogTakesLast = false;
  resetProcedureTable();
}

windowRecord* find(handle hwnd) {
  // Handles below the first window, and those that fall between two steps, such as 0x10008, are no
  // window's.
  if (hwnd < firstWindow || (hwnd - firstWindow) % windowStep != 0) return nullptr;
  const std::size_t index = (hwnd - firstWindow) / windowStep;
  if (index >= current.windows.size()) return nullptr;
  windowRecord& window = current.windows[index];
  // The comparison rejects the place of a refused creation, whose record was given no handle.
  // Destroyed windows keep their place but are no longer found.
  return window.hwnd == hwnd && !window.destroyed ? &window : nullptr;
}

std::vector<const windowRecord*> childrenOf(handle parent) {
  std::vector<const windowRecord*> children;
  for (const windowRecord& window : current.windows) {
    // Children come in order of creation, without refused ones but with destroyed ones, which find
    // would not return. Parent 0 gives the windows made without a parent.
    if (window.hwnd != 0 && window.parent == parent) children.push_back(&window);
  }
  return children;
}

// The text must end in a zero unit. Null gives no value, so records can tell it from an empty
// string.
std::optional<std::string> textAt(const char16_t* units) {
  if (units == nullptr) return std::nullopt;
  const std::u16string_view view(units);
  return fromUtf16(view.data(), view.size());
}

}  // namespace keywright::headless

namespace keywright {

namespace {

// The table's loader here: a library is the stand-ins of its name, its module
// the library's place in the list plus one.
std::uintptr_t loadLibrary(const char* fileName) {
  using namespace headless;
  // Recorded before either check, so attempts to load a missing or unknown library show as well.
  current.loads.emplace_back(fileName);
  if (current.missingLibraries.contains(fileName)) return 0;
  const auto* found =
      std::find_if(std::begin(libraries), std::end(libraries),
                   [&](const library* lib) { return std::string_view(lib->fileName) == fileName; });
  if (found == std::end(libraries)) return 0;
  // The added one keeps 0 free to mean failure: the library at place 0 is module 1.
  return static_cast<std::uintptr_t>(found - std::begin(libraries)) + 1;
}

anyProc findStandIn(std::uintptr_t module, const char* name) {
  using namespace headless;
  current.lookups.emplace_back(name);
  // The module is checked before it is used as an index, so the 0 of a failed load gives null
  // instead of reading before the list.
  if (module == 0 || module > std::size(libraries) || current.missingProcedures.contains(name)) {
    return nullptr;
  }
  const library* lib = libraries[module - 1];
  for (const export_& entry : exports) {
    // Both library and name must match, so a name is found only in the library it belongs to.
    // Names are compared with case, unlike class names.
    if (entry.lib == lib && entry.name == name) return entry.address;
  }
  return nullptr;
}

}  // namespace

const platform::libraryLoader windowLoader{loadLibrary, findStandIn};

}  // namespace keywright
