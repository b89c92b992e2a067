#pragma once
// A banner the test fills: it records the requests it was loaded with and reports whatever
// the test tells it to, as an ad network's banner reports to its delegate.
#include <string>
#include <vector>

#include "platform/ads/AdBannerView.h"

namespace qn::test {

class FakeAdBanner : public AdBannerView {
 public:
  FakeAdBanner() : AdBannerView("test-unit") {}
  void loadRequest(const AdRequest& request) override { requests.push_back(request); }

  void receive() { delegate()->bannerViewDidLoadAd(*this); }
  void fail() { delegate()->bannerViewDidFailToReceiveAd(*this, "no fill"); }
  bool open() { return delegate()->bannerViewActionShouldBegin(*this, true); }
  void close() { delegate()->bannerViewActionDidFinish(*this); }

  std::vector<AdRequest> requests;
};

}  // namespace qn::test
