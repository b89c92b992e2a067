// The spawner, the pass loop and the long poll on the push host.
#include "Operations/GetMessagesOperation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <utility>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReceiveQueues.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Hosted.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/http/HttpEngine.h"

namespace qn {

using namespace std::chrono_literals;

namespace {

constexpr int kMaxBackoffSeconds = 60;  // a long outage must not delay the recovery further
constexpr std::size_t kMinNonceLength = 20;
// The service may hold a poll this much less than the poll's own time-out.
constexpr int kPollHoldMarginMsec = 10'000;

MessagePollState& process() {
  return Hosted<ReceiveQueues>::get("the message poll").poll;
}

std::optional<std::uint64_t> takeRelistSince() {
  auto& p = process();
  std::lock_guard lock(p.relistMutex);
  return std::exchange(p.relistSince, std::nullopt);
}

// The push host's pair of ports, standing for the service's 995 and 80.
std::array<int, 2> configuredPorts() {
  return Config::shared().getPorts("push_ports");
}

std::uint64_t storedLastTimestamp() {
  auto text = UserDefaults::standard().stringForKey(kLastFetchTimestampKey);
  std::uint64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}

int secondsSince2001() {
  auto unix =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::shared().wallNow().time_since_epoch())
          .count();
  return static_cast<int>((unix - kSecondsFrom1970To2001) % 1'000'000);
}

}  // namespace

GetMessagesOperation::GetMessagesOperation() {
  auto& p = process();
  int expected = 0;
  auto ports = configuredPorts();
  int stored = static_cast<int>(UserDefaults::standard().integerForKey(kPushPortKey));
  p.port.compare_exchange_strong(expected,
                                 stored == ports[0] || stored == ports[1] ? stored : ports[0]);
  lastTimestamp_ = storedLastTimestamp();
  p.seqno = secondsSince2001();
  p.pending = true;
}

void GetMessagesOperation::setAuthCookie(std::optional<std::string> cookie) {
  std::lock_guard lock(cookieMutex_);
  authCookie_ = std::move(cookie);
}

std::optional<std::string> GetMessagesOperation::authCookie() const {
  std::lock_guard lock(cookieMutex_);
  return authCookie_;
}

long GetMessagesOperation::numCompleted() {
  return process().completed;
}

void GetMessagesOperation::countCompletedPass() {
  ++process().completed;
}

bool GetMessagesOperation::operationPending() {
  return process().pending;
}

int GetMessagesOperation::pushPort() {
  int port = process().port;
  return port != 0 ? port : configuredPorts()[0];
}

void GetMessagesOperation::switchPort() {
  auto ports = configuredPorts();
  int next = pushPort() == ports[0] ? ports[1] : ports[0];
  process().port = next;
  log("Switched port to {}", next);
  UserDefaults::standard().setInteger(kPushPortKey, next);
}

bool GetMessagesOperation::pauseSeconds(int seconds) {
  return pause(std::chrono::seconds(seconds));
}

void GetMessagesOperation::main() {
  int result = 0;
  do {
    try {
      result = main2();
    } catch (const std::exception& e) {
      reportNonFatal(fmt::format("GetMessages exception {}", e.what()));
      pauseSeconds(5);
      result = 0;
    }
  } while ((loop_ || (result != 1 && !launchFetchEnded_)) && !isCancelled());
}

int GetMessagesOperation::main2() {
  process().pending = false;
  if (spawnInBackground_) {
    auto& p = process();
    std::lock_guard lock(p.queueMutex);
    if (!p.queue) p.queue = std::make_unique<OperationQueue>("GetMessages");
    auto poll = std::make_shared<GetMessagesOperation>();
    poll->setTimeoutMsec(kEndlessPollTimeoutMsec);
    poll->setLoop(true);
    p.queue->addOperation(poll);
    return 1;
  }
  if (loop_) MainAppDelegate::shared().waitForForeground([this] { return isCancelled(); });
  if (isCancelled()) return 0;
  if (auto since = takeRelistSince()) {
    // A listed message could not be stored. The pause keeps a store that keeps failing from
    // being asked again at once.
    lastTimestamp_ = std::min(lastTimestamp_, *since);
    pauseSeconds(5);
    if (isCancelled()) return 0;
    return retrieveMessages();
  }
  if (timeoutMsec_ > 0 && !checkForNewMessages()) {
    if (!lastPollFailed_) quietLists_ = 0;
    countCompletedPass();
    return 1;
  }
  if (isCancelled()) return 0;
  if (!loop_ && !NetworkClient::password()) {
    // Without the account's password the list cannot come; the account creation queued
    // behind this fetch must not wait for it. The message poll lists the messages later.
    log("No account password: the launch fetch ends");
    launchFetchEnded_ = true;
    return 0;
  }
  const std::uint64_t since = lastTimestamp_;
  const int result = retrieveMessages();
  if (timeoutMsec_ > 0 && result == 1 && !lastPollFailed_) paceAfterNews(lastTimestamp_ > since);
  return result;
}

