/*
 * Stores a message ID as a pending mark, then queues an operation that posts it to
 * "ptt/MarkMessage" on the pending-work queue. The body carries the current icon badge, and the
 * stored initial-fetch timestamp when that badge is zero. The stored ID outlives the request until
 * run reads a final status, so resend can queue it again at a later start.
 */
#include "Operations/MarkMessageOperation.h"

#include <fmt/format.h>

#include <charconv>

#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/PendingServerWork.h"
#include "platform/Application.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr int kMarkTimeoutSeconds = 30;
}

MarkMessageOperation::MarkMessageOperation(std::string messageID)
    : messageID_(std::move(messageID)) {
  setQueuePriority(QueuePriority::Normal);
}

void MarkMessageOperation::markMessageDownloaded(const std::string& messageID) {
  // Written before queuing, so a run that ends before the request completes still leaves the ID on
  // disk.
  pending::add(pending::kMarksKey, {messageID});
  pending::queue().addOperation(std::make_shared<MarkMessageOperation>(messageID));
}

std::string MarkMessageOperation::body(const std::string& messageID, int badge) {
  std::string text = fmt::format("msgID={}&action=play&badge={}", urlEncode(messageID), badge);
  if (badge == 0) {
    // Stays 0 when the key is absent or not a number, because from_chars leaves the target
    // untouched on failure.
    std::uint64_t lastts = 0;
    if (auto stored = UserDefaults::standard().stringForKey(kInitialFetchTimestampKey))
      std::from_chars(stored->data(), stored->data() + stored->size(), lastts);
    text += fmt::format("&lastts={}", lastts);
  }
  return text;
}

void MarkMessageOperation::run() {
  int status = 0;
  // Statuses that end the mark here: 200 or 404 drop the ID, while 0, 401, 408, 429 and 503 keep
  // it.
  NetworkClient::sendSynchronousRequest("ptt/MarkMessage",
                                        body(messageID_, Application::shared().iconBadgeNumber()),
                                        kMarkTimeoutSeconds, &status);
  // Not repeated now; a mark that got no answer, or one the service may take later, stays
  // for the next start. An answer that cannot change ends it.
  if (status != 0 && status < 500 && status != 401 && status != 408 && status != 429)
    pending::remove(pending::kMarksKey, {messageID_});
}

}  // namespace qn
