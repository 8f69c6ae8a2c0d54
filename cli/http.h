// The command line's HTTP requests, for the doctor's online check: a GET, and
// a POST with a JSON body, each with a bearer token and bounded in time.
// libcurl on Linux and macOS (http_curl.cpp, loaded at the first request, so
// the program runs without it and says so when it goes online), WinHTTP on Windows
// (http_winhttp.cpp, loaded from the system folder at its first use, so
// keywright-cli.exe does not import it). Redirects are not followed: the
// token goes to the address in the file and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/doctor/online.h"

namespace keywright::http {

// The whole request, connection and TLS included, ends within this time.
inline constexpr long timeoutSeconds = 10;
// A models list is small. An answer that goes on past this is not read any
// further: the request ends at once with transportFailure::tooLarge, rather
// than reading a gateway that streams without end until the time is up.
inline constexpr std::size_t maxBodyBytes = 1 << 20;  // answerLimitText says it to the user

// `url` must begin with http:// or https://. A token with control characters
// or non-ASCII bytes is not sent (it would end the header line): the reply
// then carries transportFailure::refusedInput.
modelsReply get(const std::string& url, std::string_view bearerToken);
// The same with POST and `jsonBody` as an application/json body.
modelsReply post(const std::string& url, std::string_view bearerToken, std::string_view jsonBody);

// The one request each client makes (http_curl.cpp, http_winhttp.cpp), which
// get and post call: a POST of `jsonBody` when given, a GET otherwise.
modelsReply request(const std::string& url, std::string_view bearerToken,
                    const std::string* jsonBody);

// Whether `token` can go into an Authorization header as it is.
bool sendableToken(std::string_view token);

}  // namespace keywright::http
