// GET and POST through libcurl. One easy handle per request; nothing is kept.
#include <curl/curl.h>

#include <memory>

#include "cli/http.h"
#include "config/catalogue/messages.h"

namespace keywright::http {
namespace {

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
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  const std::unique_ptr<CURL, void (*)(CURL*)> curl(initialised ? curl_easy_init() : nullptr,
                                                    curl_easy_cleanup);
  if (!curl) {
    reply.failure = transportFailure::connection;
    reply.failureText = curlStartFailedText;
    return reply;
  }
  const std::string authorization = "Authorization: Bearer " + std::string(bearerToken);
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, "Accept: application/json");
  if (body != nullptr) headers = curl_slist_append(headers, "Content-Type: application/json");
  const std::unique_ptr<curl_slist, void (*)(curl_slist*)> headerList(headers, curl_slist_free_all);

  received into;
  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeoutSeconds);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &into);
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }

  const CURLcode done = curl_easy_perform(h);
  if (into.tooLarge) {
    reply.failure = transportFailure::tooLarge;
    reply.failureText = fillText(answerTooLargeText, {{"limit", answerLimitText}});
    return reply;
  }
  if (done != CURLE_OK) {
    reply.failure = kindOf(done);
    reply.failureText = errorText[0] != '\0' ? errorText : curl_easy_strerror(done);
    return reply;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* contentType = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  reply.status = status;
  if (contentType != nullptr) reply.contentType = contentType;
  reply.body = std::move(into.body);
  return reply;
}

}  // namespace keywright::http
