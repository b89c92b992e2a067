// The banner strip of a screen: when it is scheduled, how it moves with arriving and failing
// ads, and how the list beside it follows, with a banner the test fills and virtual time.
#include <gtest/gtest.h>

#include <numeric>

#include "Controllers/AdsController.h"
#include "FakeAdBanner.h"
#include "TestEnvironment.h"
#include "platform/Analytics.h"
#include "platform/UserDefaults.h"

namespace qn::test {
namespace {

using namespace std::chrono_literals;

// A screen with a strip 4 points below its 200-point list, as the main screen lays it out.
class StripScreen : public AdsController {
 public:
  explicit StripScreen(AdsPolicy* policy) : AdsController(policy) {}
  // The root is the 200-point list area. The strip starts hidden at y 204, 4 points below it.
  void loadView() override {
    auto root = std::make_shared<ui::View>();
    root->setFrame({0, 0, 320, 200});
    auto strip = std::make_shared<ui::View>();
    strip->setFrame({0, 204, 320, kStripHeight});
    strip->setHidden(true);
    root->addSubview(strip);
    setAdContainerView(strip);
    setLoadedView(root);
  }
  // Each delta is recorded instead of resizing anything. listChange sums them, so a result of 0
  // means the list is back to its full height.
  void resizeTableViewByHeight(int delta) override { resizes.push_back(delta); }
  int listChange() const { return std::accumulate(resizes.begin(), resizes.end(), 0); }
  std::vector<int> resizes;
};

class AdsControllerTest : public ::testing::Test {
 protected:
  AdsControllerTest() {
    AdsEnvironment env = AdsEnvironment::system();
    // A fixed random value and no screen reader make the policy's decision the same on every run.
    // The forced-ads key then allows ads.
    env.random = [] { return 0u; };
    env.screenReaderActive = [] { return false; };
    policy_ = std::make_unique<AdsPolicy>(std::move(env));
    UserDefaults::standard().setBool(kDebugForceAdsKey, true);
    screen_ = std::make_shared<StripScreen>(policy_.get());
    // Each banner made is counted, so tests can tell a reused banner from a new one.
    screen_->setBannerFactory([this] {
      banner_ = std::make_shared<FakeAdBanner>();
      ++bannersMade_;
      return banner_;
    });
    // Loading the view creates the strip before anything is scheduled.
    screen_->view();
  }

  ui::View& strip() { return *screen_->adContainerView(); }
  // Schedules after 5 s and lets them pass: the strip is enabled, its banner asked for an ad.
  void enable() {
    screen_->checkIfShouldEnableAdsAfter(5);
    env_.loop().advance(5s);
    ASSERT_FALSE(strip().isHidden());
  }

