/*
 * Reports locally deleted messages to the service while keeping a pending record of them.
 * deleteMessagesWithIDs records the non-empty IDs under the pending deletes key and hands them to
 * queueBatches, which queues one operation per slice on the pending queue. Each operation's run
 * posts its form to "ptt/MarkMessage" and removes its IDs from the pending record once the service
 * accepts them or refuses them for good. On any other status it pauses, then asks again with a
 * doubled pause.
 */
#include "Operations/DeleteMessageOperation.h"

#include <fmt/format.h>

#include <algorithm>

#include "Classes/NetworkClient.h"
#include "Operations/PendingServerWork.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"

namespace qn {

namespace {
constexpr int kDeleteTimeoutSeconds = 30;
constexpr int kFirstPauseSeconds = 5;
constexpr int kMaxPauseSeconds = 60;

// Worth asking again: no reply, a server failure, or a refusal that may pass.
bool mayPass(int status) {
  // Any status not listed here, even another 2xx such as 204, counts as final for the batch.
  return status == 0 || status >= 500 || status == 401 || status == 408 || status == 429;
}
}  // namespace

DeleteMessageOperation::DeleteMessageOperation(std::vector<std::string> messageIDs,
                                               std::optional<std::string> recipientID)
    : messageIDs_(std::move(messageIDs)), recipientID_(std::move(recipientID)) {
  setQueuePriority(QueuePriority::High);
}

void DeleteMessageOperation::deleteMessagesWithIDs(const std::vector<std::string>& messageIDs) {
  std::vector<std::string> ids;
  std::copy_if(messageIDs.begin(), messageIDs.end(), std::back_inserter(ids),
               [](const std::string& id) { return !id.empty(); });
  pending::add(pending::kDeletesKey, ids);
  queueBatches(ids);
}

void DeleteMessageOperation::queueBatches(const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); i += kBatchSize) {
    // The min keeps the last slice inside the vector: 120 IDs give slices [0,50), [50,100) and
    // [100,120).
    auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), i + kBatchSize));
    pending::queue().addOperation(std::make_shared<DeleteMessageOperation>(
        std::vector<std::string>(ids.begin() + static_cast<std::ptrdiff_t>(i), end), std::nullopt));
  }
}

std::string DeleteMessageOperation::body() const {
  std::string text;
  // Every pair ends in "&", so "action=deleted" can always be appended as the last field.
  for (const auto& id : messageIDs_) text += fmt::format("msgID={}&", urlEncode(id));
  if (recipientID_) text += fmt::format("recipientID={}&", urlEncode(*recipientID_));
  return text + "action=deleted";
}

void DeleteMessageOperation::run() {
  if (messageIDs_.empty()) {
    reportNonFatal("No messages to delete");
    return;
  }
  const std::string form = body();
  int pauseSeconds = kFirstPauseSeconds;
  while (!isCancelled()) {
    int status = 0;
    NetworkClient::sendSynchronousRequest("ptt/MarkMessage", form, kDeleteTimeoutSeconds, &status);
    // IDs leave the pending record only on an outcome that a retry cannot change. On a retriable
    // status they stay, so a cancelled or interrupted run leaves them for a later queueBatches.
    if (status == 200 || !mayPass(status)) pending::remove(pending::kDeletesKey, messageIDs_);
    if (status == 200) return;
    if (!mayPass(status)) {
      // Messages the service no longer has are deleted already: nothing went wrong here.
      std::string text =
          fmt::format("Delete of {} messages refused: error {}", messageIDs_.size(), status);
      if (status == 404 || status == 410)
        logLine(text);
      else
        reportNonFatal(text);
      return;
    }
    // If the pause returns false, the run ends and the IDs stay pending.
    if (!pause(std::chrono::seconds(pauseSeconds))) return;
    // Successive pauses are 5, 10, 20, 40, 60, 60... seconds.
    pauseSeconds = std::min(pauseSeconds * 2, kMaxPauseSeconds);
  }
}

}  // namespace qn
