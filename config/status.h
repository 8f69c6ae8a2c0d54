// The one-line status summary and the running-Codex test.
#pragma once

#include <string>
#include <string_view>

namespace keywright {

// "<exists>    <backup>    <running>", never failing.
std::string summaryFor(std::string_view codexHome);

// Runs `tasklist /FI "IMAGENAME eq Codex.exe"`; true only when it exits 0 and
// its output holds the bytes "Codex.exe".
bool isCodexRunning();

}  // namespace keywright