  // With virtual time, timers fire only when the loop is advanced.
  TestEnvironment env_{/*virtualTime=*/true};
  std::unique_ptr<AdsPolicy> policy_;
  std::shared_ptr<StripScreen> screen_;
  std::shared_ptr<FakeAdBanner> banner_;
  int bannersMade_ = 0;
};

TEST_F(AdsControllerTest, TheBannerIsEnabledAfterTheDelayAndMadeOnce) {
  screen_->checkIfShouldEnableAdsAfter(5);
  // 4.9 s is short of the 5 s delay; the next 100 ms reaches it.
  env_.loop().advance(4900ms);
  EXPECT_TRUE(strip().isHidden());
  EXPECT_EQ(bannersMade_, 0);
  env_.loop().advance(100ms);
  EXPECT_FALSE(strip().isHidden());
  ASSERT_EQ(bannersMade_, 1);
  EXPECT_EQ(banner_->requests.size(), 1u);
  EXPECT_EQ(banner_->frame(), (ui::Rect{0, 16, 320, 50})) << "under the 16-point shadow";
  EXPECT_FALSE(screen_->adShowing()) << "it moves in when its ad arrives";

  // While the strip is shown a schedule does nothing.
  screen_->checkIfShouldEnableAdsAfter(1);
  // No timer is pending after a schedule made while the strip shows.
  EXPECT_FALSE(screen_->adEnableTimer().isValid());

  // Hidden and enabled again: the same banner.
  screen_->hideAds();
  screen_->checkIfShouldEnableAdsAfter(1);
  env_.loop().advance(1s);
  EXPECT_FALSE(strip().isHidden());
  EXPECT_EQ(bannersMade_, 1);
}

TEST_F(AdsControllerTest, ANewScheduleReplacesThePendingOneAndHideAdsCancelsIt) {
  // The second schedule at 3 s restarts the 5 s count. By 6 s in total it has run only 3 s, so the
  // strip stays hidden.
  screen_->checkIfShouldEnableAdsAfter(5);
  env_.loop().advance(3s);
  screen_->checkIfShouldEnableAdsAfter(5);
  env_.loop().advance(3s);
  EXPECT_TRUE(strip().isHidden()) << "the first timer was replaced";
  // hideAds cancels the pending timer, so nothing appears even 10 s later.
  screen_->hideAds();
  env_.loop().advance(10s);
  EXPECT_TRUE(strip().isHidden());
  EXPECT_EQ(bannersMade_, 0);
}

TEST_F(AdsControllerTest, TheListShortensWhenTheStripIsInAndGrowsAsItStartsOut) {
  enable();
  screen_->setVisible(true);
  const double hiddenY = strip().frame().y;
  banner_->receive();
  EXPECT_TRUE(screen_->adShowing());
  // The strip moves up 70 points: the 4-point gap plus the 16-point shadow plus the 50-point
  // banner.
  EXPECT_EQ(strip().frame().y, hiddenY - 70);
  EXPECT_EQ(strip().alpha(), 1);
  EXPECT_TRUE(screen_->resizes.empty()) << "not before the strip has moved in";
  env_.loop().advance(1s);
  // The list gives up only the banner's 50 points, and only once the move-in has finished within
  // the second.
  EXPECT_EQ(screen_->resizes, (std::vector<int>{-50}));

  banner_->fail();  // animated too, but the list gets its room back at once
  EXPECT_EQ(screen_->resizes, (std::vector<int>{-50, 50}));
  EXPECT_FALSE(screen_->adShowing());
  EXPECT_EQ(strip().frame().y, hiddenY);
  EXPECT_EQ(strip().alpha(), 0);
  env_.loop().advance(3s);
  // After the out animation ends, no late resize follows, so the net change is 0.
  EXPECT_EQ(screen_->listChange(), 0);
}

TEST_F(AdsControllerTest, AHideBeforeTheMoveInEndsLeavesTheListWhole) {
  enable();
  screen_->setVisible(true);
  banner_->receive();
  // The move-in's completion arrives after this hide and must not shrink the list.
  screen_->hideAds();  // before the move-in's completion
  EXPECT_TRUE(strip().isHidden());
  EXPECT_FALSE(screen_->adShowing());
  env_.loop().advance(3s);  // the late completion comes and goes
  EXPECT_EQ(screen_->listChange(), 0);
  EXPECT_TRUE(screen_->resizes.empty());

  // Shown without animation (screen not on view), then hidden twice.
  screen_->setVisible(false);
  enable();
  banner_->receive();
  EXPECT_EQ(screen_->resizes, (std::vector<int>{-50})) << "at once when not animated";
  screen_->hideAds();
  // The second hide finds the strip already out and returns no further 50 points.
  screen_->hideAds();
  EXPECT_EQ(screen_->resizes, (std::vector<int>{-50, 50}));
}

TEST_F(AdsControllerTest, AShowOfTheCurrentStateChangesNothing) {
  enable();
  const ui::Rect before = strip().frame();
  // The strip is enabled but not showing, so a request that matches that state moves nothing and
  // resizes nothing.
  screen_->showAd(false, false);
  EXPECT_EQ(strip().frame(), before);
  EXPECT_TRUE(screen_->resizes.empty());
  // A hidden strip never moves.
  screen_->hideAds();
  screen_->showAd(true, false);
  EXPECT_FALSE(screen_->adShowing());
}

TEST_F(AdsControllerTest, TheAnimatedShowShinesOnceAcrossTheBanner) {
  enable();
  screen_->setVisible(true);
  banner_->receive();
  // The shine starts at x 320, the banner's right edge, and takes no touches. It is removed after
  // a 1 s delay and a 1 s sweep.
  auto* shine = strip().find("adShine");
  ASSERT_NE(shine, nullptr);
  EXPECT_EQ(shine->frame().x, 320);
  EXPECT_FALSE(shine->isUserInteractionEnabled());
  env_.loop().advance(2s);  // 1 s delay, 1 s across
  EXPECT_EQ(strip().find("adShine"), nullptr);
}

TEST_F(AdsControllerTest, OpeningAnAdHidesItAndRecordsTheScreens) {
  enable();
  banner_->receive();
  // Clearing first leaves only the screen events that the open and close record: "ad" then
  // "unknown".
  Analytics::shared().clearRecent();
  EXPECT_TRUE(banner_->open());
  EXPECT_FALSE(screen_->adShowing());
  banner_->close();
  std::vector<std::string> screens;
  for (const auto& e : Analytics::shared().recent())
    if (e.value("type", "") == "screen") screens.push_back(e.value("path", ""));
  EXPECT_EQ(screens, (std::vector<std::string>{"ad", "unknown"}));
}

TEST_F(AdsControllerTest, ThePositionGoesOnlyWhenTheMapStoredOne) {
  enable();
  // Without stored coordinates, the ad request carries no position.
  EXPECT_FALSE(banner_->requests.at(0).position);

  auto& defaults = UserDefaults::standard();
  defaults.setDouble("zqllat", 52.37);
  defaults.setDouble("zqllon", 4.89);
  defaults.setDouble("zqlacc", 65);
  // A new screen is needed because the first banner has already made its request. Even a delay of
  // 0 fires only through the loop, hence the 1 ms advance.
  auto other = std::make_shared<StripScreen>(policy_.get());
  other->setBannerFactory([this] { return banner_ = std::make_shared<FakeAdBanner>(); });
  other->view();
  other->checkIfShouldEnableAdsAfter(0);
  env_.loop().advance(1ms);
  const auto& position = banner_->requests.at(0).position;
  ASSERT_TRUE(position);
  EXPECT_EQ(position->latitude, 52.37);
  EXPECT_EQ(position->longitude, 4.89);
  EXPECT_EQ(position->accuracyMeters, 65);
}

TEST_F(AdsControllerTest, WithoutAnAdSourceNothingIsScheduledEvenWhenForced) {
  // With an empty factory there is nothing to make banners from, so no timer is set even though
  // ads are forced.
  screen_->setBannerFactory({});
  screen_->checkIfShouldEnableAdsAfter(0);
  EXPECT_FALSE(screen_->adEnableTimer().isValid());
  env_.loop().advance(60s);
  EXPECT_TRUE(strip().isHidden());
  EXPECT_EQ(bannersMade_, 0);
}

TEST_F(AdsControllerTest, ABackgroundWithAdsNowRuledOutHidesThem) {
  enable();
  screen_->checkForAdDisabled();
  EXPECT_FALSE(strip().isHidden()) << "still allowed";
  // Once the forced key is off and no settings allow ads, the recheck hides the strip.
  UserDefaults::standard().setBool(kDebugForceAdsKey, false);  // no settings: no ads
  screen_->checkForAdDisabled();
  EXPECT_TRUE(strip().isHidden());
}

}  // namespace
}  // namespace qn::test
