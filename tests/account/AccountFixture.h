#pragma once
// The in-process peer plus what the account tests share: a network queue of the test's own,
// an account the peer knows, and running one operation to its end while the main loop turns
// (the friends merge saves on the main thread).
#include <memory>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "PeerFixture.h"
#include "platform/Config.h"

namespace qn::test {

class AccountFixture : public PeerFixture {
 protected:
  explicit AccountFixture(bool virtualTime = false) : PeerFixture(virtualTime) {}

  void SetUp() override {
    PeerFixture::SetUp();
    MainAppDelegate::shared().releaseStore();
    queue_ = std::make_unique<QNOperationQueue>("test-network");
  }
  void TearDown() override {
    queue_->cancelAllOperations();
    while (queue_->operationCount() > 0) env().loop().runPending();
    queue_.reset();
    MainAppDelegate::shared().releaseStore();
    PeerFixture::TearDown();
  }

  // An account made on the peer and stored as ours, as account creation would.
  std::string signIn() {
    auto account = peer().state().createAccount();
    std::string password = Config::shared().get("account_fixed_text") + account.salt;
    peer().state().setPassword(account.userID, password);
    NetworkClient::storeUsername(account.userID, password);
    return account.userID;
  }

  // Queues `op` and turns the main loop until it has finished. The limit only guards against
  // a hang: a sanitizer build on a busy machine needs seconds for each new TLS connection.
  bool run(const std::shared_ptr<Operation>& op, Duration timeout = std::chrono::minutes(2)) {
    queue_->addOperation(op);
    return env().runUntil([&] { return op->isFinished(); }, timeout);
  }

  QNOperationQueue& queue() { return *queue_; }

 private:
  std::unique_ptr<QNOperationQueue> queue_;
};

}  // namespace qn::test
