#pragma once
// Tells the service a message was heard ("action=play"), with the icon badge so its unplayed
// count follows ours. A failed mark is not repeated in this run; one the service did not
// answer is kept and sent again at the next start (PendingServerWork.h).
#include <string>
#include <string_view>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class MarkMessageOperation : public BaseNetworkOperation {
 public:
  explicit MarkMessageOperation(std::string messageID);
  const std::string& messageID() const { return messageID_; }

  // Queues a mark on the network queue.
  static void markMessageDownloaded(const std::string& messageID);
  // "msgID=ID&action=play&badge=B", plus "&lastts=TS" when B is 0.
  static std::string body(const std::string& messageID, int badge);

 protected:
  void run() override;

 private:
  std::string messageID_;
};

}  // namespace qn
