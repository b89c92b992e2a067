#pragma once
// A test profile plus an in-process ombrel-peer on ephemeral loopback ports, with the
// client configured to reach its API and to trust its generated CA.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "PeerServer.h"
#include "TestEnvironment.h"
#include "platform/Config.h"

namespace qn::test {

class PeerFixture : public ::testing::Test {
 protected:
  explicit PeerFixture(bool virtualTime = false) : virtualTime_(virtualTime) {}

  void SetUp() override {
    env_ = std::make_unique<TestEnvironment>(virtualTime_);
    peer::PeerOptions options;
    options.stateDir = env_->dir() / "peer";
    peer_ = std::make_unique<peer::PeerServer>(options);
    peer_->start();
    Config::shared().set("api_base", peer_->apiBase());
    Config::shared().set("ca_file", peer_->caFile().string());
    Config::shared().set("asset_base",
                         "https://127.0.0.1:" + std::to_string(peer_->apiPort()) + "/assets/");
  }

  void TearDown() override {
    peer_.reset();
    env_.reset();
  }

  // A URL on the peer's API: "public/CreateAccount" -> https://127.0.0.1:PORT/QuarnelServer/...
  std::string apiUrl(std::string_view path) const { return peer_->apiBase() + std::string(path); }

  TestEnvironment& env() { return *env_; }
  peer::PeerServer& peer() { return *peer_; }

 private:
  bool virtualTime_;
  std::unique_ptr<TestEnvironment> env_;
  std::unique_ptr<peer::PeerServer> peer_;
};

}  // namespace qn::test
