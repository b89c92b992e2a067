#include "platform/ui/WebView.h"

#include "platform/Application.h"
#include "platform/ThreadCheck.h"
#include "platform/http/HttpEngine.h"

namespace qn::ui {

namespace {
// Enough for any page; only the answer's status matters here.
constexpr std::size_t kMaxPageBytes = 4u << 20;
}  // namespace

WebView::~WebView() {
  if (request_) http::HttpEngine::shared().cancel(request_);
}

void WebView::loadURL(std::string url) {
  QN_CHECK_MAIN_THREAD();
  stopLoading();
  url_ = std::move(url);
  ++loads_;
  attemptsSinceLoad_ = 0;
  state_ = LoadState::Loading;
  changed();
  http::HttpRequest request;
  request.url = url_;
  request.maxReplyBytes = kMaxPageBytes;
  request.useCookies = false;
  std::weak_ptr<View> weak = weak_from_this();
  auto answer = [weak](std::uint64_t id, const http::HttpResult& r) {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock()))
      self->finish(id, r.status, !r.ok(), r.cancelled());
  };
  auto id = std::make_shared<std::uint64_t>(0);
  http::HttpDelegate delegate;
  delegate.finished = [answer, id](const http::HttpResult& r) { answer(*id, r); };
  delegate.failed = [answer, id](const http::HttpResult& r) { answer(*id, r); };
  // The callbacks run on the main loop, after this returns: the id is set by then.
  request_ = *id = http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

void WebView::stopLoading() {
  QN_CHECK_MAIN_THREAD();
  if (!request_) return;
  const auto id = request_;
  http::HttpEngine::shared().cancel(id);
  finish(id, 0, true, true);
}

void WebView::finish(std::uint64_t request, int status, bool transportFailed, bool cancelled) {
  QN_CHECK_MAIN_THREAD();
  if (request != request_) return;  // an earlier load, already reported
  request_ = 0;
  const bool served = !transportFailed && status >= 200 && status < 300;
  // Only web addresses reach the browser (Application::openURL refuses other schemes).
  const bool opened = served && handToBrowser();
  state_ = opened ? LoadState::Opened : served ? LoadState::NoBrowser : LoadState::Failed;
  changed();
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (opened)
    delegate->webViewDidFinishLoad(*this);
  else
    delegate->webViewDidFailLoad(*this, cancelled         ? kCancelledError
                                        : served          ? kNoBrowserError
                                        : transportFailed ? kNoReplyError
                                                          : status);
}

bool WebView::handToBrowser() {
  const int handover = ++handovers_;
  ++attemptsSinceLoad_;
  std::weak_ptr<View> weak = weak_from_this();
  return Application::shared().openURL(url_, [weak, handover] {
    if (auto self = std::static_pointer_cast<WebView>(weak.lock())) self->browserRefused(handover);
  });
}

void WebView::openInBrowser() {
  QN_CHECK_MAIN_THREAD();
  if (url_.empty() || isLoading()) return;
  if (handToBrowser()) {
    state_ = LoadState::Opened;
    changed();
    return;
  }
  browserRefused(handovers_);
}

void WebView::browserRefused(int handover) {
  QN_CHECK_MAIN_THREAD();
  // Only the latest hand-over speaks for the page, and only while no new load is under way.
  if (handover != handovers_ || isLoading()) return;
  state_ = LoadState::NoBrowser;
  changed();
  if (auto delegate = delegate_.lock()) delegate->webViewDidFailLoad(*this, kNoBrowserError);
}

}  // namespace qn::ui
