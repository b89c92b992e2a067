#pragma once
// One users/lookup batch of up to 100 followed accounts, on the Twitter network's queue. The
// request starts and is answered on the main thread; the operation holds the queue until
// then, so batches run one at a time, and the friend update it queues (high priority) runs
// before the next batch. A failed batch is tried once more before the refresh is cancelled.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Social/SocialNetwork.h"
#include "platform/OperationQueue.h"

namespace qn {

class TwitterNetwork;

class TwitterFriendsFetchOperation : public Operation {
 public:
  TwitterFriendsFetchOperation(TwitterNetwork& network, std::string commaIds);
  std::string description() const override { return "TwitterFriendsFetchOperation"; }
  bool isConcurrent() const { return true; }
  // Nothing once finished.
  std::optional<std::string> commaIds() const;

  // Main thread.
  void startRequest();
  void fetchFriendshipsTicket(int status, const std::string& data);
  void sendTicketDidFailWithError(const std::optional<SocialError>& error,
                                  const std::optional<std::string>& data);
  void finish();

 protected:
  // Hands the request to the main thread and waits for finish() (or a cancel).
  void main() override;

 private:
  TwitterNetwork& network_;
  std::weak_ptr<bool> networkAlive_;
  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::optional<std::string> commaIds_;
  int retry_ = 0;  // main thread only
};

}  // namespace qn
