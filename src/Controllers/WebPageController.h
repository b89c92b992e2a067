#pragma once
// One of the service's pages ("/info", "/tos", "/privacy") opened from a screen: a modal page
// with a title, an optional prompt and Done, the busy overlay while the page loads, and an
// alert when it cannot be loaded or no browser could be opened for it. The page itself opens
// in the person's browser (see WebView.h). Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/ViewController.h"
#include "platform/ui/WebView.h"

namespace qn {

class WebPageController : public ui::ViewController, public ui::WebViewDelegate {
 public:
  // The page's address: the service's web host ("web_base"), the path, and the query
  // userID, cver, locale and sessionID. Every value is percent-encoded; userID is left out
  // while there is no account, and sessionID is sent over https only.
  static std::string servicePageURL(std::string_view path);
  // The address without its query, as the page's prompt shows it.
  static std::string servicePageAddress(std::string_view path);

  // After the online check (which alerts when offline): the analytics screen view, then the
  // page presented over `presenter` and loading. Null when offline.
  static std::shared_ptr<WebPageController> show(ui::ViewController& presenter,
                                                 std::string_view path, std::string title,
                                                 std::optional<std::string> prompt,
                                                 std::string_view screenView);

  ui::WebView& webView() { return *web_; }
  // Done: stops a load under way and dismisses the page.
  void dismiss();

  void loadView() override;
  void webViewDidFinishLoad(ui::WebView& view) override;
  void webViewDidFailLoad(ui::WebView& view, int error) override;

 private:
  void endLoad();
  std::shared_ptr<ui::WebView> web_ = std::make_shared<ui::WebView>();
};

}  // namespace qn
