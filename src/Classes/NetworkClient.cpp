// The synchronous server request and the request builder.
#include "Classes/NetworkClient.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "Classes/AccountRefusal.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {

constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kDefaultRetries = 1;

// Shared by every thread that makes requests; exchanged so each alert shows once.
std::atomic<bool> serverAvailable{true};
std::atomic<bool> outOfDateShown{false};

std::mutex recheckMutex;
std::function<void()>& credentialRecheck() {
  static std::function<void()> recheck;
  return recheck;
}

// 1, 2, 4, 8, 16 s, then 16 s after every later failure.
Duration pauseAfterFailure(int failures) {
  return std::chrono::seconds(1 << std::min(failures - 1, 4));
}

bool isSuccess(int status) {
  return status >= 200 && status <= 299;
}

}  // namespace

void NetworkClient::resetSessionState() {
  serverAvailable = true;
  outOfDateShown = false;
}

void NetworkClient::setCredentialRecheck(std::function<void()> recheck) {
  std::lock_guard lock(recheckMutex);
  credentialRecheck() = std::move(recheck);
}

http::HttpRequest NetworkClient::requestWithURL(std::string_view url) {
  http::HttpRequest request;
  request.url = std::string(url);
  request.useCookies = true;
  // The account's credentials go to the API origin over https and nowhere else.
  if (http::mayCarryCredentials(url)) {
    auto name = username();
    auto secret = name ? password() : std::nullopt;
    if (name && secret) request.basicAuth = std::pair{*name, *secret};
  }
  return request;
}

NetworkClient::Body NetworkClient::sendSynchronousRequest(std::string_view path, int* resultCode) {
  return sendSynchronousRequest(path, std::nullopt, kDefaultTimeoutSeconds, resultCode, true,
                                kDefaultRetries, nullptr);
}

NetworkClient::Body NetworkClient::sendSynchronousRequest(std::string_view path,
                                                          const Body& postData, int* resultCode) {
  return sendSynchronousRequest(path, postData, kDefaultTimeoutSeconds, resultCode, true,
                                kDefaultRetries, nullptr);
}

NetworkClient::Body NetworkClient::sendSynchronousRequest(std::string_view path,
                                                          const Body& postData, int timeoutSeconds,
                                                          int* resultCode) {
  return sendSynchronousRequest(path, postData, timeoutSeconds, resultCode, true, kDefaultRetries,
                                nullptr);
}

NetworkClient::Body NetworkClient::sendSynchronousRequest(std::string_view path,
                                                          const Body& postData, int timeoutSeconds,
                                                          int* resultCode, bool auth) {
  return sendSynchronousRequest(path, postData, timeoutSeconds, resultCode, auth, kDefaultRetries,
                                nullptr);
}

NetworkClient::Body NetworkClient::sendSynchronousRequest(std::string_view path,
                                                          const Body& postData, int timeoutSeconds,
                                                          int* resultCode, bool /*auth*/,
                                                          int retries,
                                                          std::optional<Headers>* headers) {
  // The flag does not change the request: every request carries the stored credentials.
  const bool online = isOnline();
  bool wasAvailable = serverAvailable.load();
  bool nowAvailable = wasAvailable;
  std::optional<Headers> requestHeaders;
  if (headers) requestHeaders = std::exchange(*headers, std::nullopt);

  int status = 0;
  Body body;
  std::string errorText;
  auto base = http::apiBase();
  auto url = base ? http::resolveUrl(*base, path) : std::nullopt;
  if (!url) {
    errorText = base ? "malformed path" : "api_base is not https";
    retries = -1;  // no attempt
  }
  // An operation's request ends with it: its pauses wake and its transfer stops on cancel.
  const CancelToken* cancel = Operation::currentCancelToken();
  std::atomic<bool> transferCancelled{false};
  http::PerformOptions options;
  if (cancel) {
    options.cancel = &transferCancelled;
    options.tickEvery = std::chrono::milliseconds(100);
    options.tick = [&] { transferCancelled = cancel->isCancelled(); };
  }
  int failures = 0;
  std::optional<std::string> sentAs;  // the account whose credentials the last attempt carried
  for (int attempt = 0; attempt <= retries && !(cancel && cancel->isCancelled()); ++attempt) {
    if (auto problem = passwordProblem()) {
      // Not sent without the password it needs: it fails as if offline, so the caller pauses
      // and asks again, and no refusal is taken for the account's.
      status = 0;
      body.reset();
      errorText = *problem;
      sentAs.reset();
      if (!Clock::shared().sleepFor(pauseAfterFailure(++failures), cancel)) break;
      continue;
    }
    http::HttpRequest request = requestWithURL(*url);
    sentAs = request.basicAuth ? std::optional(request.basicAuth->first) : std::nullopt;
    // The time-out bounds the whole exchange, not only a silence: a reply that trickles a
    // byte now and then must not hold the serial network queue for ever.
    request.idleTimeout = std::chrono::seconds(std::max(1, timeoutSeconds));
    request.totalTimeout = request.idleTimeout;
    if (requestHeaders) request.headers = *requestHeaders;
    if (postData) {
      request.method = "POST";
      request.body = *postData;
      request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    }
    http::HttpResult result = http::perform(std::move(request), options);
    Analytics::shared().dispatch();

    // A reply cut short counts as no reply at all.
    status = result.ok() ? result.status : 0;
    body = result.ok() ? Body(std::move(result.body)) : std::nullopt;
    errorText = result.ok() ? result.statusText : result.errorText;
    if (result.ok() && isSuccess(status)) {
      if (sentAs) AccountRefusal::accepted(*sentAs);
      if (headers) *headers = std::move(result.headers);
      nowAvailable = true;
      break;
    }
    if (status >= 400 && status <= 499 && status != 401) break;
    // Transport failures, 401 and 5xx are retried after a pause, and the last one is
    // followed by its pause too before the request returns.
    if (!Clock::shared().sleepFor(pauseAfterFailure(++failures), cancel)) break;
  }

  if (status == 422 && !outOfDateShown.exchange(true)) {
    showAlertWithMsgMainThread(
        localized("alert-client-outofdate",
                  "This version of the application is out-of-date -- please upgrade to "
                  "continue using this service."));
  } else if (status == 503) {
    nowAvailable = false;
  } else if (status == 433 && isOnline()) {
    std::function<void()> recheck;
    {
      std::lock_guard lock(recheckMutex);
      recheck = credentialRecheck();
    }
    if (recheck) recheck();
  }
  if (status == 401 && sentAs) AccountRefusal::refused(*sentAs);
  if (resultCode) *resultCode = status;

  // Only requests begun online move the flag; the exchange makes one alert per change even
  // when several threads see it at once.
  if (online && nowAvailable != wasAvailable &&
      serverAvailable.compare_exchange_strong(wasAvailable, nowAvailable)) {
    if (!nowAvailable) {
      log("Request {} Failed: {} ({})", path, errorText, status);
      showAlertWithMsgMainThread(
          localized("alert-client-avail-no",
                    "The Ombrel server is not available. You will not be able to send "
                    "messages or download new ones right now."));
    } else {
      showAlertWithMsgMainThread(
          localized("alert-client-avail-yes", "The Ombrel server is back online."));
    }
  }
  return body;
}

}  // namespace qn