void GetMessagesOperation::paceAfterNews(bool listMovedOn) {
  if (listMovedOn) {
    quietLists_ = 0;
    return;
  }
  // 1, 2, 4 ... seconds, at most as long as the service may hold a quiet poll.
  const int cap = std::max(1, (timeoutMsec_ - kPollHoldMarginMsec) / 1000);
  const int shift = std::min(quietLists_++, 16);
  pauseSeconds(std::min(1 << shift, cap));
}

bool GetMessagesOperation::checkForNewMessages() {
  lastPollFailed_ = false;
  if (!NetworkClient::isOnline()) {
    numFailures_ = 0;
    pauseSeconds(3);
    return false;
  }
  auto user = NetworkClient::username();
  if (!user) return true;
  if (NetworkClient::passwordUnreadable()) {
    // No answer to the push port's challenge without the password: wait as if offline.
    numFailures_ = 0;
    pauseSeconds(3);
    return false;
  }
  if (numFailures_ >= 3) {
    pauseSeconds(std::min<int>(numFailures_, kMaxBackoffSeconds));
    switchPort();
  }
  if (isCancelled()) return false;
  http::HttpRequest request;
  // Plain HTTP as the push host speaks it: the answer below is sent in the clear (see
  // computeCookieWithNonce); the list itself comes over https.
  request.url = fmt::format(
      "http://{}:{}/QuarnelServer/http/NewMessages?since={}&timeout={}&uid={}&_seqno={}",
      Config::shared().get("push_host"), pushPort(), lastTimestamp_,
      timeoutMsec_ - kPollHoldMarginMsec, urlEncode(*user), process().seqno++);
  Analytics::shared().dispatch();
  auto timeout = std::chrono::seconds(timeoutMsec_ / 1000);
  request.totalTimeout = timeout;
  request.idleTimeout = timeout;  // the server holds the poll silent for most of it
  request.acceptCompressed = false;
  request.useCookies = false;
  if (auto cookie = authCookie()) request.headers["Authorization"] = *cookie;
  PollOutcome outcome = runPoll(std::move(request));
  lastPollFailed_ = outcome.failed;
  // A failed poll is retried a second later; the pause is taken here, never on main.
  if (outcome.failed) pauseSeconds(1);
  return outcome.fetch;
}

GetMessagesOperation::PollOutcome GetMessagesOperation::runPoll(http::HttpRequest request) {
  {
    std::lock_guard lock(pushMutex_);
    pushResult_.reset();
  }
  auto self = std::static_pointer_cast<GetMessagesOperation>(shared_from_this());
  auto& p = process();
  http::HttpDelegate delegate;
  delegate.receivedData = [](std::string_view) {};  // the push host's replies carry no body
  auto complete = [self](const http::HttpResult& result, bool failed) {
    auto& state = process();
    bool wasInFlight = false;
    {
      std::lock_guard lock(state.inFlightMutex);
      wasInFlight = state.inFlight.has_value();
      state.inFlight.reset();
    }
    // A poll cancelled on entering the background fetches nothing.
    if (failed && !wasInFlight) return self->deliver({});
    self->deliver(self->requestProcessResult(result));
  };
  delegate.finished = [complete](const http::HttpResult& r) { complete(r, false); };
  delegate.failed = [complete](const http::HttpResult& r) { complete(r, true); };
  {
    // Recorded in the same step as started: a cancel never misses a running poll.
    std::lock_guard lock(p.inFlightMutex);
    p.inFlight = http::HttpEngine::shared().start(std::move(request), std::move(delegate));
  }
  // The engine answers exactly once; the deadline only guards against a lost answer.
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(std::max(0, timeoutMsec_.load())) + 30s;
  // Asleep until the answer, a cancel or the deadline: a poll stays open for minutes, and an
  // idle app should not wake for it meanwhile.
  const bool answered = cancelToken().waitUntil(deadline, [this] {
    std::lock_guard lock(pushMutex_);
    return pushResult_.has_value();
  });
  if (!answered) {
    cancelExistingRequest();
    return {};
  }
  std::lock_guard lock(pushMutex_);
  return *pushResult_;
}

