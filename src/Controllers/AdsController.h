#pragma once
// The base of a screen that shows a banner ad in a strip at its bottom (the main screen is
// the one). After a delay it enables the banner, if the rules allow ads (AdsPolicy); the strip
// slides in when an ad arrives and out when one fails or the screen hides ads. Opening an ad
// pauses message audio until the ad's page is closed.
//
// Without a configured ad server ("ad_server") there is no banner: nothing is scheduled,
// made or asked for. The list beside the strip is 50 points shorter exactly while the strip
// has finished moving in and not yet started moving out; the base tells the subclass each
// change once (resizeTableViewByHeight), so late completions and repeated hides never add up.
// Main thread only.
#include <functional>
#include <memory>

#include "Controllers/AdsPolicy.h"
#include "platform/RunLoopTimer.h"
#include "platform/ads/AdBannerView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

namespace qn {

class MessageAudioController;

class AdsController : public ui::ViewController, public AdBannerViewDelegate {
 public:
  // The strip's move in and out, and how much shorter the list is while it is in (points).
  static constexpr double kStripTravel = 70, kListShortening = 50;
  static constexpr double kShadowHeight = 16, kStripHeight = kShadowHeight + AdBannerView::kHeight;
  static constexpr int kAnimationMs = 1000;

  using BannerFactory = std::function<std::shared_ptr<AdBannerView>()>;

  // `policy`: the process's own when null. The banner comes from the configured ad server.
  explicit AdsController(AdsPolicy* policy = nullptr);
  ~AdsController() override;

  // --- The rules (AdsPolicy::shared()) ---
  static bool shouldEnableAds() { return AdsPolicy::shared().shouldEnableAds(); }
  static int longRefreshSecs() { return AdsPolicy::shared().longRefreshSecs(); }
  static int shortRefreshSecs() { return AdsPolicy::shared().shortRefreshSecs(); }
  AdsPolicy& ads() { return *policy_; }

  // Replaces where banners come from (null: no ads). Before the first banner is made.
  void setBannerFactory(BannerFactory factory) { bannerFactory_ = std::move(factory); }
  bool hasAdSource() const { return static_cast<bool>(bannerFactory_); }

  // Schedules enableAdView after `seconds`, replacing a pending one; only while the strip is
  // hidden and ads are allowed.
  void checkIfShouldEnableAdsAfter(double seconds);
  void enableAdView();
  // Cancels the pending timer, takes the banner out at once and hides the strip.
  void hideAds();
  // Hides ads when the strip is shown and the rules now say no.
  void checkForAdDisabled();
  void showAd(bool show, bool animated);
  std::shared_ptr<AdBannerView> newBannerView();
  // The subclass changes its list's height by `delta` points (negative shrinks).
  virtual void resizeTableViewByHeight(int delta) = 0;

  // The banner's events.
  void bannerViewDidLoadAd(AdBannerView& banner) override;
  void bannerViewDidFailToReceiveAd(AdBannerView& banner, const std::string& error) override;
  bool bannerViewActionShouldBegin(AdBannerView& banner, bool willLeaveApplication) override;
  void bannerViewActionDidFinish(AdBannerView& banner) override;
  void bannerAnimationDidStop();

  // State, for the subclass and tests.
  const std::shared_ptr<ui::View>& adContainerView() const { return adContainerView_; }
  void setAdContainerView(std::shared_ptr<ui::View> strip) { adContainerView_ = std::move(strip); }
  bool adShowing() const { return adShowing_; }
  bool isVisible() const { return isVisible_; }
  void setVisible(bool visible) { isVisible_ = visible; }
  RunLoopTimer& adEnableTimer() { return adEnableTimer_; }
  const std::shared_ptr<AdBannerView>& bannerAdView() const { return bannerAdView_; }
  bool listShortened() const { return listShortened_; }

 protected:
  // The coordinator that pauses for an opened ad; none by default.
  virtual MessageAudioController* adsAudioCoordinator() { return nullptr; }
  // The strip is now placed in (or out); a subclass that lays it out again keeps it there.
  virtual void adContainerMoved(bool /*in*/) {}

 private:
  void shine();
  void setListShortened(bool shortened);

  AdsPolicy* policy_;
  BannerFactory bannerFactory_;
  std::shared_ptr<ui::View> adContainerView_;
  bool adShowing_ = false, isVisible_ = false, listShortened_ = false;
  RunLoopTimer adEnableTimer_;
  std::shared_ptr<AdBannerView> bannerAdView_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
