/*
 * Fetches one ad from the configured server and shows it. loadRequest starts an HTTPS GET through
 * the shared HTTP engine; adReplied checks the JSON reply and resolves its image and link against
 * the request URL; the picture then arrives through the download queue in imageLoaded, which tells
 * the delegate. Every failure ends in failed, which passes a text to the delegate. request_ marks
 * a request in flight: it is cleared before the reply is handled and cancelled if the banner is
 * destroyed first.
 */
#include "Classes/ServerAdBanner.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "Classes/Escaping.h"
#include "platform/Application.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
bool isHttps(const std::string& url) {
  auto origin = http::originOf(url);
  return origin && origin->scheme == "https";
}

std::string adURL(const std::string& server, const std::string& unit, const AdRequest& request) {
  // No slash is inserted, so the base URL carries its own; degrees are rounded to two decimals and
  // the accuracy to whole metres.
  std::string url = server + "banner?unit=" + urlEncode(unit);
  if (const auto& p = request.position)
    url += fmt::format("&lat={:.2f}&lon={:.2f}&acc={:.0f}", p->latitude, p->longitude,
                       p->accuracyMeters);
  return url;
}
}  // namespace

ServerAdBanner::ServerAdBanner(std::string adServer, std::string adUnitID)
    : AdBannerView(std::move(adUnitID)), adServer_(std::move(adServer)) {
  setIdentifier("bannerAdView");
  setAccessibilityLabel("Advertisement");
  image_ = std::make_shared<ui::ImageView>();
  image_->setIdentifier("bannerAdImage");
  image_->setFillsSuperview(true);
  addSubview(image_);
  // The whole banner is the ad's one button.
  button_ = std::make_shared<ui::Button>();
  button_->setIdentifier("bannerAdButton");
  button_->setAccessibilityLabel("Advertisement");
  button_->setFillsSuperview(true);
  button_->addAction(ui::ControlEvent::TouchUpInside, [this] { opened(); });
  addSubview(button_);
  images_.setDownloadQueueDelegate(this);
}

ServerAdBanner::~ServerAdBanner() {
  if (request_) http::HttpEngine::shared().cancel(*request_);
}

void ServerAdBanner::loadRequest(const AdRequest& request) {
  QN_CHECK_MAIN_THREAD();
  if (request_) return;  // one request at a time
  // The request may carry a position: never in the clear.
  if (!isHttps(adServer_)) {
    // The failure is reported on a later run-loop turn, never from inside loadRequest, and only
    // while the banner still exists.
    RunLoop::main().post([weak = weak_from_this(), this] {
      if (weak.lock()) failed("the ad server is not an https address");
    });
    return;
  }
  http::HttpRequest get;
  get.url = adURL(adServer_, adUnitID(), request);
  requestURL_ = get.url;
  get.useCookies = false;
  get.maxReplyBytes = kMaxReplyBytes;
  get.totalTimeout = std::chrono::seconds(30);
  std::weak_ptr<View> weak = weak_from_this();
  http::HttpDelegate d;
  // Both callbacks check the weak pointer first, so a reply after the banner is gone touches
  // nothing; request_ is cleared before handing on, so the delegate may load again from its
  // callback.
  d.finished = [weak, this](const http::HttpResult& reply) {
    if (!weak.lock()) return;
    request_.reset();
    adReplied(reply);
  };
  d.failed = [weak, this](const http::HttpResult& reply) {
    if (!weak.lock()) return;
    request_.reset();
    failed(reply.errorText.empty() ? "no reply" : reply.errorText);
  };
  request_ = http::HttpEngine::shared().start(std::move(get), std::move(d));
}

void ServerAdBanner::adReplied(const http::HttpResult& reply) {
  QN_CHECK_MAIN_THREAD();
  if (reply.status != 200) {
    failed(fmt::format("the ad server answered {}", reply.status));
    return;
  }
  // Without exceptions, bad JSON gives a discarded value, which is_object rejects like any other
  // reply that is not an object.
  const auto ad = nlohmann::json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
  if (!ad.is_object() || !ad.contains("id") || !ad["id"].is_string() || !ad.contains("image") ||
      !ad["image"].is_string()) {
    failed("the ad server's reply is not an ad");
    return;
  }
  // Relative addresses are the server's own; the picture comes over https only.
  const auto image = http::resolveUrl(requestURL_, ad["image"].get<std::string>());
  if (!image || !isHttps(*image)) {
    failed("the ad's image is not an https address");
    return;
  }
  link_.reset();
  if (ad.contains("link") && ad["link"].is_string())
    link_ = http::resolveUrl(requestURL_, ad["link"].get<std::string>());
  // The image is keyed by the ad's id, so a repeated ad reuses its picture without a download; the
  // cached path calls imageLoaded directly with empty data.
  imageID_ = "ad." + ad["id"].get<std::string>();
  if (auto cached = images_.getCachedImageForIdentifier(imageID_)) {
    imageLoaded(cached, imageID_, {});
    return;
  }
  images_.loadImageWithIdentifier(imageID_, *image);
}

void ServerAdBanner::imageLoaded(const std::shared_ptr<const ui::Image>& image,
                                 const std::string& identifier, const std::string&) {
  QN_CHECK_MAIN_THREAD();
  // An image for an ad that a newer reply has replaced is ignored.
  if (identifier != imageID_) return;
  image_->setImage(image);
  if (delegate()) delegate()->bannerViewDidLoadAd(*this);
}

void ServerAdBanner::imageNotLoadedWithIdentifier(const std::string& identifier) {
  if (identifier == imageID_) failed("the ad's image did not load");
}

void ServerAdBanner::failed(const std::string& error) {
  if (delegate()) delegate()->bannerViewDidFailToReceiveAd(*this, error);
}

void ServerAdBanner::opened() {
  QN_CHECK_MAIN_THREAD();
  // A tap does nothing until an ad with both a link and a picture is shown, and the delegate can
  // still veto it.
  if (!link_ || !image_->image()) return;
  if (!delegate() || !delegate()->bannerViewActionShouldBegin(*this, true)) return;
  // The ad's page opens in the desktop's browser (http and https only), beside the app; the
  // app is back as soon as it has handed the page over.
  if (!Application::shared().openURL(*link_)) log("Ad: its link was not opened");
  RunLoop::main().post([weak = weak_from_this(), this] {
    if (weak.lock() && delegate()) delegate()->bannerViewActionDidFinish(*this);
  });
}

}  // namespace qn
