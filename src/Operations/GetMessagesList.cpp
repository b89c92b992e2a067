// The list step of a receive pass: "ptt/GetMessages" since the last message seen, each
// "Message" handed to the main thread in document order.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessageXML.h"
#include "Operations/GetMessagesOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/XmlDocument.h"
#include "platform/http/HttpClient.h"

namespace qn {

namespace {
// The launch fetch is given a finite client time-out as well: a hung connection must not
// hold the shared network queue for the whole run.
constexpr int kLaunchFetchTimeoutSeconds = 60;

// A message stamped more than a year past our clock is no real message time: believed, it
// would become every later pass's "since" and hide what comes next.
constexpr auto kFutureSlack = std::chrono::hours(24 * 365);

std::uint64_t nowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        Clock::shared().wallNow().time_since_epoch())
                                        .count());
}

std::uint64_t unsignedAttribute(const XmlElement& element, std::string_view name) {
  auto text = element.attribute(name);
  std::uint64_t value = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), value);
  return value;
}
}  // namespace

int GetMessagesOperation::retrieveMessages() {
  const int t = std::min(timeoutMsec_.load(), kEndlessPollTimeoutMsec);
  int status = 0;
  http::KeepConnections warm;  // the list after the next poll goes out at once
  auto body = NetworkClient::sendSynchronousRequest(
      fmt::format("ptt/GetMessages?since={}&timeout={}", lastTimestamp_, std::max(0, t - 10'000)),
      std::nullopt, t > 0 ? t / 1000 : kLaunchFetchTimeoutSeconds, &status);

  // Nothing reaches a half-launched application.
  while (!MainAppDelegate::shared().initialized && !isCancelled()) {
    Analytics::shared().dispatch();
    pauseSeconds(1);
  }
  if (isCancelled()) return 0;
  if (status == 401 && !loop_) {
    log("The service refused the account: the launch fetch ends");
    launchFetchEnded_ = true;
    return 0;
  }
  if (status != 200 || !body) {
    pauseSeconds(5);
    return 0;
  }
  auto document = XmlDocument::parse(*body);
  auto root = document ? document->root() : std::nullopt;
  // A reply that is not XML lists nothing; the pass still completes. Counting it as an error
  // would restart the app at its next backgrounding and hold the shared queue in retries.
  if (!root) log("GetMessages reply is not XML; no messages in it");
  const std::uint64_t latest =
      nowMs() + static_cast<std::uint64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(kFutureSlack).count());
  for (const XmlElement& element : root ? root->children("Message") : std::vector<XmlElement>{}) {
    const std::uint64_t timestamp = unsignedAttribute(element, "timestamp");
    const bool sane = timestamp <= latest;
    auto dict = QNMessageXML::userDictFromXML(element);
    if (dict && !sane) {
      // Kept, at the time it reached us; the pass goes on from the last sane time.
      log("Message {} has an impossible timestamp {}",
          dict->at(std::string(kMsgIDKey)).stringValue().value_or(""), timestamp);
      (*dict)[std::string(kTimestampKey)] = std::to_string(nowMs());
    }
    if (dict) {
      bool redacted = QNMessageXML::readsAsTrue(element.attribute("redacted").value_or(""));
      NotificationCenter::defaultCenter().postOnMainThread(
          std::string(redacted ? kQuarnelMessageRedacted : kQuarnelNewMessage), {},
          std::move(*dict));
    } else {
      reportNonFatal("Exception decoding message: Message without id, trustLevel or timestamp");
    }
    if (sane) lastTimestamp_ = std::max(lastTimestamp_, timestamp);
  }
  countCompletedPass();
  return 1;
}

}  // namespace qn
