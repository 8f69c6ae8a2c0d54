#include "ui/commands.h"

#include <vector>

#include "config/catalogue/gateway.h"
#include "config/doctor/codex_check.h"
#include "config/doctor/doctor.h"
#include "config/rules/inputs.h"
#include "config/rules/text.h"
#include "config/store/backup.h"
#include "config/store/home.h"
#include "config/store/questions.h"
#include "config/store/reports.h"
#include "config/store/status.h"
#include "config/store/update.h"
#include "platform/platform.h"
#include "ui/procs.h"
#include "ui/text16.h"

namespace keywright {

namespace {

// Every box may quote text from outside (a path, the file's own words, the
// system's message): its control characters are shown, not obeyed.
std::int32_t messageBox(handle owner, std::string_view text, std::uint32_t style) {
  const utf16Buffer body = utf16Ptr(visibleText(text));
  const utf16Buffer caption = utf16Ptr(dialogCaption);
  return call(procMessageBoxW, owner, body.get(), caption.get(), style);
}

void shellOpen(std::string_view target) {
  const utf16Buffer verb = utf16Ptr(shellVerb);
  const utf16Buffer file = utf16Ptr(target);
  call(procShellExecuteW, handles.window, verb.get(), file.get(), nullptr, nullptr, swShow);
}

}  // namespace

void showInfo(handle hwnd, std::string_view text) {
  messageBox(hwnd, text, mbOK | mbIconInfo);
}

void showError(handle hwnd, std::string_view text) {
  messageBox(hwnd, text, mbOK | mbIconError);
}

std::int32_t askYesNo(std::string_view text) {
  return messageBox(handles.window, text, mbYesNo | mbIconQuestion);
}

std::string getText(handle hwnd) {
  const std::int32_t length = call(procGetWindowTextLengthW, hwnd);
  if (length <= 0) return {};
  std::vector<char16_t> buf(static_cast<std::size_t>(length) + 1, 0);
  call(procGetWindowTextW, hwnd, buf.data(), length + 1);
  std::size_t used = 0;
  while (used < buf.size() && buf[used] != 0) ++used;
  return fromUtf16(buf.data(), used);
}

void setText(handle hwnd, std::string_view text) {
  const utf16Buffer units = utf16Ptr(text);
  call(procSetWindowTextW, hwnd, units.get());
}

void applyConfig() {
  // The home first, as on the command line: a CODEX_HOME that cannot be used is
  // named before the key is judged or anything is asked.
  const result<std::string> home = defaultCodexHome();
  if (!home.ok()) {
    showError(handles.window, std::string(applyFailedPrefix) + home.error);
    return;
  }
  const result<checkedInputs> inputs =
      checkInputs(getText(handles.apiKey), gatewayBaseURL, builtinProviderID, builtinProviderName);
  if (!inputs.ok()) {
    // The key is the only input typed here: an empty one gets the window's own hint.
    showError(handles.window, inputs.kind == errorKind::emptyKey
                                  ? std::string(emptyKeyMessage)
                                  : std::string(applyFailedPrefix) + inputs.error);
    return;
  }
  for (const writeQuestion& asked : writeQuestions) {
    if (asked.applies(inputs.value, home.value) && askYesNo(asked.question()) != idYes) return;
  }
  const result<applyResult> written = writeConfig(home.value, inputs.value);
  if (!written.ok()) {
    showError(handles.window, std::string(applyFailedPrefix) + written.error);
    return;
  }
  // The key is in the file now. Left in the field, a later paste would be
  // appended to it and two keys written as one.
  setText(handles.apiKey, "");
  // The file is judged as Codex will read it; the box keeps its text and, when
  // Codex would refuse the file or go around the gateway, says so under it.
  const std::vector<finding> problems = loadProblems(home.value);
  if (problems.empty()) {
    showInfo(handles.window, applySuccessText(written.value));
  } else {
    messageBox(handles.window,
               applySuccessText(written.value) + "\n\n" + std::string(problemsLead) + "\n" +
                   problemLines(home.value, problems, "\n"),
               mbOK | mbIconWarning);
  }
  refreshSummary();
}

void restoreBackup() {
  const result<std::string> home = defaultCodexHome();
  const result<restoreResult> restored =
      home.ok() ? restoreLatestBackup(home.value) : result<restoreResult>(fail(home));
  if (!restored.ok()) {
    showError(handles.window, std::string(restoreFailedPrefix) + restored.error);
    return;
  }
  showInfo(handles.window, restoreSuccessText(restored.value));
  refreshSummary();
}

void refreshSummary() {
  const result<std::string> home = defaultCodexHome();
  setText(handles.summary, visibleText(home.ok() ? summaryFor(home.value) : home.error));
}

void detectStatus() {
  const result<std::string> home = defaultCodexHome();
  if (!home.ok()) {
    refreshSummary();
    return;
  }
  std::string text = summaryFor(home.value);
  std::vector<finding> problems = loadProblems(home.value);
  // The Codex on this machine, when there is one, has the last word on its
  // own configuration; the window waits for it at most its time bound.
  if (const std::string codex = findCodex(""); !codex.empty()) {
    const codexCheck asked = askCodexAbout(codex, home.value);
    if (asked.outcome == codexOutcome::refused) {
      for (finding& f : codexFindings(asked, false)) problems.push_back(std::move(f));
    }
  }
  // A multi-line edit control breaks lines only at CR LF.
  if (!problems.empty()) text += "\r\n" + problemLines(home.value, problems, "\r\n");
  setText(handles.summary, visibleText(text));
}

void openCodexHome() {
  const result<std::string> home = defaultCodexHome();
  if (!home.ok()) {
    // Opening it would create a folder nobody reads, as "~" in the current directory.
    showError(handles.window, home.error);
    return;
  }
  // The folder is opened whether or not it could be created; the shell reports the rest.
  static_cast<void>(platform::makeDirectories(home.value));
  shellOpen(home.value);
}

void openNewAPI() {
  shellOpen(gatewayConsoleURL);
}

}  // namespace keywright
