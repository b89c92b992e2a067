#include "Operations/SubmitJobOperation.h"

#include <algorithm>
#include <cctype>

#include "Classes/AccountRefusal.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/XmlDocument.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
constexpr int kAttempts = 2;
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// The service answers once it has stored the body; a reply that dribbles on past this must
// not hold the serial network queue.
constexpr auto kReplyDeadline = std::chrono::seconds(30);
constexpr std::size_t kMaxIdLength = 256;

// An ID from a reply header goes into store queries and later into URLs: only a bounded run
// of printable characters is taken.
std::optional<std::string> validId(const http::HeaderMap& headers, std::string_view name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  const std::string& v = it->second;
  bool printable = std::all_of(v.begin(), v.end(), [](char c) {
    return std::isprint(static_cast<unsigned char>(c)) && c != ' ';
  });
  if (v.empty() || v.size() > kMaxIdLength || !printable) return std::nullopt;
  return v;
}

std::optional<int> intHeader(const http::HeaderMap& headers, std::string_view name) {
  auto it = headers.find(name);
  if (it == headers.end()) return std::nullopt;
  try {
    std::size_t used = 0;
    int value = std::stoi(it->second, &used);
    if (used != it->second.size()) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

// The request body of one attempt; it reads the operation's buffer on the transfer thread.
class SubmitJobOperation::Body : public http::BodySource {
 public:
  explicit Body(SubmitJobOperation& op) : op_(op) {}
  long read(std::span<char> out) override { return op_.readBody(out); }
  bool rewind() override {
    op_.startBody();
    return true;
  }

 private:
  SubmitJobOperation& op_;
};

SubmitJobOperation::SubmitJobOperation(std::shared_ptr<ThreadSafeDataBuffer> data,
                                       std::string contentType)
    : buffer_(std::move(data)),
      contentType_(std::move(contentType)),
      serverURL_(http::apiBase().value_or("")) {
  setQueuePriority(QueuePriority::High);
  state_ = kIdle;
}

SubmitJobOperation::~SubmitJobOperation() = default;

void SubmitJobOperation::setQueryString(std::string query) {
  queryString_ = std::move(query);
}
void SubmitJobOperation::setObject(std::optional<Contact> recipient) {
  object_ = std::move(recipient);
}
void SubmitJobOperation::setLocation(std::optional<Location> location) {
  location_ = std::move(location);
}

void SubmitJobOperation::setState(int value) {
  int current = state_.load();
  // A result code sticks until reset(): a later 201 does not turn a failure into success.
  while (current >= kNotStarted && current != value) {
    if (state_.compare_exchange_weak(current, value)) {
      if (value < 0 && value != kNotStarted) flushAudioData();  // the body reader aborts
      return;
    }
  }
}

void SubmitJobOperation::reset() {
  state_ = kNotStarted;
  state_ = kIdle;
}

void SubmitJobOperation::audioManagerRecordedData(AudioManager&) {
  flushAudioData();
}

void SubmitJobOperation::audioManagerFinishedRecording(AudioManager&) {
  finish();
}

void SubmitJobOperation::finish() {
  if (audioComplete_.load()) return;
  const std::uint8_t endOfStream = 0;
  buffer_->appendBytes(&endOfStream, 1);
  audioComplete_.store(true, std::memory_order_release);
  flushAudioData();
}

void SubmitJobOperation::flushAudioData() {
  std::unique_lock lock(wakerMutex_, std::try_to_lock);
  // Busy: another producer is waking the transfer; its wake covers these bytes too, and the
  // transfer's one-second tick retries a paused body in any case.
  if (lock.owns_lock() && waker_) waker_->wake();
}

void SubmitJobOperation::startBody() {
  if (retries_.fetch_add(1) >= 1) {
    // Every restart sends the whole recording again from its first byte.
    dataBufferIndex_ = 0;
    state_ = kSending;
  }
}

long SubmitJobOperation::readBody(std::span<char> out) {
  if (state_.load() < kNotStarted || cancelTransfer_.load()) return http::BodySource::kAbort;
  // The end flag is read before the length, so a complete buffer's length includes the end byte.
  bool complete = audioComplete_.load(std::memory_order_acquire);
  std::size_t length = buffer_->length();
  if (dataBufferIndex_ < length) {
    auto bytes = buffer_->copyBufferFromIndex(dataBufferIndex_, out.size());
    std::copy(bytes.begin(), bytes.end(), out.begin());
    dataBufferIndex_ += bytes.size();
    return static_cast<long>(bytes.size());
  }
  if (complete) {
    setState(kBodySent);
    bodySentWhole_ = true;
    if (!bodySentAt_) bodySentAt_ = Clock::shared().now();
    return 0;
  }
  return http::BodySource::kPause;
}

http::HttpRequest SubmitJobOperation::makeRequest() {
  http::HttpRequest request;
  request.method = "PUT";
  request.url = serverURL_ + "ptt/SubmitMessage?" + queryString_;
  auto user = NetworkClient::username();
  auto password = NetworkClient::password();
  if (user && password) request.basicAuth = std::pair{*user, *password};
  request.idleTimeout = kIdleTimeout;
  request.acceptCompressed = false;
  if (!contentType_.empty()) request.headers["Content-Type"] = contentType_;
  if (location_) request.headers["X-Location"] = location_->description();
  auto& defaults = UserDefaults::standard();
  if (auto verify = defaults.stringForKey(kApnsVerificationKey)) {
    // Sent once: a second attempt goes without it.
    request.headers["X-APNS-Verify"] = *verify;
    defaults.removeObjectForKey(kApnsVerificationKey);
  }
  request.stream = std::make_shared<Body>(*this);
  return request;
}

void SubmitJobOperation::run() {
  if (audioComplete_.load() && buffer_->length() <= 1) {
    setState(kTooShort);
    post(kQuarnelJobSubmitFailed);
    return;
  }
  for (int attempt = 1; attempt <= kAttempts && !isCancelled(); ++attempt) {
    if (attempt > 1) reset();
    http::HttpRequest request = makeRequest();
    const auto sentAs = request.basicAuth ? std::optional(request.basicAuth->first) : std::nullopt;
    startBody();
    cancelTransfer_ = isCancelled();
    bodySentAt_.reset();
    replyOverdue_ = false;
    replyStatus_ = 0;
    setState(kSending);
    http::PerformOptions options;
    options.onStart = [this](std::shared_ptr<http::Waker> waker) {
      std::lock_guard lock(wakerMutex_);
      waker_ = std::move(waker);
    };
    options.cancel = &cancelTransfer_;
    options.onHead = [this](const http::HttpResult& head) { replyStatus_ = head.status; };
    options.tick = [this] {
      if (isCancelled()) cancelTransfer_ = true;
      if (bodySentAt_ && Clock::shared().now() - *bodySentAt_ >= kReplyDeadline) {
        replyOverdue_ = true;
        cancelTransfer_ = true;
      }
    };
    http::HttpResult result = http::perform(std::move(request), options);
    {
      std::lock_guard lock(wakerMutex_);
      waker_.reset();
    }
    if (!result.ok() && result.status == 201 && validId(result.headers, "ETag")) {
      // Stored: sending it again would make a second copy.
      log("SubmitJob: accepted, but the rest of the reply did not come: {}",
          replyOverdue_ ? "past its deadline" : result.errorText);
      handleResponseCode(result.status, result.headers);
      break;
    }
    if (!result.ok()) {
      log("SubmitJob: attempt {} failed: {}", attempt,
          replyOverdue_ ? "no reply by its deadline" : result.errorText);
      if (result.cancelled() && !replyOverdue_) break;
      continue;
    }
    if (result.status >= 200 && result.status <= 299 && !result.body.empty())
      readContacts(result.body);
    if (sentAs && result.status == 401) AccountRefusal::refused(*sentAs);
    if (sentAs && result.status >= 200 && result.status <= 299) AccountRefusal::accepted(*sentAs);
    handleResponseCode(result.status, result.headers);
    break;
  }
  if (state() == kAccepted) {
    // Marked first: a run cut off while the message is being kept is told of it only when
    // the next start does not find the message.
    underWay_.accepted(activeJobID_);
    if (keepAccepted_ && keepAccepted_(*this)) underWay_.clear();
    post(kQuarnelJobSubmitted);
  } else {
    setState(kNoAnswer);
    post(kQuarnelJobSubmitFailed);
  }
}

void SubmitJobOperation::readContacts(const std::string& body) {
  auto doc = XmlDocument::parse(body);
  auto root = doc ? doc->root() : std::nullopt;
  if (!root) {
    reportNonFatal("Error reading XML result of SubmitJob: not well-formed XML");
    return;
  }
  if (auto contacts = root->child("contacts"))
    contactResolutions_ = ContactResolution::listFromXML(*contacts);
}

void SubmitJobOperation::handleResponseCode(int status, const http::HeaderMap& headers) {
  switch (status) {
    case 0:
      return;
    case 201:
      // Header names compare without case: "Etag" and "ETag" are the same header.
      if (auto id = validId(headers, "ETag"))
        activeJobID_ = *id;
      else
        reportNonFatal("SubmitJob: No Etag");
      if (auto id = validId(headers, "X-Quarnel-RecipientID"))
        activeUserID_ = *id;
      else
        reportNonFatal("SubmitJob: No RecipientID");
      if (auto level = intHeader(headers, "X-Quarnel-TrustLevel"); level && *level >= 0)
        trustLevel_ = *level;
      // Option bits are a small non-negative number; a negative one (every bit set) is noise.
      if (auto options = intHeader(headers, "X-Quarnel-Options"); options && *options >= 0)
        flags_ = *options & (kMailboxFull | kMaybeDeactivated | kRecipientIsGroup);
      setState(kAccepted);
      return;
    case 200:
      return setState(kNotResolved);
    case 401:
      return setState(kAccountRefused);
    case 403:
      return setState(kNotRegistered);
    case 404:
      return setState(kNobodyHeard);
    case 410:
      return setState(kGroupExpired);
    case 413:
      return setState(kTooManyMessages);
    case 415:
      return setState(kTooShort);
    case 416:
      return setState(kOutOfArea);
    default:
      return setState(kSendFailed);
  }
}

void SubmitJobOperation::post(std::string_view name) {
  auto self = std::static_pointer_cast<SubmitJobOperation>(shared_from_this());
  NotificationCenter::defaultCenter().postOnMainThread(std::string(name), std::any(self));
}

}  // namespace qn
