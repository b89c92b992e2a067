#pragma once
// Tells the service that messages were deleted here ("action=deleted"), at most 50 IDs per
// request. Repeated until accepted, with a growing pause; a refusal that cannot change (4xx)
// ends it, so one bad batch never holds the network queue.
#include <optional>
#include <string>
#include <vector>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class DeleteMessageOperation : public BaseNetworkOperation {
 public:
  static constexpr std::size_t kBatchSize = 50;

  DeleteMessageOperation(std::vector<std::string> messageIDs,
                         std::optional<std::string> recipientID);
  const std::vector<std::string>& messageIDs() const { return messageIDs_; }

  // Queues one operation per batch of 50, in order; empty IDs are left out. The IDs are kept
  // until the service confirms them, so a run that ends first leaves them for the next.
  static void deleteMessagesWithIDs(const std::vector<std::string>& messageIDs);
  // The batches alone, for IDs already kept.
  static void queueBatches(const std::vector<std::string>& ids);
  // "msgID=A&msgID=B&...[recipientID=R&]action=deleted"
  std::string body() const;

 protected:
  void run() override;

 private:
  std::vector<std::string> messageIDs_;
  std::optional<std::string> recipientID_;
};

}  // namespace qn
