// Lazily resolved system procedures: the records over a loader that counts what
// it is asked, and on Windows the system's own loader, which takes a library
// from the system folder only.
#include "platform/system_library.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace keywright {
namespace {

namespace platform = keywright::platform;

// --- a loader that counts -------------------------------------------------

struct loaderLog {
  std::vector<std::string> loads;    // library names, each load
  std::vector<std::string> lookups;  // procedure names, each look-up
  std::set<std::string> missing;     // libraries and procedures that are not there
};
loaderLog logged;

constexpr std::uintptr_t fakeModule = 7;

int twice(int value) {
  return 2 * value;
}
int answer() {
  return 42;
}

std::uintptr_t countedLoad(const char* fileName) {
  logged.loads.emplace_back(fileName);
  return logged.missing.contains(fileName) ? 0 : fakeModule;
}

platform::anyProc countedFind(std::uintptr_t module, const char* name) {
  logged.lookups.emplace_back(name);
  if (module != fakeModule || logged.missing.contains(name)) return nullptr;
  const std::string wanted(name);
  if (wanted == "twice") return reinterpret_cast<platform::anyProc>(&twice);
  if (wanted == "answer") return reinterpret_cast<platform::anyProc>(&answer);
  return nullptr;
}

constexpr platform::libraryLoader counted{countedLoad, countedFind};

platform::library fakeLib{"fake.dll", &counted};
platform::procedure<int(int)> procTwice{{"twice", &fakeLib}};
platform::procedure<int()> procAnswer{{"answer", &fakeLib}};

// A call compiles only with the argument list of the prototype, and its result
// keeps the prototype's type.
template <auto& proc, typename... Args>
constexpr bool accepts = requires(Args... args) {
  platform::call(proc, args...);
};
static_assert(accepts<procTwice, int>);
static_assert(!accepts<procTwice>, "one argument short");
static_assert(!accepts<procTwice, int, int>, "one argument too many");
static_assert(!accepts<procTwice, const char*>, "a text where a number goes");
static_assert(std::is_same_v<decltype(platform::call(procAnswer)), int>);

class SystemLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    logged = {};
    platform::forget(fakeLib);
    platform::forget(procTwice);
    platform::forget(procAnswer);
  }
};

TEST_F(SystemLibrary, TheLibraryLoadsOnceAndEachProcedureIsLookedUpOnce) {
  EXPECT_TRUE(logged.loads.empty()) << "nothing before the first call";
  EXPECT_FALSE(fakeLib.tried);

  EXPECT_EQ(platform::call(procTwice, 21), 42);
  EXPECT_EQ(platform::call(procTwice, 5), 10);
  EXPECT_EQ(platform::call(procAnswer), 42);
  EXPECT_EQ(platform::call(procAnswer), 42);

  EXPECT_EQ(logged.loads, std::vector<std::string>{"fake.dll"});
  EXPECT_EQ(logged.lookups, (std::vector<std::string>{"twice", "answer"}));
  EXPECT_EQ(fakeLib.module, fakeModule);
  EXPECT_EQ(procTwice.address, reinterpret_cast<platform::anyProc>(&twice));
}

// What is missing gives a zero result, never a call to a null address, and is
// not asked for again.
TEST_F(SystemLibrary, WhatIsMissingReturnsZeroAndIsNotTriedAgain) {
  struct row {
    const char* name;
    const char* missing;
    std::vector<std::string> loads;
    std::vector<std::string> lookups;
    int answerGives;  // the other procedure of the same library
  };
  const row rows[] = {
      {"library", "fake.dll", {"fake.dll"}, {}, 0},
      {"procedure", "twice", {"fake.dll"}, {"twice", "answer"}, 42},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    logged.missing.insert(r.missing);

    EXPECT_EQ(platform::call(procTwice, 21), 0);
    EXPECT_EQ(platform::call(procTwice, 21), 0);
    EXPECT_EQ(platform::resolve(procTwice), nullptr);
    EXPECT_TRUE(procTwice.tried);
    EXPECT_EQ(platform::call(procAnswer), r.answerGives);

    EXPECT_EQ(logged.loads, r.loads);
    EXPECT_EQ(logged.lookups, r.lookups);
  }
}

TEST_F(SystemLibrary, ForgottenRecordsResolveAgain) {
  logged.missing.insert("fake.dll");
  EXPECT_EQ(platform::call(procTwice, 1), 0);
  logged.missing.clear();

  platform::forget(fakeLib);
  platform::forget(procTwice);

  EXPECT_EQ(platform::call(procTwice, 1), 2);
  EXPECT_EQ(logged.loads, (std::vector<std::string>{"fake.dll", "fake.dll"}));
}

#ifdef _WIN32

// --- the system's loader -------------------------------------------------------

platform::library kernel32{"kernel32.dll", &platform::systemLoader};
platform::procedureLike<decltype(&::GetCurrentProcessId)> procGetCurrentProcessId{
    {"GetCurrentProcessId", &kernel32}};
platform::procedure<int()> procNoSuchProcedure{{"KeywrightNoSuchProcedure", &kernel32}};

TEST(SystemLoader, ResolvesFromTheSystemFolderAndCalls) {
  platform::forget(kernel32);
  platform::forget(procGetCurrentProcessId);
  platform::forget(procNoSuchProcedure);

  EXPECT_EQ(platform::call(procGetCurrentProcessId), GetCurrentProcessId());
  EXPECT_EQ(kernel32.module, reinterpret_cast<std::uintptr_t>(GetModuleHandleW(L"kernel32.dll")));
  EXPECT_EQ(platform::call(procNoSuchProcedure), 0);
  EXPECT_EQ(procNoSuchProcedure.address, nullptr);
}

// Only a bare name is loaded, and only from the system folder: a library beside
// the program (where the system's own search would find it first) or a path is
// not.
TEST(SystemLoader, LoadsNothingButTheSystemFoldersLibraries) {
  // Beside the program, so the ordinary search finds it: proof that it is there.
  const HMODULE beside = LoadLibraryW(L"" KEYWRIGHT_PROBE_DLL);
  ASSERT_NE(beside, nullptr) << "the probe library is not beside the test program";
  FreeLibrary(beside);

  struct row {
    const char* name;
    const char* fileName;
    bool loads;
  };
  const row rows[] = {
      {"a library of the system folder", "kernel32.dll", true},
      {"a name in capitals", "KERNEL32.DLL", true},
      {"a library beside the program", KEYWRIGHT_PROBE_DLL, false},
      {"no such library", "keywright-no-such-library.dll", false},
      {"a full path, even to the system's own", "C:\\windows\\system32\\kernel32.dll", false},
      {"a relative path", ".\\" KEYWRIGHT_PROBE_DLL, false},
      {"a forward slash", "./" KEYWRIGHT_PROBE_DLL, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::uintptr_t module = platform::systemLoader.load(r.fileName);
    EXPECT_EQ(module != 0, r.loads);
  }
  EXPECT_EQ(platform::systemLoader.find(platform::systemLoader.load("kernel32.dll"),
                                        "KeywrightNoSuchProcedure"),
            nullptr);
}

#endif

}  // namespace
}  // namespace keywright
