#include "ui/commands.h"

#include <vector>

#include "config/catalogue/gateway.h"
#include "config/doctor/codex_check.h"
#include "config/doctor/doctor.h"
#include "config/doctor/wsl.h"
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

// The window's list of what stops Codex: as keywright-cli apply words it, but
// what is left out is counted without sending the user to the command line.
std::string windowProblemLines(std::string_view home, const std::vector<finding>& problems) {
  return problemLines(home, problems, "\n", moreProblemsWindowText);
}

// After the key field's text was refused: the focus goes to the field with all
// of its text selected, so the next paste replaces it instead of joining it.
void selectKeyField() {
  if (handles.apiKey == 0) return;
  call(procSetFocus, handles.apiKey);
  call(procSendMessageW, handles.apiKey, emSetSel, 0, -1);
}

// Scheme and path taken off an address: what the user knows the gateway by.
std::string_view hostOf(std::string_view address) {
  if (const std::size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    address.remove_prefix(scheme + 3);
  }
  return address.substr(0, address.find_first_of("/?#"));
}

// Characters, not bytes: every byte but a UTF-8 continuation byte starts one.
std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// The key's last few characters, never more: a key too short to spare them
// shows none.
std::string keyTail(std::string_view key) {
  if (characterCount(key) < keyTailShownFrom) return std::string(keyTooShortTail);
  std::size_t start = key.size();
  for (std::size_t taken = 0; taken < keyTailLength && start > 0;) {
    --start;
    if ((static_cast<unsigned char>(key[start]) & 0xC0) != 0x80) ++taken;
  }
  return std::string(key.substr(start));
}

// The paragraph naming where a Codex of this machine reads another
// configuration (inside WSL), after a box's text; nothing when there is none.
std::string wslParagraph(const wslPlaces& places) {
  return places.empty() ? std::string() : "\n\n" + wslPlacesText(places);
}

// Codex's words cut to their first sentence, or two while they stay short;
// `cut` tells whether anything was left out. A sentence ends at a Chinese
// full stop, exclamation or question mark, or at an English one followed by a
// blank (so "config.toml" and "0.177.3" end none). A first sentence longer
// than the box can show well is cut at a character.
constexpr std::size_t wordsShownInBox = 200;  // characters
constexpr std::string_view chineseSentenceEnds[] = {"。", "！", "？"};

// Where the sentence that starts at `from` ends (just after its mark), or the
// text's size when it does not end.
std::size_t sentenceEnd(std::string_view text, std::size_t from) {
  for (std::size_t at = from; at < text.size(); ++at) {
    const char c = text[at];
    if ((c == '.' || c == '!' || c == '?') && (at + 1 == text.size() || text[at + 1] == ' ')) {
      return at + 1;
    }
    for (const std::string_view mark : chineseSentenceEnds) {
      if (text.substr(at).starts_with(mark)) return at + mark.size();
    }
  }
  return text.size();
}