void GetMessagesOperation::deliver(PollOutcome outcome) {
  {
    std::lock_guard lock(pushMutex_);
    pushResult_ = outcome;
  }
  cancelToken().notify();
}

void GetMessagesOperation::cancelExistingRequest() {
  auto& p = process();
  std::optional<http::HttpEngine::Id> id;
  {
    std::lock_guard lock(p.inFlightMutex);
    id = p.inFlight;
    p.inFlight.reset();
  }
  if (id) http::HttpEngine::shared().cancel(*id);
}

GetMessagesOperation::PollOutcome GetMessagesOperation::requestProcessResult(
    const http::HttpResult& result) {
  const int status = result.ok() ? result.status : 0;
  // The challenge first: a 401 that carries a body still has to be answered.
  if (status == 401) {
    authenticate(result);
    ++numFailures_;
    return {false, true};
  }
  if (result.ok() && result.declaredLength > 0) {
    log("Push server returned {} bytes", result.declaredLength);
    ++numFailures_;
    return {true, true};
  }
  if (status == 200 || status == 201) {
    numFailures_ = 0;
    return {status == 201, false};
  }
  if (status == 410) {
    log("NewMessages returned {} ({})", status, result.statusText);
    ++numFailures_;
    return {true, true};
  }
  if (status == 502 || status == 504) timeoutMsec_ = kEndlessPollTimeoutMsec;
  std::string label = result.ok() ? std::to_string(status) : std::to_string(result.curlCode);
  Analytics::shared().event("push", fmt::format("error-{}", pushPort()), label);
  if (status != 0)
    log("NewMessages returned {} ({})", status, result.statusText);
  else
    log("NewMessages failed: {}", result.errorText);
  ++numFailures_;
  return {true, true};
}

void GetMessagesOperation::authenticate(const http::HttpResult& reply) {
  // Header names compare without regard to case, so every spelling the server used is found.
  auto it = reply.headers.find("X-Quarnel-Session-Nonce");
  std::string nonce = it == reply.headers.end() ? std::string() : it->second;
  auto user = NetworkClient::username();
  auto password = NetworkClient::password();
  if (nonce.size() >= kMinNonceLength && user && password) {
    setAuthCookie(computeCookieWithNonce(nonce, *user, *password));
    return;
  }
  switchPort();
  // Server text goes into logs and analytics only shortened and made printable.
  std::string shown;
  for (char c : nonce.substr(0, 40)) shown += (c >= 0x20 && c < 0x7f) ? c : '?';
  reportNonFatal(fmt::format("Invalid nonce {} (port {})", shown, pushPort()));
}

void GetMessagesOperation::listAgainFrom(std::uint64_t timestampMs) {
  QN_CHECK_MAIN_THREAD();
  auto& p = process();
  {
    std::lock_guard lock(p.relistMutex);
    std::uint64_t since = timestampMs > 0 ? timestampMs - 1 : 0;
    p.relistSince = std::min(p.relistSince.value_or(since), since);
  }
  cancelExistingRequest();  // the open poll ends now; its next pass lists
}

void GetMessagesOperation::stopEndlessPoll() {
  auto& p = process();
  {
    // The queue stays: its worker lets the cancelled poll end within a wait slice, and
    // nobody here waits for that.
    std::lock_guard lock(p.queueMutex);
    if (p.queue) p.queue->cancelAllOperations();
  }
  launchListQueue().cancelAllOperations();
  cancelExistingRequest();
  p.port = 0;
}

OperationQueue& GetMessagesOperation::launchListQueue() {
  return Hosted<ReceiveQueues>::get("GetMessagesOperation::launchListQueue").messageList;
}

bool GetMessagesOperation::endlessPollRunning() {
  auto& p = process();
  std::lock_guard lock(p.queueMutex);
  return p.queue && p.queue->operationCount() > 0;
}

}  // namespace qn
