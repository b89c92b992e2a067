#pragma once
// The social networks installed against an in-process peer, with a scripted browser: what
// the app opens is fetched from the peer, and the address it is sent back to is opened in
// the app, as a desktop browser and the app's URL scheme would do.
#include <optional>
#include <string>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNFriend.h"
#include "PeerFixture.h"
#include "Social/SocialNetwork.h"
#include "Social/SocialNetworks.h"
#include "platform/Application.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/store/Predicate.h"

namespace qn::test {

class SocialFixture : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    MainAppDelegate::shared().releaseStore();
    Reachability::shared().setOverride(Reachability::Status::Reachable);
    ASSERT_TRUE(NetworkClient::storeUsername("100001", "secret"));
    peer().state().setPassword("100001", "secret");
    const std::string base = "https://127.0.0.1:" + std::to_string(peer().apiPort()) + "/";
    Config::shared().set("facebook_graph_base", base + "graph/");
    Config::shared().set("facebook_dialog_base", base + "facebook/dialog/");
    Config::shared().set("twitter_api_base", base + "twitter/");
    Application::shared().setURLOpener([this](const std::string& url) {
      opened = url;
      return true;
    });
    installSocialNetworks();
  }

  void TearDown() override {
    for (SocialNetwork* network : {facebook(), twitter()})
      if (network) env().runUntil([network] { return !network->isRefreshing(); });
    removeSocialNetworks();
    Application::shared().setURLOpener(nullptr);
    MainAppDelegate::shared().releaseStore();
    Reachability::shared().setOverride(std::nullopt);
    PeerFixture::TearDown();
  }

  static SocialNetwork* facebook() { return SocialNetwork::facebook(); }
  static SocialNetwork* twitter() { return SocialNetwork::twitter(); }

  // The browser step: loads the page the app opened and follows its redirect into the app.
  bool browse() {
    if (!opened) return false;
    http::HttpRequest request;
    request.url = *std::exchange(opened, std::nullopt);
    request.useCookies = false;
    auto result = http::perform(request);
    auto location = result.headers.find("Location");
    if (result.status != 302 || location == result.headers.end()) return false;
    return MainAppDelegate::shared().openURL(location->second);
  }

  // Connects through the scripted browser and waits for the initial refresh to end.
  void connect(SocialNetwork& network) {
    network.connect();
    ASSERT_TRUE(env().runUntil([this] { return opened.has_value(); }));
    ASSERT_TRUE(browse());
    ASSERT_TRUE(env().runUntil([&] { return network.isSessionValid(); }));
    settle(network);
  }

  // Waits until the network's refresh has ended (its last friend write saved).
  void settle(SocialNetwork& network) {
    ASSERT_TRUE(env().runUntil([&] {
      return !network.isRefreshing() &&
             UserDefaults::standard().objectForKey(network.lastRefreshKey()).has_value();
    }));
  }

  std::vector<QNFriend*> friendsWithPrefix(const std::string& prefix) {
    auto* context = MainAppDelegate::shared().managedObjectContext();
    return context->fetch(
        store::FetchRequest<QNFriend>(store::Predicate::beginsWith("externalID", prefix)));
  }

  // Answers every open alert with its first button; returns their texts.
  std::vector<std::string> answerAlerts() {
    std::vector<std::string> texts;
    while (!env().alerts().open().empty()) {
      texts.push_back(env().alerts().open().front().message);
      env().alerts().answer(0);
    }
    return texts;
  }

  std::optional<std::string> opened;
};

}  // namespace qn::test
