// The process entry, the window procedure and the built interface, on the
// headless window system.
#include "ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "app/main.h"
#include "config/store/status.h"
#include "tests/ui/window_fixture.h"
#include "ui/commands.h"
#include "ui/procs.h"
#include "ui/window_controls.h"

namespace keywright {
namespace {

using uitest::windowTest;

using Window = windowTest;

constexpr std::uintptr_t label = 0x50000000;
constexpr std::uintptr_t button = 0x50010000;
constexpr std::uintptr_t keyField = 0x50010020;
constexpr std::uintptr_t statusField = 0x50200844;

struct controlRow {
  const char* className;
  const char* text;
  std::int32_t x, y, w, h;
  std::uintptr_t style;
  std::uintptr_t id;
  handle uiHandles::*font;
};

const controlRow expectedControls[] = {
    {"STATIC", "粘贴 API Key，然后一键配置 Codex", 34, 24, 650, 38, label, 0,
     &uiHandles::titleFont},
    {"STATIC",
     "这是一个 Windows 配置小工具，不是 Codex 本体。它只把你的 API Key 写入本机 Codex "
     "配置，并会自动备份旧配置。",
     36, 72, 635, 46, label, 0, &uiHandles::smallFont},
    {"STATIC", "1. 从 NewAPI 获取 API Key", 36, 130, 476, 26, label, 0, &uiHandles::boldFont},
    {"STATIC", "如果还没有 Key，先点击“获取 API Key”去后台创建。", 36, 160, 476, 22, label, 0,
     &uiHandles::font},
    {"BUTTON", "获取 API Key", 520, 136, 150, 34, button, 1003, &uiHandles::font},
    {"STATIC", "2. 把 API Key 粘贴到下面", 36, 204, 320, 26, label, 0, &uiHandles::boldFont},
    {"EDIT", "", 36, 238, 635, 36, keyField, 0, &uiHandles::font},
    {"STATIC", "通常以 sk- 开头。这个 Key 只会保存到你当前 Windows 用户的 Codex 配置里。", 36, 282,
     648, 22, label, 0, &uiHandles::font},
    {"STATIC", "3. 点击下面一键配置 Codex 按钮", 36, 322, 390, 26, label, 0, &uiHandles::boldFont},
    {"BUTTON", "一键配置 Codex", 36, 360, 210, 46, button, 1005, &uiHandles::font},
    {"BUTTON", "检测当前状态", 262, 366, 135, 34, button, 1001, &uiHandles::font},
    {"BUTTON", "恢复最近备份", 412, 366, 135, 34, button, 1004, &uiHandles::font},
    {"BUTTON", "打开配置目录", 562, 366, 110, 34, button, 1002, &uiHandles::font},
    {"STATIC", "当前状态", 36, 426, 120, 26, label, 0, &uiHandles::boldFont},
    {"EDIT", "", 36, 452, 635, 42, statusField, 0, &uiHandles::smallFont},
};
constexpr std::size_t keyFieldRow = 6;
constexpr std::size_t statusFieldRow = 14;

bool isKeyField(const headless::windowRecord& w) {
  return w.className == "EDIT" && w.y == 238;
}
bool isStatusField(const headless::windowRecord& w) {
  return w.className == "EDIT" && w.y == 452;
}
bool isMainWindow(const headless::windowRecord& w) {
  return w.parent == 0;
}

// The fonts as the table of the window makes them at 96 DPI, in creation order.
struct fontRow {
  handle uiHandles::*field;
  std::int32_t height, weight;
};
const fontRow expectedFonts[] = {
    {&uiHandles::font, -18, 400},
    {&uiHandles::titleFont, -30, 800},
    {&uiHandles::boldFont, -20, 700},
    {&uiHandles::smallFont, -16, 400},
};

box placeOf(const controlRow& row) {
  return {row.x, row.y, row.w, row.h};
}
box placeOf(const headless::windowRecord& w) {
  return {w.x, w.y, w.w, w.h};
}

bool overlap(const box& a, const box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::size_t fontMessages() {
  std::size_t count = 0;
  for (const headless::sentMessage& sent : headless::state().sent)
    count += sent.message == wmSetFont ? 1 : 0;
  return count;
}

TEST_F(Window, RegistersTheClassAndCreatesTheMainWindow) {
  keywright::main();

  ASSERT_EQ(system().classes.size(), 1u);
  const headless::classRecord& registered = system().classes[0];
  EXPECT_EQ(registered.fields.size, 80u);
  EXPECT_EQ(registered.fields.style, 0u);
  EXPECT_EQ(registered.fields.wndProc, &windowProc);
  EXPECT_EQ(registered.fields.clsExtra, 0);
  EXPECT_EQ(registered.fields.wndExtra, 0);
  EXPECT_EQ(registered.fields.instance, headless::moduleHandle);
  ASSERT_EQ(system().images.size(), 2u);
  EXPECT_EQ(registered.fields.icon, system().images[0].image);
  EXPECT_EQ(registered.fields.cursor, 0u);
  EXPECT_EQ(registered.fields.background, 5u);
  EXPECT_EQ(registered.fields.menuName, nullptr);
  EXPECT_EQ(registered.className, "KeywrightWindow");
  EXPECT_EQ(registered.fields.iconSm, system().images[1].image);

  const headless::windowRecord& window = system().windows.front();
  EXPECT_EQ(window.hwnd, handles.window);
  EXPECT_EQ(window.exStyle, 0u);
  EXPECT_EQ(window.className, "KeywrightWindow");
  EXPECT_EQ(window.textUtf8(), "Keywright");
  EXPECT_EQ(window.style, 0x10CF0000u);
  EXPECT_EQ(window.x, INT_MIN) << "CW_USEDEFAULT";
  EXPECT_EQ(window.y, INT_MIN);
  // The client area of 720 by 518 with the headless system's frame around it.
  EXPECT_EQ(window.w, 720 + 2 * headless::frameSide);
  EXPECT_EQ(window.h, 518 + headless::frameTop + headless::frameSide);
  EXPECT_EQ(window.parent, 0u);
  EXPECT_EQ(window.id, 0u);
  EXPECT_EQ(window.instance, headless::moduleHandle);
  EXPECT_EQ(window.param, 0u);

  const std::vector<std::pair<handle, std::intptr_t>> shows = {{handles.window, 5}};
  EXPECT_EQ(system().shows, shows);
  EXPECT_EQ(system().updates, std::vector<handle>{handles.window});
  EXPECT_TRUE(system().messageBoxes.empty());
}

TEST_F(Window, BuildsFifteenControlsWithTheirFonts) {
  keywright::main();

  const std::vector<const headless::windowRecord*> controls = headless::childrenOf(handles.window);
  ASSERT_EQ(controls.size(), std::size(expectedControls));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const controlRow& want = expectedControls[i];
    const headless::windowRecord& got = *controls[i];
    SCOPED_TRACE(want.text[0] != '\0' ? want.text : "edit field");
    EXPECT_EQ(got.className, want.className);
    EXPECT_EQ(got.textUtf8(), i == statusFieldRow ? summaryFor(home) : want.text);
    EXPECT_FALSE(got.nullText);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.id, want.id);
    // The key field has a sunken edge, so it can be seen as a field.
    EXPECT_EQ(got.exStyle, i == keyFieldRow ? 0x200u : 0u);
    EXPECT_EQ(got.instance, 0u);
    EXPECT_EQ(got.param, 0u);
    EXPECT_EQ(got.font, handles.*want.font);
    EXPECT_NE(got.font, 0u);
  }
  EXPECT_EQ(handles.apiKey, controls[keyFieldRow]->hwnd);
  EXPECT_EQ(handles.summary, controls[statusFieldRow]->hwnd);
  // Every control gets the default font; the others get theirs right after.
  std::size_t overrides = 0;
  for (const controlRow& expected : expectedControls)
    overrides += expected.font != &uiHandles::font ? 1 : 0;
  EXPECT_EQ(fontMessages(), std::size(expectedControls) + overrides);
  for (const headless::sentMessage& sent : system().sent) {
    EXPECT_EQ(sent.message, wmSetFont);
    EXPECT_EQ(sent.lParam, 1) << "redraw";
  }
}

TEST_F(Window, CreatesFourFontsInOrder) {
  keywright::main();

  const auto& expected = expectedFonts;
  ASSERT_EQ(system().fonts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const headless::fontRecord& font = system().fonts[i];
    EXPECT_EQ(font.font, handles.*expected[i].field);
    EXPECT_EQ(font.height, expected[i].height);
    EXPECT_EQ(font.weight, expected[i].weight);
    EXPECT_EQ(font.width, 0);
    EXPECT_EQ(font.escapement, 0);
    EXPECT_EQ(font.orientation, 0);
    EXPECT_EQ(font.italic, 0u);
    EXPECT_EQ(font.underline, 0u);
    EXPECT_EQ(font.strikeOut, 0u);
    EXPECT_EQ(font.charset, 1u);
    EXPECT_EQ(font.outPrecision, 0u);
    EXPECT_EQ(font.clipPrecision, 0u);
    EXPECT_EQ(font.quality, 5u);
    EXPECT_EQ(font.pitchAndFamily, 0u);
    EXPECT_EQ(font.face, "Microsoft YaHei UI");
  }
}

TEST_F(Window, FailedFontsLeaveTheDefaultFont) {
  struct row {
    const char* name;
    std::function<bool(const headless::fontRecord&)> fail;
  };
  const row rows[] = {
      {"every font", [](const headless::fontRecord&) { return true; }},
      {"the default font", [](const headless::fontRecord& f) { return f.height == -18; }},
      {"the title font", [](const headless::fontRecord& f) { return f.height == -30; }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().failFont = r.fail;

    keywright::main();

    const std::vector<const headless::windowRecord*> controls =
        headless::childrenOf(handles.window);
    ASSERT_EQ(controls.size(), std::size(expectedControls));
    std::size_t sends = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      // A failed override leaves the default font that createControl gave.
      const handle want = handles.*expectedControls[i].font;
      EXPECT_EQ(controls[i]->font, want != 0 ? want : handles.font) << expectedControls[i].text;
      // The default font is sent to every control, the others only as overrides.
      sends += handles.font != 0 ? 1 : 0;
      sends += expectedControls[i].font != &uiHandles::font && want != 0 ? 1 : 0;
    }
    EXPECT_EQ(fontMessages(), sends);
    for (const headless::sentMessage& sent : system().sent)
      EXPECT_NE(sent.wParam, 0u) << "no null font is sent";
    EXPECT_TRUE(system().messageBoxes.empty());
    EXPECT_EQ(headless::find(handles.summary)->textUtf8(), summaryFor(home));
  }
}

TEST_F(Window, FailedControlsAreSkipped) {
  struct row {
    const char* name;
    bool (*fail)(const headless::windowRecord&);
    std::size_t failedRow;
  };
  const row rows[] = {
      {"key field", isKeyField, keyFieldRow},
      {"status field", isStatusField, statusFieldRow},
      {"title", [](const headless::windowRecord& w) { return w.y == 24; }, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().failCreation = r.fail;

    keywright::main();

    ASSERT_NE(handles.window, 0u);
    const std::vector<const headless::windowRecord*> controls =
        headless::childrenOf(handles.window);
    ASSERT_EQ(controls.size(), std::size(expectedControls) - 1);
    for (const headless::sentMessage& sent : system().sent) EXPECT_NE(sent.hwnd, 0u);
    EXPECT_EQ(handles.apiKey == 0, r.failedRow == keyFieldRow);
    EXPECT_EQ(handles.summary == 0, r.failedRow == statusFieldRow);
    EXPECT_TRUE(system().messageBoxes.empty()) << "nothing is reported";
  }
}

// The class carries the program's icon (resources/keywright.ico, id 1) at the
// system's big and small icon sizes, which Per-Monitor awareness gives for the
// system's DPI; an icon that cannot be loaded leaves the default one.
TEST_F(Window, ClassCarriesTheProgramsIconAtTheSystemsSizes) {
  struct row {
    const char* name;
    std::int32_t big, small;  // SM_CXICON = SM_CYICON, SM_CXSMICON = SM_CYSMICON
    const char* missingProcedure;
    bool loaded;
  };
  const row rows[] = {
      {"96 DPI", 32, 16, nullptr, true},
      {"120 DPI", 40, 20, nullptr, true},
      {"144 DPI", 48, 24, nullptr, true},
      {"192 DPI", 64, 32, nullptr, true},
      {"no LoadImageW", 32, 16, "LoadImageW", false},
      {"no module handle", 32, 16, "GetModuleHandleW", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().metrics = {{11, r.big}, {12, r.big}, {49, r.small}, {50, r.small}};
    if (r.missingProcedure != nullptr) system().missingProcedures.insert(r.missingProcedure);

    keywright::main();

    ASSERT_EQ(system().classes.size(), 1u);
    const wndClassEx& registered = system().classes[0].fields;
    if (!r.loaded) {
      EXPECT_EQ(registered.icon, 0u);
      EXPECT_EQ(registered.iconSm, 0u);
    } else {
      ASSERT_EQ(system().images.size(), 2u);
      const std::int32_t sizes[] = {r.big, r.small};
      for (std::size_t i = 0; i < 2; ++i) {
        const headless::imageLoad& load = system().images[i];
        EXPECT_EQ(load.instance, headless::moduleHandle);
        EXPECT_EQ(load.name, 1u) << "the icon's resource id";
        EXPECT_EQ(load.type, 1u) << "IMAGE_ICON";
        EXPECT_EQ(load.width, sizes[i]);
        EXPECT_EQ(load.height, sizes[i]);
        EXPECT_EQ(load.flags, 0u);
        EXPECT_NE(load.image, 0u);
      }
      EXPECT_EQ(registered.icon, system().images[0].image);
      EXPECT_EQ(registered.iconSm, system().images[1].image);
    }
    EXPECT_NE(handles.window, 0u) << "the window opens with or without the icon";
    EXPECT_TRUE(system().messageBoxes.empty());
  }
}

// The manifest's Common Controls 6 gives themed controls only once comctl32 has
// registered their classes, so that happens before the first window is made; a
// system without comctl32 gets the same window in the classic style.
TEST_F(Window, ThemedControlClassesAreRegisteredBeforeTheFirstWindow) {
  struct row {
    const char* name;
    const char* missingLibrary;
    std::size_t registrations;
  };
  const row rows[] = {
      {"comctl32 present", nullptr, 1},
      {"comctl32 missing", "comctl32.dll", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    if (r.missingLibrary != nullptr) system().missingLibraries.insert(r.missingLibrary);
    std::vector<std::string> order;
    system().onCall = [&](std::string_view procedure) {
      if (procedure == "InitCommonControlsEx" || procedure == "CreateWindowExW")
        order.emplace_back(procedure);
    };

    keywright::main();

    ASSERT_EQ(system().commonControls.size(), r.registrations);
    EXPECT_EQ(std::count(order.begin(), order.end(), "InitCommonControlsEx"),
              static_cast<std::ptrdiff_t>(r.registrations));
    if (r.registrations != 0) {
      EXPECT_EQ(system().commonControls[0].size, 8u);
      EXPECT_EQ(system().commonControls[0].classes, 0x4000u) << "ICC_STANDARD_CLASSES";
      ASSERT_FALSE(order.empty());
      EXPECT_EQ(order.front(), "InitCommonControlsEx");
    }
    EXPECT_EQ(headless::childrenOf(handles.window).size(), std::size(expectedControls));
    EXPECT_TRUE(system().messageBoxes.empty());
  }
}

TEST_F(Window, MissingKeyFieldReadsAsEmpty) {
  system().failCreation = isKeyField;
  keywright::main();
  ASSERT_EQ(handles.apiKey, 0u);
  forgetRecords();

  windowProc(handles.window, wmCommand, idApply, 0);

  ASSERT_EQ(system().messageBoxes.size(), 1u);
  EXPECT_EQ(system().messageBoxes[0].text, "请先把 API Key 粘贴到输入框里。");
  EXPECT_EQ(system().messageBoxes[0].style, 16u);
  EXPECT_EQ(tasklistRuns(), 1) << "only the creation-time refresh";
}

TEST_F(Window, FailedWindowCreationShowsOneErrorAndRunsNoLoop) {
  struct row {
    const char* name;
    void (*arrange)(headless::world& world);
  };
  const row rows[] = {
      {"creation refused", [](headless::world& w) { w.failCreation = isMainWindow; }},
      {"class registration unresolved",
       [](headless::world& w) { w.missingProcedures.insert("RegisterClassExW"); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    r.arrange(system());
    system().queue.push_back({1, msg{}, false});

    keywright::main();

    ASSERT_EQ(system().messageBoxes.size(), 1u);
    const headless::messageBoxRecord& box = system().messageBoxes[0];
    EXPECT_EQ(box.owner, 0u);
    EXPECT_EQ(box.text, "窗口创建失败。");
    EXPECT_EQ(box.caption, "Keywright");
    EXPECT_EQ(box.style, 16u);
    EXPECT_EQ(handles.window, 0u);
    EXPECT_TRUE(system().shows.empty());
    EXPECT_EQ(system().queue.size(), 1u) << "no message was taken";
    EXPECT_TRUE(system().fonts.empty());
  }
}

TEST_F(Window, FirstRefreshRunsInsideCreationBeforeTheWindowIsStored) {
  std::vector<std::string> seen;
  system().onCall = [&](std::string_view procedure) {
    if (procedure == "SetWindowTextW") {
      seen.push_back("refresh window=" + std::to_string(handles.window) +
                     " summary set=" + std::to_string(handles.summary != 0));
    } else if (procedure == "ShowWindow") {
      seen.push_back("show, status filled=" +
                     std::to_string(!headless::find(handles.summary)->text.empty()));
    }
  };

  keywright::main();

  const std::vector<std::string> expected = {"refresh window=0 summary set=1",
                                             "show, status filled=1"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(tasklistRuns(), 1);
}

TEST_F(Window, MessageLoop) {
  const msg refresh{0, wmCommand, idDetect, 0, 0, {}};
  struct row {
    const char* name;
    std::vector<headless::queuedMessage> queue;
    std::size_t dispatched;  // messages that reached the window procedure
    std::size_t translated;
    std::size_t left;  // messages still queued when the loop has ended
  };
  const row rows[] = {
      {"quit at once", {{0, {}, false}, {1, refresh, false}}, 0, 0, 1},
      {"error at once", {{-1, {}, false}, {1, refresh, false}}, 0, 0, 1},
      {"two commands, then quit",
       {{1, refresh, false}, {1, refresh, false}, {0, {}, false}},
       2,
       2,
       0},
      {"any positive result continues",
       {{7, refresh, false}, {-1, {}, false}, {1, refresh, false}},
       1,
       1,
       1},
      {"dialog navigation takes a message",
       {{1, refresh, true}, {1, refresh, false}, {0, {}, false}},
       1,
       1,
       0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().queue.assign(r.queue.begin(), r.queue.end());
    system().onCall = [&](std::string_view procedure) {
      // The messages are for the window, which exists once it is shown.
      if (procedure != "ShowWindow") return;
      for (headless::queuedMessage& queued : system().queue) queued.message.hwnd = handles.window;
    };

    keywright::main();

    std::size_t dispatched = 0;
    for (const headless::sentMessage& m : system().delivered)
      dispatched += m.message == wmCommand ? 1 : 0;
    EXPECT_EQ(dispatched, r.dispatched);
    EXPECT_EQ(system().translated.size(), r.translated);
    EXPECT_EQ(system().queue.size(), r.left);
    for (std::uintptr_t filter : system().getMessageFilters) EXPECT_EQ(filter, 0u);
  }
}

TEST_F(Window, ClosingDestroysAndPostsQuitZero) {
  system().onCall = [&](std::string_view procedure) {
    if (procedure == "ShowWindow")
      system().queue.push_back({1, msg{handles.window, headless::wmClose, 0, 0, 0, {}}, false});
  };

  keywright::main();

  EXPECT_EQ(system().quitCodes, std::vector<std::int32_t>{0});
  EXPECT_EQ(headless::find(handles.window), nullptr) << "destroyed";
  EXPECT_TRUE(system().queue.empty()) << "the quit message ended the loop";
}

TEST_F(Window, WindowProcRoutesCommandsByTheirLowWord) {
  startWindow();
  enum class effect { none, refresh, openHome, openPage, restoreBox, applyBox };
  struct row {
    std::uintptr_t wParam;
    effect expected;
  };
  const row rows[] = {
      {1001, effect::refresh},        {1002, effect::openHome},
      {1003, effect::openPage},       {1004, effect::restoreBox},
      {1005, effect::applyBox},       {0, effect::none},
      {1000, effect::none},           {1006, effect::none},
      {0x000103E9, effect::refresh},   // notification code 1 in the high word
      {0xFFFF03EB, effect::openPage},  // every high bit set
      {0x0300 << 16, effect::none},    // an edit-field notification: id 0
      {(1u << 16) | 1, effect::none},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.wParam);
    forgetRecords();

    EXPECT_EQ(windowProc(handles.window, wmCommand, r.wParam, 0x1234), 0);

    EXPECT_TRUE(system().defaulted.empty());
    EXPECT_EQ(summaryRefreshed(), r.expected == effect::refresh);
    const auto& opens = system().shellOpens;
    EXPECT_EQ(opens.size(),
              r.expected == effect::openHome || r.expected == effect::openPage ? 1u : 0u);
    if (r.expected == effect::openHome) {
      EXPECT_EQ(opens.at(0).file, home);
    }
    if (r.expected == effect::openPage) {
      EXPECT_NE(opens.at(0).file, home);
    }
    const auto& boxes = system().messageBoxes;
    // The detect button answers in a box too, after refreshing the status line.
    EXPECT_EQ(boxes.size(), r.expected == effect::restoreBox || r.expected == effect::applyBox ||
                                    r.expected == effect::refresh
                                ? 1u
                                : 0u);
    if (r.expected == effect::refresh) {
      EXPECT_TRUE(boxes.at(0).text.value_or("").starts_with("还没有 Keywright 写入的配置"));
    }
    if (r.expected == effect::restoreBox) {
      EXPECT_EQ(boxes.at(0).text, "恢复失败：\n没有找到可恢复的备份");
    }
    if (r.expected == effect::applyBox) {
      EXPECT_EQ(boxes.at(0).text, "请先把 API Key 粘贴到输入框里。");
    }
  }
}

TEST_F(Window, WindowProcPassesOtherMessagesOn) {
  startWindow();
  constexpr std::uintptr_t wideWord = 0xFFFF000000000001;  // 64-bit build
  system().defWindowProcResult = static_cast<std::intptr_t>(0x7EDCBA9876543210);
  const std::uint32_t messages[] = {0x000F /* paint */, 0x0005 /* size */,
                                    0x0112 /* system command */};
  for (std::uint32_t message : messages) {
    SCOPED_TRACE(message);
    forgetRecords();

    EXPECT_EQ(windowProc(handles.window, message, wideWord, -2), system().defWindowProcResult);

    ASSERT_EQ(system().defaulted.size(), 1u);
    EXPECT_EQ(system().defaulted[0].hwnd, handles.window);
    EXPECT_EQ(system().defaulted[0].message, message);
    EXPECT_EQ(system().defaulted[0].wParam, wideWord);
    EXPECT_EQ(system().defaulted[0].lParam, -2);
  }

  forgetRecords();
  EXPECT_EQ(windowProc(handles.window, wmDestroy, 0, 0), 0);
  EXPECT_EQ(system().quitCodes, std::vector<std::int32_t>{0});
  EXPECT_TRUE(system().defaulted.empty());
}

TEST_F(Window, ControlHelpers) {
  startWindow();
  struct row {
    const char* name;
    handle (*make)(handle parent);
    const char* className;
    std::uintptr_t style;
    std::uintptr_t id;
  };
  const row rows[] = {
      {"label", [](handle p) { return createLabel(p, "标签", 1, 2, 3, 4); }, "STATIC", label, 0},
      {"button", [](handle p) { return createButton(p, "按钮", 1, 2, 3, 4, 77); }, "BUTTON", button,
       77},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    forgetRecords();
    const handle control = r.make(handles.window);
    const headless::windowRecord* made = headless::find(control);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->className, r.className);
    EXPECT_EQ(made->style, r.style);
    EXPECT_EQ(made->id, r.id);
    EXPECT_EQ(made->font, handles.font);
  }

  // A failed creation gives 0 and sends no font.
  forgetRecords();
  system().failCreation = [](const headless::windowRecord& w) { return w.w == 1; };
  EXPECT_EQ(createControl(handles.window, "EDIT", "", 0, 0, 1, 1, 0, 0), 0u);
  EXPECT_EQ(system().windows.back().className, "EDIT");
  EXPECT_TRUE(system().sent.empty());

  forgetRecords();
  setControlFont(0, handles.font);
  setControlFont(handles.summary, 0);
  EXPECT_TRUE(system().sent.empty());
}

TEST(Layout, ScalesLengthsAndBoxesByTheDpi) {
  struct lengthRow {
    int length;
    std::uint32_t dpi;
    int want;
  };
  // 18 at 120 DPI is 22.5: halves go away from zero, as MulDiv rounds.
  const lengthRow lengths[] = {
      {36, 96, 36},    {36, 120, 45},   {36, 144, 54},   {36, 192, 72}, {18, 120, 23},
      {-18, 120, -23}, {-30, 144, -45}, {-16, 120, -20}, {1, 120, 1},   {2, 120, 3},
      {0, 192, 0},     {518, 144, 777}, {720, 120, 900},
  };
  for (const lengthRow& row : lengths) {
    SCOPED_TRACE(std::to_string(row.length) + " at " + std::to_string(row.dpi));
    EXPECT_EQ(scaleToDpi(row.length, row.dpi), row.want);
  }

  // Font heights round towards zero: the text never outgrows its scaled box.
  const lengthRow fontHeights[] = {
      {-18, 96, -18},  {-18, 120, -22}, {-30, 120, -37}, {-18, 144, -27},
      {-16, 168, -28}, {-20, 192, -40}, {-18, 100, -18},
  };
  for (const lengthRow& row : fontHeights) {
    SCOPED_TRACE("font " + std::to_string(row.length) + " at " + std::to_string(row.dpi));
    EXPECT_EQ(scaleFontToDpi(row.length, row.dpi), row.want);
  }

  struct boxRow {
    box at96;
    std::uint32_t dpi;
    box want;
  };
  const boxRow boxes[] = {
      {{36, 238, 635, 36}, 96, {36, 238, 635, 36}},
      // Edges are scaled, not the size: 671 * 1.25 = 838.75 and 274 * 1.25 = 342.5.
      {{36, 238, 635, 36}, 120, {45, 298, 794, 45}},
      {{36, 238, 635, 36}, 144, {54, 357, 953, 54}},
      {{36, 452, 635, 42}, 120, {45, 565, 794, 53}},
      {{262, 366, 135, 34}, 168, {459, 641, 236, 59}},
  };
  for (const boxRow& row : boxes) {
    SCOPED_TRACE(std::to_string(row.at96.x) + "," + std::to_string(row.at96.y) + " at " +
                 std::to_string(row.dpi));
    EXPECT_EQ(scaleBox(row.at96, row.dpi), row.want);
  }

  // Neighbours that touch at 96 DPI touch at every scale: 36 + 210 ends where
  // a box at 246 begins.
  for (std::uint32_t dpi = 96; dpi <= 288; dpi += 8) {
    const box left = scaleBox({36, 360, 210, 46}, dpi);
    const box right = scaleBox({246, 360, 16, 46}, dpi);
    EXPECT_EQ(left.x + left.w, right.x) << dpi;
  }
}

TEST_F(Window, SizeFromTheClientArea) {
  struct row {
    const char* name;
    std::uint32_t systemDpi;
    std::vector<std::string> missing;
    std::uint32_t adjustedAt;  // the DPI the frame was asked for; 0: the call without one
    windowSize want;
  };
  // The headless frame: 8 at the sides and bottom, 31 on top, at 96 DPI.
  const row rows[] = {
      {"96 DPI", 96, {}, 96, {736, 557}},
      {"120 DPI", 120, {}, 120, {900 + 20, 648 + 38 + 10}},
      {"144 DPI", 144, {}, 144, {1080 + 24, 777 + 46 + 12}},
      {"192 DPI", 192, {}, 192, {1440 + 32, 1036 + 62 + 16}},
      {"no frame for a DPI: Windows 7", 96, {"AdjustWindowRectExForDpi"}, 0, {736, 557}},
      {"no system DPI: 96", 144, {"GetDpiForSystem", "GetDpiForWindow"}, 96, {736, 557}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().systemDpi = r.systemDpi;
    system().windowDpi = r.systemDpi;
    system().missingProcedures.insert(r.missing.begin(), r.missing.end());

    keywright::main();

    const headless::windowRecord& window = system().windows.front();
    EXPECT_EQ(window.w, r.want.width);
    EXPECT_EQ(window.h, r.want.height);
    ASSERT_FALSE(system().adjusts.empty());
    const headless::adjustRecord& adjusted = system().adjusts.front();
    EXPECT_EQ(adjusted.dpi, r.adjustedAt);
    EXPECT_EQ(adjusted.style, 0x10CF0000u);
    EXPECT_EQ(adjusted.menu, 0);
    EXPECT_EQ(adjusted.exStyle, 0u);
    EXPECT_EQ(adjusted.area.left, 0);
    EXPECT_EQ(adjusted.area.top, 0);
    const std::uint32_t dpi = r.adjustedAt == 0 ? 96 : r.adjustedAt;
    EXPECT_EQ(adjusted.area.right, scaleToDpi(720, dpi));
    EXPECT_EQ(adjusted.area.bottom, scaleToDpi(518, dpi));
    EXPECT_TRUE(system().placements.empty()) << "made at its size, not resized";
    EXPECT_EQ(handles.dpi, dpi);
  }
}

TEST_F(Window, LaysItselfOutAtItsDpi) {
  for (const std::uint32_t dpi : {96u, 120u, 144u, 168u, 192u, 240u}) {
    SCOPED_TRACE(dpi);
    headless::reset();
    handles = {};
    system().systemDpi = dpi;
    system().windowDpi = dpi;

    keywright::main();

    const std::vector<const headless::windowRecord*> controls =
        headless::childrenOf(handles.window);
    ASSERT_EQ(controls.size(), std::size(expectedControls));
    const box client{0, 0, scaleToDpi(720, dpi), scaleToDpi(518, dpi)};
    for (std::size_t i = 0; i < controls.size(); ++i) {
      SCOPED_TRACE(expectedControls[i].text);
      const box got = placeOf(*controls[i]);
      EXPECT_EQ(got, scaleBox(placeOf(expectedControls[i]), dpi));
      // Inside the client area, with the margins of 96 DPI scaled.
      EXPECT_GE(got.x, scaleToDpi(34, dpi));
      EXPECT_GE(got.y, scaleToDpi(24, dpi));
      EXPECT_LE(got.x + got.w, client.w - scaleToDpi(36, dpi));
      EXPECT_LE(got.y + got.h, client.h - scaleToDpi(24, dpi));
      for (std::size_t j = i + 1; j < controls.size(); ++j)
        EXPECT_FALSE(overlap(got, placeOf(*controls[j]))) << expectedControls[j].text;
    }
    ASSERT_EQ(system().fonts.size(), std::size(expectedFonts));
    for (std::size_t i = 0; i < std::size(expectedFonts); ++i) {
      EXPECT_EQ(system().fonts[i].height, scaleFontToDpi(expectedFonts[i].height, dpi));
      EXPECT_EQ(system().fonts[i].weight, expectedFonts[i].weight);
      EXPECT_EQ(system().fonts[i].font, handles.*expectedFonts[i].field);
    }
  }
}

TEST_F(Window, OpenedOnAMonitorOfAnotherScaleFitsItsSizeToIt) {
  system().systemDpi = 96;
  system().windowDpi = 144;

  keywright::main();

  const headless::windowRecord& window = *headless::find(handles.window);
  EXPECT_EQ(handles.dpi, 144u);
  ASSERT_EQ(system().placements.size(), 1u);
  const headless::placementRecord& placed = system().placements[0];
  EXPECT_EQ(placed.hwnd, handles.window);
  EXPECT_EQ(placed.flags, swpNoMove | swpNoZOrder | swpNoActivate);
  EXPECT_EQ(windowSize({window.w, window.h}), windowSizeFor(144));
  EXPECT_EQ(window.x, INT_MIN) << "the place the system chose stays";
  const std::vector<const headless::windowRecord*> controls = headless::childrenOf(handles.window);
  ASSERT_EQ(controls.size(), std::size(expectedControls));
  EXPECT_EQ(placeOf(*controls[keyFieldRow]), scaleBox(placeOf(expectedControls[keyFieldRow]), 144));
  // Resized before it is shown.
  const auto& calls = system().calls;
  EXPECT_LT(std::find(calls.begin(), calls.end(), "SetWindowPos"),
            std::find(calls.begin(), calls.end(), "ShowWindow"));
}

TEST_F(Window, MovedToAnotherScaleLaysItselfOutAgain) {
  struct row {
    const char* name;
    std::uint32_t dpi;
    std::int32_t failedHeight;  // a font that cannot be made at the new size; 0: none
  };
  const row rows[] = {
      {"to 144 DPI", 144, 0},
      {"to 192 DPI", 192, 0},
      {"back to 96 DPI", 96, 0},
      {"to 120 DPI, the title font cannot be made", 120, -37},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    system().systemDpi = 120;
    system().windowDpi = 120;
    startWindow();
    const uiHandles before = handles;
    const std::size_t fontsBefore = system().fonts.size();
    system().failFont = [&](const headless::fontRecord& f) { return f.height == r.failedHeight; };
    const std::string status = headless::find(handles.summary)->textUtf8();
    const int runs = tasklistRuns();
    rect suggested{100, 50, 100 + 1000, 50 + 800};

    EXPECT_EQ(windowProc(handles.window, wmDpiChanged, r.dpi << 16 | r.dpi,
                         reinterpret_cast<std::intptr_t>(&suggested)),
              0);

    EXPECT_EQ(handles.dpi, r.dpi);
    // Where the system suggested, at the size it suggested.
    const headless::windowRecord& window = *headless::find(handles.window);
    EXPECT_EQ(placeOf(window), box({100, 50, 1000, 800}));
    // Four new fonts at the new size; a font that failed leaves the old one.
    ASSERT_EQ(system().fonts.size(), fontsBefore + std::size(expectedFonts));
    std::vector<handle> deleted;
    for (std::size_t i = 0; i < std::size(expectedFonts); ++i) {
      const headless::fontRecord& made = system().fonts[fontsBefore + i];
      EXPECT_EQ(made.height, scaleFontToDpi(expectedFonts[i].height, r.dpi));
      EXPECT_EQ(made.weight, expectedFonts[i].weight);
      const handle now = handles.*expectedFonts[i].field;
      EXPECT_EQ(now, made.font != 0 ? made.font : before.*expectedFonts[i].field);
      if (made.font != 0) deleted.push_back(before.*expectedFonts[i].field);
    }
    EXPECT_EQ(system().deleted, deleted) << "the old fonts, once no control uses them";
    // Every control moved and took its font at the new size.
    const std::vector<const headless::windowRecord*> controls =
        headless::childrenOf(handles.window);
    ASSERT_EQ(controls.size(), std::size(expectedControls));
    for (std::size_t i = 0; i < controls.size(); ++i) {
      SCOPED_TRACE(expectedControls[i].text);
      EXPECT_EQ(placeOf(*controls[i]), scaleBox(placeOf(expectedControls[i]), r.dpi));
      EXPECT_EQ(controls[i]->font, handles.*expectedControls[i].font);
    }
    for (const headless::placementRecord& placed : system().placements)
      EXPECT_EQ(placed.flags, swpNoZOrder | swpNoActivate);
    // The fonts are deleted last, after every control has its new one.
    const auto& calls = system().calls;
    const auto firstDelete = std::find(calls.begin(), calls.end(), "DeleteObject");
    EXPECT_EQ(std::find(firstDelete, calls.end(), "SendMessageW"), calls.end());
    // Texts, handles and the status line stay.
    EXPECT_EQ(handles.window, before.window);
    EXPECT_EQ(handles.apiKey, before.apiKey);
    EXPECT_EQ(handles.summary, before.summary);
    EXPECT_EQ(headless::find(handles.summary)->textUtf8(), status);
    EXPECT_EQ(tasklistRuns(), runs) << "no refresh";
  }
}

TEST_F(Window, DpiChangeWithoutARectangleIsIgnored) {
  startWindow();
  EXPECT_EQ(windowProc(handles.window, wmDpiChanged, 144 << 16 | 144, 0), 0);
  EXPECT_EQ(handles.dpi, 96u);
  EXPECT_TRUE(system().placements.empty());
  EXPECT_TRUE(system().deleted.empty());
}

TEST_F(Window, KeyFieldHasTheFocusAtStart) {
  keywright::main();

  EXPECT_EQ(system().focus, handles.apiKey);
  const auto& calls = system().calls;
  EXPECT_LT(std::find(calls.begin(), calls.end(), "ShowWindow"),
            std::find(calls.begin(), calls.end(), "SetFocus"));

  // Without a key field the focus is left where the system puts it.
  headless::reset();
  handles = {};
  system().failCreation = isKeyField;
  keywright::main();
  EXPECT_EQ(system().focus, 0u);
  EXPECT_EQ(std::count(system().calls.begin(), system().calls.end(), "SetFocus"), 0);
}

TEST_F(Window, ActivationGivesTheFocusBack) {
  startWindow();
  const handle detect = headless::childrenOf(handles.window)[10]->hwnd;
  struct row {
    const char* name;
    handle focusWhenLeft;  // 0: the window was not left before
    std::uintptr_t activation;
    handle want;
    bool defaulted;
  };
  const row rows[] = {
      {"first activation", 0, 1, handles.apiKey, false},
      {"left from a button", detect, 1, detect, false},
      {"left from the key field, back by a click", handles.apiKey, 2, handles.apiKey, false},
      {"left from the bare window", handles.window, 1, handles.apiKey, false},
      {"activated while minimized", detect, 1 | 1 << 16, 0, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    handles = {};
    startWindow();
    if (r.focusWhenLeft != 0) {
      system().focus = r.focusWhenLeft;
      windowProc(handles.window, wmActivate, 0, 0);  // WA_INACTIVE
    }
    system().focus = 0;
    forgetRecords();

    windowProc(handles.window, wmActivate, r.activation, 0);

    EXPECT_EQ(system().focus, r.want);
    EXPECT_EQ(system().defaulted.size(), r.defaulted ? 1u : 0u);
  }
}

TEST_F(Window, EnterPressesTheDefaultButton) {
  startWindow();
  const std::vector<const headless::windowRecord*> controls = headless::childrenOf(handles.window);
  struct row {
    const char* name;
    handle focus;
    std::uintptr_t command;
  };
  const row rows[] = {
      {"in the key field", handles.apiKey, idApply},
      {"nothing focused", 0, idApply},
      {"in the status field", handles.summary, idApply},
      {"on the detect button", controls[10]->hwnd, idDetect},
      {"on the open-folder button", controls[12]->hwnd, idOpenDir},
      {"on the console button", controls[4]->hwnd, idOpenNewAPI},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    system().focus = r.focus;
    const std::intptr_t answer = windowProc(handles.window, dmGetDefId, 0, 0);
    EXPECT_EQ(answer >> 16, 0x534B) << "DC_HASDEFID";
    EXPECT_EQ(static_cast<std::uintptr_t>(answer & 0xFFFF), r.command);
  }
}

TEST_F(Window, CtrlASelectsTheWholeKey) {
  startWindow();
  struct row {
    const char* name;
    std::uint32_t message;
    std::uintptr_t wParam;
    handle hwnd;
    bool taken;
  };
  const row rows[] = {
      {"Ctrl+A in the key field", wmChar, 1, handles.apiKey, true},
      {"a plain a", wmChar, 'a', handles.apiKey, false},
      {"Ctrl+A in the status field", wmChar, 1, handles.summary, false},
      {"Ctrl+A to the window", wmChar, 1, handles.window, false},
      {"the key itself", 0x100 /* key down */, 'A', handles.apiKey, false},
      {"Ctrl+B", wmChar, 2, handles.apiKey, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    forgetRecords();
    const msg message{r.hwnd, r.message, r.wParam, 0, 0, {}};

    EXPECT_EQ(takeKey(message), r.taken);

    if (r.taken) {
      ASSERT_EQ(system().sent.size(), 1u);
      EXPECT_EQ(system().sent[0].hwnd, handles.apiKey);
      EXPECT_EQ(system().sent[0].message, emSetSel);
      EXPECT_EQ(system().sent[0].wParam, 0u);
      EXPECT_EQ(system().sent[0].lParam, -1);
    } else {
      EXPECT_TRUE(system().sent.empty());
    }
  }

  // In the loop: taken before dialog navigation and never dispatched.
  headless::reset();
  handles = {};
  system().queue.push_back({1, msg{0, wmChar, 1, 0, 0, {}}, true});
  system().onCall = [&](std::string_view procedure) {
    if (procedure == "ShowWindow") system().queue.front().message.hwnd = handles.apiKey;
  };
  keywright::main();
  const auto& calls = system().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "IsDialogMessageW"), 0);
  EXPECT_TRUE(system().translated.empty());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DispatchMessageW"), 0);
}

TEST_F(Window, ErrorBoxesGiveTheFocusToTheKeyField) {
  startWindow();
  const handle restoreButton = headless::childrenOf(handles.window)[11]->hwnd;
  system().focus = restoreButton;

  windowProc(handles.window, wmCommand, idRestore, 0);  // no backup: an error box

  ASSERT_EQ(system().messageBoxes.size(), 1u);
  EXPECT_EQ(system().messageBoxes[0].style, 16u);
  EXPECT_EQ(system().focus, handles.apiKey);

  // A box that is no error leaves the focus alone.
  system().focus = restoreButton;
  forgetRecords();
  windowProc(handles.window, wmCommand, idDetect, 0);
  ASSERT_EQ(system().messageBoxes.size(), 1u);
  EXPECT_EQ(system().messageBoxes[0].style, 64u);
  EXPECT_EQ(system().focus, restoreButton);
}

}  // namespace
}  // namespace keywright
