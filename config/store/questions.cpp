#include "config/store/questions.h"

#include "config/catalogue/messages.h"
#include "config/store/status.h"

namespace keywright {

constexpr std::array<writeQuestion, 2> writeQuestions = {{
    // A key without the gateway's prefix may be something else pasted by mistake.
    {[](const checkedInputs& inputs, std::string_view) { return !hasKeyPrefix(inputs.apiKey); },
     prefixQuestion, prefixRefusal, nullptr},
    // A running Codex may write its own config back when it exits.
    {[](const checkedInputs&, std::string_view codexHome) { return isCodexRunning(codexHome); },
     codexRunningQuestion, codexRunningRefusal, codexRunningNote},
}};

}  // namespace keywright
