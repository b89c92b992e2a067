/*
 * Drives the ad strip: a timer set by checkIfShouldEnableAdsAfter calls enableAdView, which builds
 * the shadow and the single banner from the factory and unhides the strip, and the banner's load
 * and fail events then call showAd to slide it in or out. showAd records the wanted state in
 * adShowing_, while listShortened_ holds what the subclass was last told, so
 * resizeTableViewByHeight sees each 50-point change once. Configuration read at construction
 * decides whether any banner can be made, and AdsPolicy decides whether one should be.
 */
#include "Controllers/AdsController.h"

#include <chrono>
#include <cmath>

#include "Classes/ServerAdBanner.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/TabBarController.h"

namespace qn {

namespace {
// Equal to kAnimationMs, so the shine starts crossing just as the one-second slide in ends.
constexpr int kShineDelayMs = 1000;
constexpr double kShineWidth = 240, kShineHeight = 32;

// The position the person let the app know (the map stores it while shown), if any.
std::optional<AdRequest::Position> lastKnownPosition() {
  auto& defaults = UserDefaults::standard();
  // Only the latitude's presence decides; the longitude and accuracy are read alongside it without
  // their own check.
  if (!defaults.objectForKey(kLastLatitudeKey)) return std::nullopt;
  return AdRequest::Position{defaults.doubleForKey(kLastLatitudeKey),
                             defaults.doubleForKey(kLastLongitudeKey),
                             defaults.doubleForKey(kLastAccuracyKey)};
}

AdsController::BannerFactory configuredBanners() {
  const std::string server = Config::shared().get("ad_server");
  // An empty setting yields an empty factory, so hasAdSource is false and
  // checkIfShouldEnableAdsAfter does nothing. Server and unit are read once, here, and captured by
  // value for every banner made.
  if (server.empty()) return {};
  return [server, unit = Config::shared().get("ad_unit")] {
    return std::static_pointer_cast<AdBannerView>(std::make_shared<ServerAdBanner>(server, unit));
  };
}
}  // namespace

AdsController::AdsController(AdsPolicy* policy)
    : policy_(policy ? policy : &AdsPolicy::shared()), bannerFactory_(configuredBanners()) {}

AdsController::~AdsController() {
  // The strip also holds the banner, so it may outlive this controller; clearing its delegate
  // stops later ad events from reaching a destroyed object.
  if (bannerAdView_) bannerAdView_->setDelegate(nullptr);
}

void AdsController::checkIfShouldEnableAdsAfter(double seconds) {
  QN_CHECK_MAIN_THREAD();
  // No ad server, no ads: not even the rules are asked.
  if (!bannerFactory_ || !adContainerView_ || !adContainerView_->isHidden()) return;
  if (!policy_->shouldEnableAds()) return;
  // Negative delays become zero; e.g. 2.5 seconds becomes 2500 ms.
  const auto delay = std::chrono::milliseconds(std::llround(std::max(0.0, seconds) * 1000));
  adEnableTimer_.scheduleOnce(delay, [this] { enableAdView(); });
}

void AdsController::enableAdView() {
  QN_CHECK_MAIN_THREAD();
  // Cancels any pending timer, so a direct call and a scheduled one do not both run.
  adEnableTimer_.invalidate();
  if (!adContainerView_) return;
  // The shadow and banner are made only once; later calls only unhide the strip.
  if (!bannerAdView_) {
    bannerAdView_ = newBannerView();
    // A factory that returns nothing leaves the strip hidden, so a later check may try again.
    if (!bannerAdView_) return;
    auto shadow = std::make_shared<ui::ImageView>();
    shadow->setIdentifier("adShadow");
    // The tiled shadow fills the top kShadowHeight points; the banner sits just below it, at y =
    // kShadowHeight.
    shadow->setFrame({0, 0, AdBannerView::kWidth, kShadowHeight});
    shadow->setImageName("adshadow.png");
    shadow->setTiled(true);
    shadow->setOpaque(false);
    adContainerView_->addSubview(shadow);
    adContainerView_->addSubview(bannerAdView_);
  }
  // The banner moves in when its ad arrives.
  adContainerView_->setHidden(false);
}

std::shared_ptr<AdBannerView> AdsController::newBannerView() {
  if (!bannerFactory_) return nullptr;
  auto banner = bannerFactory_();
  if (!banner) return nullptr;
  banner->setFrame({0, kShadowHeight, AdBannerView::kWidth, AdBannerView::kHeight});
  banner->setRootViewController(
      tabBarController() ? static_cast<ui::ViewController*>(tabBarController()) : this);
  banner->setDelegate(this);
  // The request carries the last position the map stored, or none.
  banner->loadRequest({lastKnownPosition()});
  return banner;
}

void AdsController::hideAds() {
  QN_CHECK_MAIN_THREAD();
  adEnableTimer_.invalidate();
  // Out first, while the strip still counts as shown, so the list gets its height back.
  showAd(false, false);
  if (adContainerView_) adContainerView_->setHidden(true);
}

void AdsController::checkForAdDisabled() {
  if (adContainerView_ && !adContainerView_->isHidden() && !policy_->shouldEnableAds()) hideAds();
}

void AdsController::showAd(bool show, bool animated) {
  QN_CHECK_MAIN_THREAD();
  auto& strip = adContainerView_;
  // A hidden strip ignores every call, which is why hideAds moves the banner out before hiding the
  // strip.
  if (!strip || strip->isHidden()) return;
  if (show != adShowing_) {
    // Starts from the alpha of the current state: 1 when moving out, 0 when moving in.
    strip->setAlpha(adShowing_ ? 1 : 0);
    const ui::Rect from = strip->frame();
    ui::Rect to = from;
    // Moving in lifts the strip kStripTravel points (y decreases); moving out lowers it by the
    // same amount.
    to.y += show ? -kStripTravel : kStripTravel;
    // The wanted state is recorded before any animation, so an event arriving mid-slide reverses
    // from here, and bannerAnimationDidStop can tell that the slide in was overtaken.
    adShowing_ = show;
    adContainerMoved(show);
    if (animated) {
      std::function<void()> done;
      if (show)
        done = [this, alive = std::weak_ptr(alive_)] {
          if (alive.lock()) bannerAnimationDidStop();
        };
      ui::Animation move;
      move.property = ui::Animation::Property::Frame;
      move.fromFrame = from;
      move.toFrame = to;
      move.durationMs = kAnimationMs;
      strip->animate(move, std::move(done));
      strip->animate(
          {ui::Animation::Property::Alpha, show ? 0.0 : 1.0, show ? 1.0 : 0.0, kAnimationMs});
      // Moving out gives the list its height back at once, not when the slide ends.
      if (!show) setListShortened(false);
    } else {
      strip->setFrame(to);
      strip->setAlpha(show ? 1 : 0);
      if (show)
        bannerAnimationDidStop();
      else
        setListShortened(false);
    }
  }
  // The shine plays on every animated show, including when the strip was already in.
  if (animated && show) shine();
}

void AdsController::bannerAnimationDidStop() {
  // A strip that started moving out before it was all in leaves the list as it is.
  if (adShowing_) setListShortened(true);
}

void AdsController::setListShortened(bool shortened) {
  // Repeated calls change nothing, so the subclass hears each change once; e.g. true after false
  // gives a delta of -50, and false after true gives +50.
  if (shortened == listShortened_) return;
  listShortened_ = shortened;
  resizeTableViewByHeight(static_cast<int>(shortened ? -kListShortening : kListShortening));
}

void AdsController::shine() {
  auto burst = std::make_shared<ui::ImageView>();
  burst->setIdentifier("adShine");
  burst->setImageName("whiteburst.png");
  // Centres the burst vertically on the banner, below the shadow.
  const double y = kShadowHeight + (AdBannerView::kHeight - kShineHeight) / 2;
  // Starts wholly left of the strip and ends just past its right edge.
  burst->setFrame({-kShineWidth, y, kShineWidth, kShineHeight});
  burst->setAlpha(0);
  adContainerView_->addSubview(burst);
  ui::Animation across;
  across.property = ui::Animation::Property::Frame;
  across.fromFrame = burst->frame();
  across.toFrame = {AdBannerView::kWidth, y, kShineWidth, kShineHeight};
  across.durationMs = kAnimationMs;
  across.delayMs = kShineDelayMs;
  // The completion holds only a weak pointer, so it does not keep the burst alive; it removes the
  // burst when the sweep ends.
  std::weak_ptr<ui::View> weak = burst;
  burst->animate(across, [weak] {
    if (auto v = weak.lock()) v->removeFromSuperview();
  });
  ui::Animation fade{ui::Animation::Property::Alpha, 0, 1, kAnimationMs};
  fade.delayMs = kShineDelayMs;
  burst->animate(fade);
}

void AdsController::bannerViewDidLoadAd(AdBannerView&) {
  log("bannerViewDidLoadAd");
  // Animates only while the screen is visible; otherwise the strip jumps into place.
  showAd(true, isVisible_);
}

void AdsController::bannerViewDidFailToReceiveAd(AdBannerView&, const std::string& error) {
  log("AdsController: bannerViewDidFailToReceiveAdWithError: {}", error);
  showAd(false, isVisible_);
}

bool AdsController::bannerViewActionShouldBegin(AdBannerView&, bool) {
  Analytics::shared().screen("ad");
  // Opening an ad slides the strip out; returning true lets the action go ahead.
  showAd(false, true);
  // Pauses message audio as if the app went inactive; bannerViewActionDidFinish resumes it.
  if (auto* coordinator = adsAudioCoordinator()) coordinator->appWillResignActive({});
  return true;
}

void AdsController::bannerViewActionDidFinish(AdBannerView&) {
  Analytics::shared().screen("unknown");
  if (auto* coordinator = adsAudioCoordinator()) coordinator->appDidBecomeActive({});
}

}  // namespace qn
