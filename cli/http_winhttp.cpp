// GET and POST through WinHTTP. winhttp.dll is loaded from the system folder only, at
// the first request, so keywright-cli.exe does not import it and a DLL of that
// name beside the program is never loaded (platform/system_library.h). Each
// procedure is typed from the system's own declaration (decltype only: that adds
// no import).
#include <windows.h>
// winhttp.h needs the types windows.h declares.
#include <winhttp.h>

#include <string>

#include "cli/http.h"
#include "config/catalogue/messages.h"
#include "platform/platform.h"
#include "platform/system_library.h"

namespace keywright::http {
namespace {

// WinHttpSetTimeouts takes milliseconds as int, while timeoutSeconds counts seconds.
constexpr int timeoutMilliseconds = static_cast<int>(timeoutSeconds * 1000);
constexpr const wchar_t* userAgent = L"keywright-cli";

// One procedure a line; clang-format would pack them differently on each run.
// clang-format off
#define KEYWRIGHT_WINHTTP_PROCEDURES(X) \
  X(WinHttpOpen)                        \
  X(WinHttpConnect)                     \
  X(WinHttpOpenRequest)                 \
  X(WinHttpSendRequest)                 \
  X(WinHttpReceiveResponse)             \
  X(WinHttpQueryHeaders)                \
  X(WinHttpReadData)                    \
  X(WinHttpCloseHandle)                 \
  X(WinHttpSetTimeouts)                 \
  X(WinHttpCrackUrl)                    \
  X(WinHttpSetOption)
// clang-format on

using platform::call;

platform::library winhttpLibrary{"winhttp.dll", &platform::systemLoader};

// For WinHttpOpen this defines procWinHttpOpen, typed by decltype and looked up by the text
// "WinHttpOpen". A procedure added to the list above therefore gets its record and its check in
// winhttpLoaded together.
#define KEYWRIGHT_WINHTTP_RECORD(name) \
  platform::procedureLike<decltype(&::name)> proc##name{{#name, &winhttpLibrary}};
KEYWRIGHT_WINHTTP_PROCEDURES(KEYWRIGHT_WINHTTP_RECORD)
#undef KEYWRIGHT_WINHTTP_RECORD

// Whether every procedure is there, so a request is never sent half way.
bool winhttpLoaded() {
  bool all = true;
// resolve stands left of && so that it runs for each procedure, even after one was missing; with
// the operands swapped, the first miss would skip the rest.
#define KEYWRIGHT_WINHTTP_RESOLVE(name) all = platform::resolve(proc##name) != nullptr && all;
  KEYWRIGHT_WINHTTP_PROCEDURES(KEYWRIGHT_WINHTTP_RESOLVE)
#undef KEYWRIGHT_WINHTTP_RESOLVE
  return all;
}

// Closes a WinHTTP handle when it goes out of scope.
struct closer {
  // Null when the call that should have opened it failed. A copy would close the same handle
  // twice, so closers are initialised in place and not passed around.
  HINTERNET h;
  ~closer() {
    if (h != nullptr) call(procWinHttpCloseHandle, h);
  }
};

std::string systemText(DWORD code) {
  // winhttp.dll holds the texts of its own codes; its record keeps the handle as a number.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  const auto module = reinterpret_cast<HMODULE>(winhttpLibrary.module.load());
  wchar_t* buffer = nullptr;
  // Inserts are ignored because no arguments are passed for them. The module flag is set only with
  // a module, since a null one would mean the program's own file.
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                      FORMAT_MESSAGE_FROM_SYSTEM | (module ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  // With ALLOCATE_BUFFER the function stores the address of its own buffer, so it wants a pointer
  // to the pointer, hence the cast. The buffer is released with LocalFree below, after the text is
  // copied.
  const DWORD units =
      FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = units != 0 ? platform::utf8FromWide({buffer, units})
                                : "winhttp error #" + std::to_string(code);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end in a line break, which would split the caller's output.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Takes the code as an argument so that GetLastError is read before any other call, or a closer's
// destructor, can change it. Codes that are neither timeout nor TLS, such as a URL that cannot be
// split, count as connection failures.
modelsReply failed(DWORD code) {
  modelsReply reply;
  reply.failureText = systemText(code);
  if (code == ERROR_WINHTTP_TIMEOUT) {
    reply.failure = transportFailure::timeout;
  } else if (code == ERROR_WINHTTP_SECURE_FAILURE || code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR ||
             code == ERROR_WINHTTP_SECURE_INVALID_CERT ||
             code == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID ||
             code == ERROR_WINHTTP_SECURE_CERT_CN_INVALID ||
             code == ERROR_WINHTTP_SECURE_INVALID_CA ||
             code == ERROR_WINHTTP_SECURE_CERT_REV_FAILED ||
             code == ERROR_WINHTTP_SECURE_CERT_REVOKED) {
    reply.failure = transportFailure::tls;
  } else {
    reply.failure = transportFailure::connection;
  }
  return reply;
}

// Asks twice: first without a buffer for the size in bytes, final null included, then for the
// value, when bytes becomes the length without the null. "application/json" gives 34 bytes, a
// buffer of 18 units, then 32 bytes and so 16 characters. A missing header gives an empty string.
std::string header(HINTERNET request, DWORD which) {
  DWORD bytes = 0;
  call(procWinHttpQueryHeaders, request, which, WINHTTP_HEADER_NAME_BY_INDEX,
       WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  if (!call(procWinHttpQueryHeaders, request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(),
            &bytes, WINHTTP_NO_HEADER_INDEX))
    return {};
  return platform::utf8FromWide({value.data(), bytes / sizeof(wchar_t)});
}

}  // namespace

modelsReply request(const std::string& url, std::string_view bearerToken, const std::string* body) {
  // The token is checked before the library is loaded, so a refused one causes no network work.
  if (!sendableToken(bearerToken)) {
    modelsReply reply;
    reply.failure = transportFailure::refusedInput;
    reply.failureText = keyNotSendableText;
    return reply;
  }
  if (!winhttpLoaded()) {
    modelsReply reply;
    reply.failure = transportFailure::connection;
    reply.failureText = winhttpMissingText;
    return reply;
  }

  // The pointers in parts point into this string, so it must stay alive and unchanged until host
  // and path are copied.
  std::wstring address = platform::wideFromUtf8(url);
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer asks WinHttpCrackUrl for a pointer into the URL and the
  // part's length, instead of a copy.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!call(procWinHttpCrackUrl, address.c_str(), 0, 0, &parts)) return failed(GetLastError());
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  // The query is split off as extra information and must be joined again: "/v1/models" and "?a=1"
  // give "/v1/models?a=1".
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

  // The three closers are destroyed in reverse order: request, connection, session.
  const closer session{call(procWinHttpOpen, userAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                            WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)};
  if (session.h == nullptr) return failed(GetLastError());
  // Set on the session before the other handles are opened, because they inherit it. The four
  // limits cover name resolution, connecting, sending and receiving, each separately.
  call(procWinHttpSetTimeouts, session.h, timeoutMilliseconds, timeoutMilliseconds,
       timeoutMilliseconds, timeoutMilliseconds);
  const closer connection{call(procWinHttpConnect, session.h, host.c_str(), parts.nPort, 0)};
  if (connection.h == nullptr) return failed(GetLastError());
  const closer request{call(
      procWinHttpOpenRequest, connection.h, body != nullptr ? L"POST" : L"GET", path.c_str(),
      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0)};
  if (request.h == nullptr) return failed(GetLastError());
  // A redirect comes back as a plain 3xx status, and the bearer token is not sent on to another
  // address. This must be set before the request is sent.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  call(procWinHttpSetOption, request.h, WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
       sizeof noRedirects);

  std::wstring headers = L"Authorization: Bearer " + platform::wideFromUtf8(bearerToken) +
                         L"\r\nAccept: application/json\r\n";
  if (body != nullptr) headers += L"Content-Type: application/json\r\n";
  // WinHTTP sends the body as it is; it must stay alive until the call returns.
  void* data = body != nullptr ? const_cast<char*>(body->data()) : WINHTTP_NO_REQUEST_DATA;
  const DWORD size = body != nullptr ? static_cast<DWORD>(body->size()) : 0;
  // The header length counts characters, not bytes. size is given twice, as the length of this
  // data and as the total, so the whole body goes out in this call. The answer is awaited only if
  // sending succeeded.
  if (!call(procWinHttpSendRequest, request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
            data, size, size, 0) ||
      !call(procWinHttpReceiveResponse, request.h, nullptr)) {
    return failed(GetLastError());
  }

  modelsReply reply;
  DWORD status = 0;
  DWORD statusBytes = sizeof status;
  // The number flag makes WinHTTP write the status as a DWORD instead of text. An error status
  // such as 401 is no failure here: it is returned with its body.
  call(procWinHttpQueryHeaders, request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
       WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusBytes, WINHTTP_NO_HEADER_INDEX);
  reply.status = static_cast<long>(status);
  reply.contentType = header(request.h, WINHTTP_QUERY_CONTENT_TYPE);
  char buffer[8192];
  for (;;) {
    DWORD read = 0;
    if (!call(procWinHttpReadData, request.h, buffer, sizeof buffer, &read))
      return failed(GetLastError());
    // A successful read of zero bytes marks the end of the answer.
    if (read == 0) break;
    // The body never exceeds maxBodyBytes, so the subtraction cannot wrap; an answer of exactly
    // that size is accepted. A fresh reply is returned so that no partial body goes with the
    // failure.
    if (read > maxBodyBytes - reply.body.size()) {
      modelsReply tooLarge;
      tooLarge.failure = transportFailure::tooLarge;
      tooLarge.failureText = fillText(answerTooLargeText, {{"limit", answerLimitText}});
      return tooLarge;
    }
    reply.body.append(buffer, read);
  }
  return reply;
}

}  // namespace keywright::http