std::string wordsForBox(std::string_view words, bool& cut) {
  std::size_t end = sentenceEnd(words, 0);
  if (const std::size_t second = sentenceEnd(words, end);
      characterCount(words.substr(0, second)) <= wordsShownInBox) {
    end = second;
  }
  std::string shown(trim(words.substr(0, end)));
  cut = !trim(words.substr(end)).empty();
  if (characterCount(shown) > wordsShownInBox) {
    // Up to the first byte of the character after the last one kept.
    std::size_t at = 0;
    for (std::size_t taken = 0; at < shown.size(); ++at) {
      if ((static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) continue;
      if (taken == wordsShownInBox) break;
      ++taken;
    }
    shown = shown.substr(0, at) + std::string(codexWordsCutMark);
    cut = true;
  }
  return shown;
}

// The detect box names a refusal of the Codex asked in its own form: Codex's
// words start a paragraph of their own, cut short.
void wordRefusalForBox(std::vector<finding>& problems, const codexCheck& asked) {
  for (finding& f : problems) {
    if (f.kind != findingKind::codexRefused) continue;
    bool cut = false;
    const std::string words = wordsForBox(asked.words, cut);
    f.text = fillText(detectCodexRefusedText,
                      {{"codex", codexName(asked)},
                       {"words", words},
                       {"more", cut ? detectCodexWordsMoreText : std::string_view()}});
  }
}

// Whether the detect box warns (problems, or a configuration without a key):
// its icon and the status line's mark follow this one rule.
bool detectWarns(const std::vector<finding>& problems, const gatewayAccess& access) {
  return !problems.empty() || (access.found && trim(access.apiKey).empty());
}

// The detect button's answer, from what was found in the Codex home: every
// problem a paragraph of its own.
void showCheck(std::string_view home, const std::vector<finding>& problems,
               const gatewayAccess& access, const wslPlaces& places) {
  const std::string elsewhere = wslParagraph(places);
  if (!problems.empty()) {
    messageBox(
        handles.window,
        fillText(detectProblemsText,
                 {{"problems", problemLines(home, problems, "\n\n", moreProblemsWindowText)}}) +
            elsewhere,
        mbOK | mbIconWarning);
  } else if (!access.found) {
    showInfo(handles.window, std::string(detectNotConfiguredText) + elsewhere);
  } else if (trim(access.apiKey).empty()) {
    messageBox(handles.window,
               fillText(detectNoKeyText, {{"host", hostOf(access.baseURL)}}) + elsewhere,
               mbOK | mbIconWarning);
  } else {
    const std::string model =
        access.defaultModel.empty()
            ? std::string()
            : fillText(detectDefaultModelText, {{"model", access.defaultModel}});
    showInfo(handles.window, fillText(detectReadyText, {{"host", hostOf(access.baseURL)},
                                                        {"tail", keyTail(access.apiKey)}}) +
                                 model + elsewhere);
  }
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
  // Whatever went wrong, the next step is in the key field: the focus goes back
  // there rather than to the button that was pressed.
  if (hwnd != 0 && hwnd == handles.window && handles.apiKey != 0) {
    call(procSetFocus, handles.apiKey);
  }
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
    selectKeyField();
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
  // The file is judged as Codex will read it: when Codex would refuse it or go
  // around the gateway, the box says so first, with the warning icon.
  const std::vector<finding> problems = loadProblems(home.value, written.value.written);
  // Codex inside WSL still reads its own file: the box says where, and what to do.
  const std::string elsewhere = wslParagraph(findWSLPlaces());
  if (problems.empty()) {
    showInfo(handles.window, applySuccessText(written.value) + elsewhere);
  } else {
    messageBox(
        handles.window,
        applySuccessText(written.value, windowProblemLines(home.value, problems)) + elsewhere,
        mbOK | mbIconWarning);
  }
  refreshSummary();
}

// The way back after a first configuration, which left no backup: taking
// Keywright's configuration out, as keywright-cli remove does.
void offerRemoval(const std::string& home) {
  if (askYesNo(restoreOfferRemoveQuestion) != idYes) return;
  const result<applyResult> removed = removeConfig(home, builtinProviderID);
  if (!removed.ok()) {
    showError(handles.window, std::string(removeFailedPrefix) + removed.error);
    return;
  }
  showInfo(handles.window, removeSuccessText(removed.value, builtinProviderID));
  refreshSummary();
}

// Pressed again and again, the button walks back through the backups; where
// it is in the walk is read from the disk (planRestore), so a restart of the
// window does not send it back to the newest. A step back is asked first.
void restoreBackup() {
  const result<std::string> home = defaultCodexHome();
  if (!home.ok()) {
    showError(handles.window, std::string(restoreFailedPrefix) + home.error);
    return;
  }
  const result<restorePlan> plan = planRestore(home.value);
  if (!plan.ok()) {
    if (plan.kind == errorKind::noBackup && planRemoval(home.value, builtinProviderID).found) {
      offerRemoval(home.value);
      return;
    }
    showError(handles.window, std::string(restoreFailedPrefix) + plan.error);
    return;
  }
  const restoreStep step = plan.value.step;
  if (step == restoreStep::noEarlier) {
    showInfo(handles.window, restoreNoEarlierReport(plan.value));
    return;
  }
  if (step == restoreStep::earlier && askYesNo(restoreEarlierQuestionText(plan.value)) != idYes) {
    return;
  }
  const result<restoreResult> restored = step == restoreStep::newest
                                             ? restoreLatestBackup(home.value)
                                             : restoreBackupFile(home.value, plan.value.backupPath);
  if (!restored.ok()) {
    showError(handles.window, std::string(restoreFailedPrefix) + restored.error);
    return;
  }
  showInfo(handles.window, restoreSuccessText(restored.value, step == restoreStep::newest));
  refreshSummary();
}

namespace {

std::string statusLine(const result<std::string>& home) {
  return visibleText(home.ok() ? summaryFor(home.value) : home.error);
}

}  // namespace

void refreshSummary() {
  setText(handles.summary, statusLine(defaultCodexHome()));
}

void detectStatus() {
  // The status field keeps its one line, marked when a problem was found;
  // what was found is answered in a box.
  const result<std::string> home = defaultCodexHome();
  const std::string line = statusLine(home);
  if (!home.ok()) {
    setText(handles.summary, line);  // it names what is wrong with the home
    return;
  }
  std::vector<finding> problems = loadProblems(home.value);
  gatewayAccess access = loadAccess(home.value);
  // The Codex on this machine, when there is one, has the last word on its
  // own configuration; the window waits for it at most its time bound, and
  // says meanwhile what it waits for.
  // A rule's refusal that Codex did not share is no problem the box lists
  // (the doctor keeps it as a note). Only when no model is set is it also
  // asked which one it will request: that answer costs one more start of
  // Codex, within the same bound.
  if (const std::string codex = findCodex(""); !codex.empty()) {
    setText(handles.summary, detectAskingCodexText);
    const codexCheck asked = askCodexAbout(
        codex, home.value, access.modelUnset ? modelQuestion::ask : modelQuestion::skip);
    if (asked.outcome == codexOutcome::refused) {
      for (finding& f : codexFindings(asked, false)) problems.push_back(std::move(f));
    }
    settleWithCodex(problems, asked);
    std::erase_if(problems, [](const finding& f) { return f.level != findingLevel::error; });
    wordRefusalForBox(problems, asked);
    access.defaultModel = asked.defaultModel;
  }
  setText(handles.summary, detectWarns(problems, access)
                               ? std::string(detectProblemMark) + std::string(pieceSeparator) + line
                               : line);
  showCheck(home.value, problems, access, findWSLPlaces());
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
