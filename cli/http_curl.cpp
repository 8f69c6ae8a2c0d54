// GET and POST through libcurl. One easy handle per request; nothing is kept.
// libcurl.so.4 is loaded at the first request and only the procedures below
// are looked up (platform/system_library.h), so keywright-cli does not link
// libcurl and starts where it is not installed (a fresh WSL distribution);
// there the request fails with transportFailure::noClient.
// The header gives the types, constants and prototypes only.
#include <curl/curl.h>

#include <memory>

#include "cli/http.h"
#include "config/catalogue/messages.h"
#include "platform/system_library.h"

namespace keywright::http {
namespace {

// The soname of libcurl's ABI since 2006; its -dev package's libcurl.so is
// only a link for the linker and may be absent.
#ifdef __APPLE__
constexpr const char* curlFileName = "libcurl.4.dylib";
#else
constexpr const char* curlFileName = "libcurl.so.4";
#endif
platform::library curlLibrary{curlFileName, &platform::systemLoader};

// One procedure a line; clang-format would pack them differently on each run.
// clang-format off
#define KEYWRIGHT_CURL_PROCEDURES(X) \
  X(curl_global_init)                \
  X(curl_easy_init)                  \
  X(curl_easy_cleanup)               \
  X(curl_easy_setopt)                \
  X(curl_easy_perform)               \
  X(curl_easy_getinfo)               \
  X(curl_easy_strerror)              \
  X(curl_slist_append)               \
  X(curl_slist_free_all)
// clang-format on

// Typed from the header's own declarations (decltype only: nothing is linked).
#define KEYWRIGHT_CURL_RECORD(name) \
  platform::procedureLike<decltype(&::name)> proc_##name{{#name, &curlLibrary}};
KEYWRIGHT_CURL_PROCEDURES(KEYWRIGHT_CURL_RECORD)
#undef KEYWRIGHT_CURL_RECORD

// Whether every procedure is there, so a request is never sent half way.
bool curlLoaded() {
  bool all = true;
#define KEYWRIGHT_CURL_RESOLVE(name) all = platform::resolve(proc_##name) != nullptr && all;
  KEYWRIGHT_CURL_PROCEDURES(KEYWRIGHT_CURL_RESOLVE)
#undef KEYWRIGHT_CURL_RESOLVE
  return all;
}

// The procedure as its own type. setopt and getinfo take variable arguments,
// which platform::call cannot forward; every record is resolved before use.
template <typename Prototype>
Prototype* fn(platform::procedure<Prototype>& proc) {
  return reinterpret_cast<Prototype*>(platform::resolve(proc));
}

// Connecting alone may take at most this long, within the whole timeout.
constexpr long connectTimeoutSeconds = 5;

struct received {
  std::string body;
  bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* into = static_cast<received*>(user);
  const std::size_t bytes = size * count;
  const std::size_t room = maxBodyBytes - into->body.size();
  if (bytes > room) {
    // Taking less than was given ends the transfer (CURLE_WRITE_ERROR).
    into->tooLarge = true;
    return 0;
  }
  into->body.append(data, bytes);
  return bytes;
}

transportFailure kindOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return transportFailure::timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return transportFailure::tls;
    default: return transportFailure::connection;
  }
}

}  // namespace

modelsReply request(const std::string& url, std::string_view bearerToken, const std::string* body) {
  modelsReply reply;
  if (!sendableToken(bearerToken)) {
    reply.failure = transportFailure::refusedInput;
    reply.failureText = keyNotSendableText;
    return reply;
  }
  if (!curlLoaded()) {
    reply.failure = transportFailure::noClient;
    reply.failureText = curlMissingText;
    return reply;
  }
  static const bool initialised = fn(proc_curl_global_init)(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(
      initialised ? fn(proc_curl_easy_init)() : nullptr, fn(proc_curl_easy_cleanup));
  if (!curl) {
    reply.failure = transportFailure::connection;
    reply.failureText = curlStartFailedText;
    return reply;
  }
  const std::string authorization = "Authorization: Bearer " + std::string(bearerToken);
  auto* const append = fn(proc_curl_slist_append);
  curl_slist* headers = append(nullptr, authorization.c_str());
  headers = append(headers, "Accept: application/json");
  if (body != nullptr) headers = append(headers, "Content-Type: application/json");
  const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers,
                                                                      fn(proc_curl_slist_free_all));

  received into;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  auto* const setopt = fn(proc_curl_easy_setopt);
  setopt(h, CURLOPT_URL, url.c_str());
  // libcurl before 7.85 (Ubuntu 22.04 has 7.81) does not know this option and
  // says so; the address is http(s) all the same and redirects are not followed.
  setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
  setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  setopt(h, CURLOPT_NOSIGNAL, 1L);
  setopt(h, CURLOPT_ERRORBUFFER, errorText);
  setopt(h, CURLOPT_WRITEFUNCTION, collect);
  setopt(h, CURLOPT_WRITEDATA, &into);
  if (body != nullptr) {
    setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }

  const CURLcode done = fn(proc_curl_easy_perform)(h);
  if (into.tooLarge) {
    reply.failure = transportFailure::tooLarge;
    reply.failureText = fillText(answerTooLargeText, {{"limit", answerLimitText}});
    return reply;
  }
  if (done != CURLE_OK) {
    reply.failure = kindOf(done);
    reply.failureText = errorText[0] != '\0' ? errorText : fn(proc_curl_easy_strerror)(done);
    return reply;
  }
  long status = 0;
  auto* const getinfo = fn(proc_curl_easy_getinfo);
  getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* contentType = nullptr;
  getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  reply.status = status;
  if (contentType != nullptr) reply.contentType = contentType;
  reply.body = std::move(into.body);
  return reply;
}

}  // namespace keywright::http
