#include "tests/ui/window_fixture.h"

#include <algorithm>

#include "app/main.h"
#include "tests/tools/fake_tasklist.h"
#include "ui/window.h"

namespace keywright::uitest {

namespace {

const char* const fakeVariables[] = {
    "KEYWRIGHT_FAKE_STDOUT",    "KEYWRIGHT_FAKE_REPEAT", "KEYWRIGHT_FAKE_STDERR",
    "KEYWRIGHT_FAKE_SEQUENCE",  "KEYWRIGHT_FAKE_EXIT",   "KEYWRIGHT_FAKE_ABORT",
    "KEYWRIGHT_FAKE_STDIN_LOG",
};

}  // namespace

void windowTest::SetUp() {
  temporaryDirectoryTest::SetUp();
  headless::reset();
  handles = {};
  for (const char* name : fakeVariables) changeVariable(name, std::nullopt);
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  testtools::plantFakeTasklist(bin);
  changeVariable("PATH", testkit::utf8(bin));
  argsLog = root / "tasklist-args.log";
  changeVariable("KEYWRIGHT_FAKE_ARGS_LOG", testkit::utf8(argsLog));
  home = testkit::utf8(root / testkit::fsPath("用户 home") / ".codex");
  changeVariable("CODEX_HOME", home);
}

void windowTest::TearDown() {
  headless::reset();
  handles = {};
  temporaryDirectoryTest::TearDown();
}

void windowTest::codexRunning(bool running) {
  changeVariable("KEYWRIGHT_FAKE_STDOUT",
                 running ? std::optional<std::string>("Image Name  PID\nCodex.exe  4242 Console\n")
                         : std::nullopt);
}

int windowTest::tasklistRuns() const {
  if (!fs::exists(argsLog)) return 0;
  const std::string log = testkit::readBytes(argsLog);
  // Each run logs its two arguments, one per line.
  return static_cast<int>(std::count(log.begin(), log.end(), '\n')) / 2;
}

void windowTest::startWindow() {
  keywright::main();
  ASSERT_NE(handles.window, 0u);
  ASSERT_NE(handles.apiKey, 0u);
  ASSERT_NE(handles.summary, 0u);
  forgetRecords();
}

void windowTest::forgetRecords() {
  headless::world& world = system();
  world.calls.clear();
  world.messageBoxes.clear();
  world.shellOpens.clear();
  world.sent.clear();
  world.delivered.clear();
  world.defaulted.clear();
  world.translated.clear();
  world.getMessageFilters.clear();
  world.quitCodes.clear();
  world.shows.clear();
  world.updates.clear();
  world.textWrites.clear();
  world.adjusts.clear();
  world.placements.clear();
  world.deleted.clear();
}

bool windowTest::summaryRefreshed() const {
  const auto& writes = headless::state().textWrites;
  return std::any_of(writes.begin(), writes.end(),
                     [](const auto& write) { return write.first == handles.summary; });
}

}  // namespace keywright::uitest
