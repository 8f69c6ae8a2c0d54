// How keywright-cli doctor prints a diagnosis: one Chinese line per finding,
// naming the file and line, then the verdict; or one JSON document for
// scripts. The key is never printed: the findings do not hold it, and the
// gateway access is reported without it.
#pragma once

#include <string>

#include "config/doctor/codex_check.h"
#include "config/doctor/doctor.h"

namespace keywright {

std::string doctorReport(const codexHomeState& state, const diagnosis& found);

// {"ok": ..., "codexHome": ..., "configPath": ..., "provider": {...} | null,
//  "codex": {"program", "version", "result", "message"},
//  "findings": [{"severity", "code", "file", "line", "column", "message"}]}
// "codex" tells what the Codex asked answered ("result": outcomeName; program
// and version empty when unknown, message its words when it refused).
std::string doctorJSON(const codexHomeState& state, const diagnosis& found,
                       const codexCheck& asked);

}  // namespace keywright
