// The procedure table: resolution on first call, once, and what happens when a
// library or a procedure cannot be found.
#include "ui/procs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "app/main.h"
#include "config/catalogue/gateway.h"
#include "tests/ui/window_fixture.h"
#include "ui/commands.h"
#include "ui/window.h"

namespace keywright {
namespace {

using ProcedureTable = uitest::windowTest;

// A call compiles only with the argument list of the procedure's prototype.
template <auto& proc, typename... Args>
constexpr bool accepts = requires(Args... args) {
  call(proc, args...);
};
using text = const char16_t*;
static_assert(accepts<procShellExecuteW, handle, text, text, text, text, std::int32_t>);
static_assert(
    accepts<procShellExecuteW, handle, text, text, std::nullptr_t, std::nullptr_t, std::int32_t>);
static_assert(!accepts<procShellExecuteW, handle, text, text, text, text>, "one argument short");
static_assert(!accepts<procShellExecuteW, handle, text, text, text, text, std::int32_t, int>,
              "one argument too many");
static_assert(!accepts<procShellExecuteW, handle, const char*, text, text, text, std::int32_t>,
              "UTF-8 where the platform takes UTF-16");
static_assert(!accepts<procShellExecuteW, handle, std::uintptr_t, text, text, text, std::int32_t>,
              "a machine word where a text goes");
static_assert(accepts<procGetMessageW, msg*, handle, std::uint32_t, std::uint32_t>);
static_assert(!accepts<procGetMessageW, msg*, handle, std::uint32_t>, "one argument short");
static_assert(!accepts<procGetMessageW, const msg*, handle, std::uint32_t, std::uint32_t>,
              "GetMessageW writes the record");
// Results keep the prototype's type, so an int result is never read from a whole word.
static_assert(std::is_same_v<decltype(call(procGetWindowTextLengthW, 0)), std::int32_t>);
static_assert(std::is_same_v<decltype(call(procDefWindowProcW, 0, 0, 0, 0)), std::intptr_t>);
static_assert(std::is_void_v<decltype(call(procPostQuitMessage, 0))>);

std::size_t countOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

TEST_F(ProcedureTable, NothingIsResolvedBeforeTheFirstCall) {
  EXPECT_TRUE(system().loads.empty());
  EXPECT_EQ(procCreateWindowExW.address, nullptr);
  EXPECT_FALSE(procCreateWindowExW.tried);
  EXPECT_EQ(procCreateWindowExW.lib, &user32);
  EXPECT_EQ(procCreateFontW.lib, &gdi32);
  EXPECT_EQ(procShellExecuteW.lib, &shell32);
  EXPECT_STREQ(procMessageBoxW.name, "MessageBoxW");
}

TEST_F(ProcedureTable, EachLibraryLoadsOnceAndEachProcedureIsLookedUpOnce) {
  keywright::main();
  openNewAPI();
  openNewAPI();

  const std::vector<std::string> loads = {"kernel32.dll", "comctl32.dll", "user32.dll", "gdi32.dll",
                                          "shell32.dll"};
  EXPECT_EQ(system().loads, loads);
  for (const std::string& name : system().lookups)
    EXPECT_EQ(countOf(system().lookups, name), 1u) << name;
  EXPECT_EQ(countOf(system().lookups, "ShellExecuteW"), 1u);
  EXPECT_EQ(countOf(system().calls, "ShellExecuteW"), 2u);
  EXPECT_EQ(countOf(system().lookups, "CreateWindowExW"), 1u);
  EXPECT_GT(countOf(system().calls, "CreateWindowExW"), 1u);
}

TEST_F(ProcedureTable, UnresolvedCallsReturnZeroAndAreNotRetried) {
  struct row {
    const char* name;
    const char* missingLibrary;
    const char* missingProcedure;
  };
  const row rows[] = {
      {"library", "shell32.dll", nullptr},
      {"procedure", nullptr, "ShellExecuteW"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    headless::reset();
    if (r.missingLibrary != nullptr) system().missingLibraries.insert(r.missingLibrary);
    if (r.missingProcedure != nullptr) system().missingProcedures.insert(r.missingProcedure);

    EXPECT_EQ(call(procShellExecuteW, 0, nullptr, nullptr, nullptr, nullptr, 0), 0u);
    EXPECT_EQ(call(procShellExecuteW, 0, nullptr, nullptr, nullptr, nullptr, 0), 0u);

    EXPECT_TRUE(procShellExecuteW.tried);
    EXPECT_EQ(procShellExecuteW.address, nullptr);
    EXPECT_EQ(countOf(system().loads, "shell32.dll"), 1u);
    EXPECT_LE(countOf(system().lookups, "ShellExecuteW"), 1u);
    EXPECT_TRUE(system().shellOpens.empty());
  }
}

TEST_F(ProcedureTable, MissingLibrariesShowWhatCanBeShown) {
  struct row {
    const char* library;
    bool windowCreated;
    std::size_t fontMessages;
  };
  const row rows[] = {
      {"user32.dll", false, 0},    // no window and no box: main simply returns
      {"gdi32.dll", true, 0},      // no fonts: every control keeps the default font
      {"kernel32.dll", true, 22},  // 15 default fonts and 7 overrides
      {"shell32.dll", true, 22},   // the same window; nothing opens
      {"comctl32.dll", true, 22},  // classic controls, the same window
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.library);
    headless::reset();
    handles = {};
    system().missingLibraries.insert(r.library);

    keywright::main();
    openNewAPI();
    openCodexHome();

    EXPECT_EQ(handles.window != 0, r.windowCreated);
    EXPECT_EQ(headless::childrenOf(handles.window).size(), r.windowCreated ? 15u : 0u);
    EXPECT_EQ(system().sent.size(), r.fontMessages);
    EXPECT_TRUE(system().messageBoxes.empty());
    EXPECT_EQ(system().shellOpens.size(), std::string(r.library) == "shell32.dll" ? 0u : 2u);
  }
}

}  // namespace
}  // namespace keywright
