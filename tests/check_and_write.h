// The apply as both front ends run it once every question is answered yes:
// the inputs checked once, then the write. For tests about what an apply does
// with given raw inputs.
#pragma once

#include <string_view>

#include "config/rules/inputs.h"
#include "config/store/update.h"

namespace keywright {

inline result<applyResult> checkAndWriteConfig(std::string_view codexHome, std::string_view apiKey,
                                               std::string_view baseURL,
                                               std::string_view providerID,
                                               std::string_view providerName) {
  result<checkedInputs> inputs = checkInputs(apiKey, baseURL, providerID, providerName);
  if (!inputs.ok()) return fail(std::move(inputs.error));
  return writeConfig(codexHome, inputs.value);
}

}  // namespace keywright
