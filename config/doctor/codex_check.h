// The doctor's rules stop where Codex's configuration goes on (hundreds of
// keys and enumerations, and a new Codex every few days): the Codex installed
// on this machine is asked as well. It loads the configuration as it does at
// its start (`codex features list`: the whole configuration, Codex's other
// layers included, no request anywhere) from a copy of config.toml in a
// scratch folder of its own, so it cannot change a file in the home; its time
// is bounded, and its words are handed on as text for the usual escaping.
//
//   const std::string program = findCodex(options.codex);  // "" when none
//   const codexCheck asked = askCodex(program, state, modelQuestion::ask);
//   for (finding& f : codexFindings(asked, !options.codex.empty())) found.findings.push_back(f);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/doctor/doctor.h"

namespace keywright {

// Long enough for a config.toml of a few megabytes (Codex needs about 2 s
// for 1 MB, a minute for 20 MB), short enough for a window that waits.
inline constexpr int codexCheckMilliseconds = 20000;

// unknownProgram: it ran but gave no version, so it is not taken for Codex
// (another program of that name, or a broken install).
enum class codexOutcome {
  notFound,
  notStarted,
  unknownProgram,
  notAsked,
  loaded,
  refused,
  timedOut
};

struct codexCheck {
  codexOutcome outcome = codexOutcome::notFound;
  std::string program;     // the program run
  std::string version;     // as it told it ("0.177.3"); empty when unknown
  std::string words;       // what it said when it refused, on one line
  std::string configPath;  // the user's config.toml, whose copy it was given
  // The model it requests when no layer sets one, the first of its catalogue
  // as it printed it; empty when not asked or it could not tell.
  std::string defaultModel;
};

// Whether Codex is also asked which model it requests by default: only when
// no layer sets one, since the answer costs one more run.
enum class modelQuestion { skip, ask };

// `given` (the --codex option) when not empty, else `codex` on the search path.
// On Windows the npm shims (codex.cmd, codex.ps1) lead to the codex.exe of the
// package they start, and a codex.exe on the path is taken first. "" when
// none is found.
std::string findCodex(std::string_view given);

// Asks `program` whether it loads the configuration of `state` (config.toml as
// read there; Codex's other layers from its own places). Nothing of the home
// is given to it but that copy. With modelQuestion::ask and a configuration
// it loaded, one more run within the same bound (`codex debug models
// --bundled`, which reads its catalogue and sends nothing) names its default
// model; a Codex without that command (0.50.0 has none) leaves it unknown.
codexCheck askCodex(std::string_view program, const codexHomeState& state,
                    modelQuestion question = modelQuestion::skip,
                    int timeoutMilliseconds = codexCheckMilliseconds);

// The first model id of Codex's catalogue as `debug models` prints it
// ({"models": [{"slug": ...}, ...]}), after whatever warnings came first; the
// rest of the document need not be there (the output is cut at a bound).
// Empty when the output holds no such catalogue.
std::string firstCatalogueModel(std::string_view output);

// Whether the configuration judged sets no model in any layer Codex reads.
bool setsNoModel(const diagnosis& found);
// The same for the window: config.toml of `codexHome` read here; its default
// model asked too with modelQuestion::ask, within the same bound.
codexCheck askCodexAbout(std::string_view program, std::string_view codexHome,
                         modelQuestion question = modelQuestion::skip,
                         int timeoutMilliseconds = codexCheckMilliseconds);

// The findings of one check: Codex's refusal is an error, placed at the
// user's config.toml (Codex's words name the file when it is another); it
// loaded, it ran out of time, none was found, or the program (found or given
// by hand) did not start or is no Codex are notes: a Codex that could not be
// asked leaves the verdict to the file's own findings. The default model it
// named is a note of its own.
std::vector<finding> codexFindings(const codexCheck& asked, bool givenByHand,
                                   int timeoutMilliseconds = codexCheckMilliseconds);

// Codex's answer on loading decides over Keywright's prediction of it: when the
// Codex asked loaded the configuration, every error whose rule says Codex will
// refuse to load it (findingKindRow::refusesLoad) becomes a note at the same
// place that names the rule and says Codex loaded it anyway. Otherwise the
// findings stay as they are (a refusal of Codex's stands beside Keywright's).
// The doctor's report and the window's detect both settle their findings so.
void settleWithCodex(std::vector<finding>& findings, const codexCheck& asked);

// The Codex asked as the findings name it: its version and program.
std::string codexName(const codexCheck& asked);

// "loaded", "refused", "timed-out", "not-found", "not-started",
// "unknown-program", "not-asked".
std::string_view outcomeName(codexOutcome outcome);

}  // namespace keywright
