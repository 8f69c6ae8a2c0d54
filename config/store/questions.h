// The questions asked before a write.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/rules/inputs.h"

namespace keywright {

// The questions both front ends put to the user between the input check and
// the write, in this order; the write goes ahead only when each one that
// applies is answered yes. `applies` is asked only when the question's turn
// comes (the running-Codex test starts a program), with the Codex home about
// to be written. The front ends differ only
// in how they ask: a Yes/No box, the terminal, or with no terminal the
// refusal, which --yes answers in advance (and then `goneAheadNote`, when
// there is one, is shown).
struct writeQuestion {
  bool (*applies)(const checkedInputs& inputs, std::string_view codexHome);
  std::string (*question)();
  std::string (*refusal)();
  std::string (*goneAheadNote)();  // null: nothing to say
};
extern const std::array<writeQuestion, 2> writeQuestions;

}  // namespace keywright
