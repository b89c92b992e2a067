#pragma once
// The peer plus an account known to both sides, the client pointed at the peer's push ports,
// a fresh store and an initialised application. The endless poll is stopped afterwards.
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "Operations/GetMessagesOperation.h"
#include "PeerFixture.h"
#include "platform/Config.h"

namespace qn::test {

inline constexpr const char* kAccount = "alice";
inline constexpr const char* kPassword = "secret";

class ReceiveFixture : public PeerFixture {
 protected:
  explicit ReceiveFixture(bool virtualTime = false) : PeerFixture(virtualTime) {}

  void SetUp() override {
    PeerFixture::SetUp();
    auto ports = peer().pushPorts();
    Config::shared().set("push_host", "127.0.0.1");
    Config::shared().set("push_ports", std::to_string(ports[0]) + "," + std::to_string(ports[1]));
    ASSERT_TRUE(NetworkClient::storeUsername(kAccount, kPassword));
    peer().state().setPassword(kAccount, kPassword);
    delegate().releaseStore();
    delegate().initialized = true;
  }

  void TearDown() override {
    // A spawner still queued would start the poll after the stop below: let it run first.
    env().runUntil([] { return networkOpQueue().operationCount() == 0; });
    delegate().stopBackgroundMessageThread();
    env().runUntil([] { return !GetMessagesOperation::endlessPollRunning(); });
    delegate().releaseStore();
    PeerFixture::TearDown();
  }

  static MainAppDelegate& delegate() { return MainAppDelegate::shared(); }

  std::vector<peer::LoggedRequest> polls() { return peer().requests().forPath("http/NewMessages"); }
};

}  // namespace qn::test
