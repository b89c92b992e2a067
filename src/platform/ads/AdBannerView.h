#pragma once
// A banner view for one ad unit: loaded with a request that may carry a position, it tells
// its delegate when an ad arrived or failed, and when the person opened the ad and came back.
// The banner is made once and loaded once; what fills it is up to the implementation (the
// configured ad server's banner, or a test's). Main thread only.
#include <optional>
#include <string>

#include "platform/ui/View.h"

namespace qn::ui {
class ViewController;
}

namespace qn {

class AdBannerView;

// What an ad is asked for with. The position only when the person let the app know it.
struct AdRequest {
  struct Position {
    double latitude = 0, longitude = 0, accuracyMeters = 0;
  };
  std::optional<Position> position;
};

class AdBannerViewDelegate {
 public:
  virtual ~AdBannerViewDelegate() = default;
  virtual void bannerViewDidLoadAd(AdBannerView& banner) = 0;
  virtual void bannerViewDidFailToReceiveAd(AdBannerView& banner, const std::string& error) = 0;
  // The person opened the ad; false keeps it closed.
  virtual bool bannerViewActionShouldBegin(AdBannerView& banner, bool willLeaveApplication) = 0;
  virtual void bannerViewActionDidFinish(AdBannerView& banner) = 0;
};

class AdBannerView : public ui::View {
 public:
  // The standard banner's size in points.
  static constexpr double kWidth = 320, kHeight = 50;

  explicit AdBannerView(std::string adUnitID) : adUnitID_(std::move(adUnitID)) {
    setFrame({0, 0, kWidth, kHeight});
  }
  const std::string& adUnitID() const { return adUnitID_; }
  // Not owned; cleared by the delegate before it goes.
  AdBannerViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AdBannerViewDelegate* delegate) { delegate_ = delegate; }
  // The screen the ad's own pages are presented from. Not owned.
  ui::ViewController* rootViewController() const { return presenter_; }
  void setRootViewController(ui::ViewController* presenter) { presenter_ = presenter; }

  virtual void loadRequest(const AdRequest& request) = 0;

 private:
  std::string adUnitID_;
  AdBannerViewDelegate* delegate_ = nullptr;
  ui::ViewController* presenter_ = nullptr;
};

}  // namespace qn
