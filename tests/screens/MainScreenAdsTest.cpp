// The main screen's banner against the peer's test ad unit: enabled after the delays the
// remote settings give, filled from the ad server, and nothing at all without an ad server.
#include <gtest/gtest.h>

#include "Classes/NotificationNames.h"
#include "Classes/ServerAdBanner.h"
#include "Classes/UserDefaultsKeys.h"
#include "MainScreenFixture.h"
#include "Operations/GetSettingsOperation.h"
#include "platform/Config.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

class MainScreenAdsTest : public MainScreenFixture {
 protected:
  MainScreenAdsTest() : MainScreenFixture(/*virtualTime=*/true) {}

  void SetUp() override {
    Config::shared().set("ad_server", "");  // the fixture's own screen shows no ads
    MainScreenFixture::SetUp();
    auto env = AdsEnvironment::system();
    env.random = [] { return 0u; };
    env.screenReaderActive = [] { return false; };
    policy_ = std::make_unique<AdsPolicy>(std::move(env));
    auto& defaults = UserDefaults::standard();
    defaults.setObject(
        kRemoteSettingsKey,
        Value(Dictionary{{"ads.default", Value(Dictionary{{"primary", Value(255LL)},
                                                          {"delayLong", Value(30LL)},
                                                          {"delayShort", Value(8LL)}})}}));
    defaults.setBool(kReceivedMessageKey, true);
  }

  void TearDown() override {
    ads_.reset();
    Config::shared().set("ad_server", "");
    MainScreenFixture::TearDown();
  }

  // A main screen on view, with the peer's ad server configured or none.
  FirstViewController& adsScreen(bool withAdServer) {
    Config::shared().set(
        "ad_server",
        withAdServer ? "https://127.0.0.1:" + std::to_string(peer().apiPort()) + "/ads/" : "");
    ads_ = std::make_shared<FirstViewController>([this] { return &controller(); }, policy_.get());
    ads_->view();
    ads_->viewWillAppear(false);
    ads_->viewDidAppear(false);
    return *ads_;
  }
  std::size_t adRequests() {
    std::size_t n = 0;
    for (const auto& r : peer().requests().entries()) n += r.path.rfind("/ads/", 0) == 0;
    return n;
  }
  double listHeight() { return ads_->views().tableView->frame().height; }

  std::unique_ptr<AdsPolicy> policy_;
  std::shared_ptr<FirstViewController> ads_;
};

TEST_F(MainScreenAdsTest, TheBannerComesInAfterTheLongDelayOnActivation) {
  auto& s = adsScreen(true);
  const double fullList = listHeight();
  s.appDidBecomeActive();
  env().loop().advance(29s);
  EXPECT_FALSE(s.bannerAdView());
  EXPECT_TRUE(s.adContainerView()->isHidden());

  env().loop().advance(1s);
  ASSERT_TRUE(s.bannerAdView());
  ASSERT_TRUE(env().runUntil([&] { return s.adShowing(); }));
  auto& banner = dynamic_cast<ServerAdBanner&>(*s.bannerAdView());
  ASSERT_TRUE(banner.imageView().image());
  EXPECT_EQ(banner.imageView().image()->width, 640);
  EXPECT_EQ(banner.link(), "https://127.0.0.1:" + std::to_string(peer().apiPort()) + "/info");
  EXPECT_EQ(listHeight(), fullList) << "the list waits for the strip to be in";
  env().loop().advance(1s);
  EXPECT_EQ(listHeight(), fullList - 50);
  // The strip sits over the list's foot, with the banner wholly inside the list's area.
  const auto strip = s.adContainerView()->frame();
  EXPECT_EQ(strip.maxY(), fullList) << "its foot at the list area's";
  EXPECT_EQ(strip.y + 16, fullList - 50) << "the banner starts where the list now ends";

  // Asked once, for the test unit, without a position (none was stored).
  const auto asked = peer().requests().forPath("/ads/banner");
  ASSERT_EQ(asked.size(), 1u);
  std::map<std::string, std::string> query(asked[0].query.begin(), asked[0].query.end());
  EXPECT_EQ(query["unit"], "ombrel-main-banner");
  EXPECT_FALSE(query.count("lat"));
  EXPECT_EQ(peer().requests().forPath("/ads/house-banner.png").size(), 1u);

  // Leaving the app takes the strip out and gives the list its room back.
  s.appWillResignActive();
  EXPECT_TRUE(s.adContainerView()->isHidden());
  EXPECT_EQ(listHeight(), fullList);
}

TEST_F(MainScreenAdsTest, APlayedMessageSchedulesTheShortDelayAndMarksTheUser) {
  auto& s = adsScreen(true);
  UserDefaults::standard().removeObjectForKey(kReceivedMessageKey);
  s.appDidBecomeActive();
  env().loop().advance(60s);
  EXPECT_FALSE(s.bannerAdView()) << "no message received yet";

  post(kQuarnelAudioFinished, "m1");
  EXPECT_TRUE(UserDefaults::standard().boolForKey(kReceivedMessageKey));
  env().loop().advance(7s);
  EXPECT_FALSE(s.bannerAdView());
  env().loop().advance(1s);
  ASSERT_TRUE(s.bannerAdView());
  EXPECT_TRUE(env().runUntil([&] { return s.adShowing(); }));

  // Once the strip is up, a new schedule changes nothing.
  post(kQuarnelAudioCancelled, "m1");
  EXPECT_FALSE(s.adEnableTimer().isValid());
}

TEST_F(MainScreenAdsTest, AMessageStartingToLoadCancelsABannerThatWasDue) {
  auto& s = adsScreen(true);
  s.appDidBecomeActive();
  env().loop().advance(20s);
  post(kQuarnelAudioLoading, "m1");
  env().loop().advance(60s);
  EXPECT_FALSE(s.bannerAdView());
}

TEST_F(MainScreenAdsTest, WithoutAnAdServerNothingIsAskedForEvenWhenForced) {
  UserDefaults::standard().setBool(kDebugForceAdsKey, true);
  auto& s = adsScreen(false);
  s.appDidBecomeActive();
  post(kQuarnelAudioFinished, "m1");
  env().loop().advance(120s);
  env().runUntil([] { return false; }, 200ms);  // anything under way would reach the peer
  EXPECT_FALSE(s.bannerAdView());
  EXPECT_TRUE(s.adContainerView()->isHidden());
  EXPECT_EQ(adRequests(), 0u);
}

}  // namespace
}  // namespace qn::test
