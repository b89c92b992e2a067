/*
 * Builds the service page addresses from the configured "web_base" and presents a page inside a
 * navigation controller with a Done button. show makes the page the web view's delegate before the
 * load starts, so that the load's finish or failure reaches endLoad, which removes the busy
 * overlay. A failure may also raise an alert. Done holds the page weakly and dismisses the
 * navigation controller it was presented in.
 */
#include "Controllers/WebPageController.h"

#include <unicode/locid.h>

#include "Classes/Bundle.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIUtils.h"
#include "platform/Analytics.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/http/Origin.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {
std::string pageBase(std::string_view path) {
  // A base or path that cannot be resolved gives "", and servicePageURL returns that empty string
  // unchanged.
  return http::resolveUrl(Config::shared().get("web_base"), path).value_or(std::string());
}
}  // namespace

std::string WebPageController::servicePageAddress(std::string_view path) {
  return pageBase(path);
}

std::string WebPageController::servicePageURL(std::string_view path) {
  std::string url = pageBase(path);
  if (url.empty()) return url;
  // Each parameter but the last ends with '&'. With no account the address is the path, then
  // "?cver=...&locale=...".
  url += '?';
  // Before the account exists there is no one to name.
  if (auto user = NetworkClient::username())
    url += "userID=" + NetworkClient::urlEncode(*user) + '&';
  url += "cver=" + NetworkClient::urlEncode(bundleVersion());
  url += "&locale=" + NetworkClient::urlEncode(std::string(icu::Locale::getDefault().getName()));
  // The session identifier never travels in clear.
  if (url.starts_with("https://"))
    url += "&sessionID=" + NetworkClient::urlEncode(NetworkClient::sessionID());
  return url;
}

std::shared_ptr<WebPageController> WebPageController::show(ui::ViewController& presenter,
                                                           std::string_view path, std::string title,
                                                           std::optional<std::string> prompt,
                                                           std::string_view screenView) {
  // When offline the check raises its own alert, and nothing is recorded or presented.
  if (!NetworkClient::checkOnlineWithAlert()) return nullptr;
  const std::string url = servicePageURL(path);
  Analytics::shared().screen(std::string(screenView));
  auto page = std::make_shared<WebPageController>();
  page->setTitle(std::move(title));
  if (prompt) page->setPrompt(std::move(*prompt));
  ui::BarButtonItem done;
  done.system = ui::BarButtonItem::System::Done;
  done.identifier = "webPageDone";
  // Held weakly so the button's action does not own the page that owns the button.
  std::weak_ptr<WebPageController> weak = page;
  done.action = [weak] {
    if (auto p = weak.lock()) p->dismiss();
  };
  page->setRightBarButtonItem(done);
  auto nav = std::make_shared<ui::NavigationController>(page);
  // The navigation controller is presented, not the page; dismiss depends on that.
  presenter.presentViewController(nav, true);
  // Set before loadURL so the finish and failure callbacks of this load reach the page.
  page->web_->setDelegate(std::static_pointer_cast<ui::WebViewDelegate>(page));
  // The overlay goes up before the load, and endLoad takes it down on either outcome.
  QNUIUtils::fadeInOverlay(page->web_);
  page->web_->loadURL(url);
  return page;
}

void WebPageController::loadView() {
  web_->setIdentifier("webPage");
  web_->setBackgroundColor(ui::Color::white());
  web_->setFrame({0, 0, 320, 460});
  setLoadedView(web_);
}

void WebPageController::dismiss() {
  QN_CHECK_MAIN_THREAD();
  web_->stopLoading();
  // The navigation controller around the page is what was presented.
  if (auto* nav = navigationController())
    nav->dismissViewController(true);
  else
    dismissViewController(true);
}

void WebPageController::endLoad() {
  // The check on the overlay means a second callback for the same page does nothing more.
  if (QNUIUtils::overlayFor(*web_)) QNUIUtils::fadeOutOverlay(web_);
}

void WebPageController::webViewDidFinishLoad(ui::WebView&) {
  endLoad();
}

void WebPageController::webViewDidFailLoad(ui::WebView& view, int error) {
  endLoad();
  // A cancelled load, such as one stopped by dismiss, removes the overlay but raises no alert.
  if (error == ui::WebView::kCancelledError) return;
  if (error == ui::WebView::kNoBrowserError) {
    // After the load the screen itself says so beside the address to copy, and an alert
    // would say it twice; a press of "Open in Browser" that fails again gets an answer.
    if (view.browserAttempts() > 1)
      NetworkClient::showAlertWithMsg(
          localized("alert-webview-nobrowser",
                    "No web browser could be opened for this page. Copy its address to open it "
                    "elsewhere."));
    return;
  }
  NetworkClient::showAlertWithMsg(
      localized("alert-webview-noload",
                "Sorry, we couldn't load a page from the network. Please try again."));
  // Only a load that fails for a reason other than these two is recorded as a failed screen view.
  Analytics::shared().screen("webview/failed");
}

}  // namespace qn
