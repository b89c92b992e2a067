#pragma once
// The banner of the configured ad server, drawn by us. Loading asks the server for an ad of
// the unit ("GET <ad_server>banner?unit=U", with "lat", "lon" and "acc" when the request has
// a position) and gets back JSON: {"id": "...", "image": "<URL>", "link": "<URL>"}. The image
// comes through an ImageDownloadQueue, once per ad identifier, and fills the banner; a click
// on it hands the link to the desktop's browser. The ad is data only: nothing in it runs.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Classes/ImageDownloadQueue.h"
#include "platform/ads/AdBannerView.h"
#include "platform/http/HttpEngine.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

namespace qn {

class ServerAdBanner : public AdBannerView, private ImageDownloadQueueDelegate {
 public:
  static constexpr std::size_t kMaxReplyBytes = 64u << 10;

  // `adServer`: the server's base URL (https). Made with std::make_shared.
  ServerAdBanner(std::string adServer, std::string adUnitID);
  ~ServerAdBanner() override;

  void loadRequest(const AdRequest& request) override;
  // The ad shown, if any: its link.
  const std::optional<std::string>& link() const { return link_; }
  ui::ImageView& imageView() { return *image_; }

 private:
  void adReplied(const http::HttpResult& reply);
  void failed(const std::string& error);
  void opened();
  void imageLoaded(const std::shared_ptr<const ui::Image>& image, const std::string& identifier,
                   const std::string& data) override;
  void imageNotLoadedWithIdentifier(const std::string& identifier) override;

  std::string adServer_, requestURL_;
  std::shared_ptr<ui::ImageView> image_;
  std::shared_ptr<ui::Button> button_;
  std::optional<http::HttpEngine::Id> request_;
  std::string imageID_;
  std::optional<std::string> link_;
  ImageDownloadQueue images_;
};

}  // namespace qn
