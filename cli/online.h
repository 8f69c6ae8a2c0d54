// The online check of keywright-cli doctor: the requests go out through the
// command line's HTTP client (cli/http.h); the core judges the answers
// (config/doctor/online.h). The window never makes a request.
#pragma once

#include <vector>

#include "config/doctor/doctor.h"

namespace keywright {

// One GET <baseURL>/models with the bearer token, bounded in time, then the
// Responses probe after a model list; the outcome as findings (none when the
// gateway answers and lists the model). Without the Keywright provider in the
// file, the one finding that the check was skipped.
std::vector<finding> checkOnline(const gatewayAccess& access);

}  // namespace keywright
