#pragma once
// A page of the service, by address. A phone draws such pages inside the app; here the page
// is asked for first (through the app's own HTTP client: verified TLS, the configured CA) and,
// once the service has answered it, its address goes to the person's browser. A page the
// service cannot serve thus ends in the screen's own failure path rather than in a browser
// error. The renderer shows the address, the state and a way to open the page again.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace qn::ui {

class WebView;

class WebViewDelegate {
 public:
  virtual ~WebViewDelegate() = default;
  virtual void webViewDidFinishLoad(WebView& /*view*/) {}
  // `error`: the HTTP status the service answered, or one of WebView's codes.
  virtual void webViewDidFailLoad(WebView& /*view*/, int /*error*/) {}
};

class WebView : public View {
 public:
  // NoBrowser: the service served the page but no web browser could be opened for it.
  enum class LoadState { Idle, Loading, Opened, NoBrowser, Failed };
  static constexpr int kCancelledError = -999;  // stopped before it ended
  static constexpr int kNoReplyError = -1;      // no answer: connection, TLS or time-out
  static constexpr int kNoBrowserError = -2;    // served, but no browser took the address

  ~WebView() override;
  Kind kind() const override { return Kind::WebView; }

  const std::string& url() const { return url_; }
  // Stops a load under way (reported as cancelled) and starts this one.
  void loadURL(std::string url);
  // Reports a load under way as cancelled; nothing otherwise.
  void stopLoading();
  // Hands the page's address to the browser again (the panel's "Open in Browser"): Opened,
  // or NoBrowser reported to the delegate as kNoBrowserError, now or once the desktop found
  // no browser for it.
  void openInBrowser();
  // Hand-overs to the browser since the last load began: 1 after the load's own, one more
  // for each openInBrowser.
  int browserAttempts() const { return attemptsSinceLoad_; }
  LoadState loadState() const { return state_; }
  bool isLoading() const { return state_ == LoadState::Loading; }
  int loadCount() const { return loads_; }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }

 private:
  void finish(std::uint64_t request, int status, bool transportFailed, bool cancelled);
  // Hands url_ over: true when handed; a later refusal calls browserRefused.
  bool handToBrowser();
  void browserRefused(int handover);
  std::string url_;
  int loads_ = 0;
  int handovers_ = 0;  // all so far: tells the latest from earlier ones
  int attemptsSinceLoad_ = 0;
  LoadState state_ = LoadState::Idle;
  std::uint64_t request_ = 0;  // the engine's request under way; 0: none
  std::weak_ptr<WebViewDelegate> delegate_;
};

}  // namespace qn::ui
