/*
 * Logs in to Facebook through the browser and sends Graph requests with the token it obtains.
 * openActiveSession() opens at once from an unexpired keychain token, or sends the browser to the
 * login dialog with a random state value. handleOpenURL() checks that value, stores the token and
 * expiry, and reports through the session handler. get() adds the token only while the session is
 * open, and drops replies once closeAndClearToken() replaces the liveness flag; friend lists are
 * gathered page by page up to a cap.
 */
#include "Social/FacebookClient.h"

#include <fmt/format.h>

#include "platform/Application.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/OAuth1Signer.h"
#include "platform/ThreadCheck.h"
#include "platform/http/HttpEngine.h"

namespace qn {

namespace {
constexpr std::string_view kKeychainService = "com.ombrel.facebook";
constexpr std::string_view kTokenAccount = "access_token";
constexpr std::string_view kExpiryAccount = "access_token_expiry";
// At most this many friend requests are made: the first runs with 50 left, and a page with 1 left
// does not follow its next link.
constexpr int kMaxFriendPages = 50;

double nowSeconds() {
  return Date::fromSysTime(Clock::shared().wallNow()).secondsSince1970;
}

// Starts from the HTTP status as code and "HTTP <status>" as text. A reply such as
// {"error":{"code":7,"message":"m"}} replaces them with 7 and "m"; a reply without an error object
// leaves them as they are.
SocialError graphError(const http::HttpResult& result, const nlohmann::json& reply) {
  SocialError error{"Facebook", result.status, fmt::format("HTTP {}", result.status), reply};
  if (reply.is_object() && reply.contains("error") && reply["error"].is_object()) {
    const auto& e = reply["error"];
    if (e.contains("code") && e["code"].is_number()) error.code = e["code"].get<long>();
    if (e.contains("message") && e["message"].is_string())
      error.localizedDescription = e["message"].get<std::string>();
  }
  return error;
}
}  // namespace

FacebookClient::FacebookClient() {
  setDefaultAppID(Config::shared().get("facebook_app_id"));
}

void FacebookClient::setDefaultAppID(std::string appID) {
  appID_ = std::move(appID);
  graphBase_ = Config::shared().get("facebook_graph_base");
  dialogBase_ = Config::shared().get("facebook_dialog_base");
}

void FacebookClient::activateApp() {
  QN_CHECK_MAIN_THREAD();
  log("Facebook: app activated");
}

void FacebookClient::handleDidBecomeActive() {
  QN_CHECK_MAIN_THREAD();
  // A login whose browser step was abandoned stays pending: a later return still counts.
}

// Outside the three open states there is no token even if the keychain holds one, so get() then
// sends requests without an Authorization header.
std::optional<std::string> FacebookClient::accessToken() const {
  if (state_ != SessionState::Open && state_ != SessionState::OpenTokenExtended &&
      state_ != SessionState::CreatedTokenLoaded)
    return std::nullopt;
  return Keychain::shared().find(kKeychainService, kTokenAccount).value;
}

std::optional<Date> FacebookClient::expirationDate() const {
  auto text = Keychain::shared().find(kKeychainService, kExpiryAccount).value;
  if (!text) return std::nullopt;
  // The expiry is kept as whole seconds since 1970 in text. Text that strtod cannot read gives 0,
  // a time long past, so the stored token counts as expired.
  return Date{std::strtod(text->c_str(), nullptr)};
}

void FacebookClient::setState(SessionState state, const std::optional<SocialError>& error) {
  state_ = state;
  if (handler_) {
    // The handler is copied before the call, so a handler that replaces handler_ does not destroy
    // the function while it runs.
    auto handler = handler_;
    handler(state, error);
  }
}

void FacebookClient::openActiveSession(bool allowLoginUI, SessionHandler handler) {
  QN_CHECK_MAIN_THREAD();
  // A login is waiting for the browser: its return completes it, with its own handler.
  if (!allowLoginUI && loginState_) return;
  handler_ = std::move(handler);
  auto token = Keychain::shared().find(kKeychainService, kTokenAccount).value;
  auto expiry = expirationDate();
  // A non-empty token counts as usable when no expiry is stored or the expiry is still ahead of
  // the wall clock.
  if (token && !token->empty() && (!expiry || expiry->secondsSince1970 > nowSeconds())) {
    setState(SessionState::Open);
    return;
  }
  // Without login UI and without a usable token, nothing is reported: the handler is stored but
  // the state stays as it was.
  if (!allowLoginUI) return;
  // The nonce must come back unchanged in the redirect's state parameter; handleOpenURL() ignores
  // any return without it.
  loginState_ = oauth::randomNonce();
  const std::string url =
      fmt::format("{}oauth?client_id={}&redirect_uri={}&response_type=token&state={}", dialogBase_,
                  oauth::percentEncode(appID_), oauth::percentEncode(urlScheme() + "://authorize"),
                  *loginState_);
  if (!Application::shared().openURL(url)) {
    loginState_.reset();
    setState(SessionState::ClosedLoginFailed,
             SocialError{"Facebook", SocialError::kNoBrowser,
                         "The web browser could not be opened.", nullptr});
  }
}

void FacebookClient::closeActiveSession() {
  QN_CHECK_MAIN_THREAD();
  // Only the state changes: the keychain token stays, so a later openActiveSession() can reopen
  // without the browser, and the handler is not called.
  state_ = SessionState::Closed;
}

void FacebookClient::closeAndClearToken() {
  Keychain::shared().remove(kKeychainService, kTokenAccount);
  Keychain::shared().remove(kKeychainService, kExpiryAccount);
  loginState_.reset();
  state_ = SessionState::Closed;
  // Replies still on their way belong to the closed session: they are dropped, and no later
  // page of theirs is asked for.
  alive_ = std::make_shared<bool>(true);
}

bool FacebookClient::handleOpenURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  const std::string prefix = urlScheme() + "://authorize";
  // Returns false only for URLs outside this scheme's authorize path; any return to that path is
  // claimed, even one that is then ignored.
  if (!url.starts_with(prefix)) return false;
  const auto mark = url.find_first_of("#?", prefix.size());
  const auto params =
      oauth::parseForm(mark == std::string::npos ? "" : std::string_view(url).substr(mark + 1));
  auto value = [&](std::string_view name) -> std::optional<std::string> {
    if (params)
      for (const auto& [k, v] : *params)
        if (k == name) return v;
    return std::nullopt;
  };
  // A mismatched or unexpected state leaves loginState_ as it was, so the genuine return can still
  // complete the pending login.
  if (!loginState_ || value("state") != loginState_) {
    log("Facebook: a login return that this app did not ask for was ignored");
    return true;
  }
  // The state is cleared before the token is read, so the same return URL replayed later is
  // ignored.
  loginState_.reset();
  auto token = value("access_token");
  if (!token || token->empty()) {
    const std::string reason =
        value("error_description").value_or(value("error").value_or("The login was refused."));
    setState(SessionState::ClosedLoginFailed, SocialError{"Facebook", 0, reason, nullptr});
    return true;
  }
  Keychain::shared().store(kKeychainService, kTokenAccount, *token);
  // Example: expires_in "3600" stores now plus 3600 seconds, rounded to a whole number. A return
  // without expires_in removes the stored expiry, so the token is then treated as never expiring.
  if (auto expires = value("expires_in")) {
    const double seconds = std::strtod(expires->c_str(), nullptr);
    if (seconds > 0)
      Keychain::shared().store(kKeychainService, kExpiryAccount,
                               fmt::format("{:.0f}", nowSeconds() + seconds));
  } else {
    Keychain::shared().remove(kKeychainService, kExpiryAccount);
  }
  setState(SessionState::Open);
  return true;
}

void FacebookClient::get(const std::string& url, const std::optional<std::string>& body,
                         GraphHandler handler, const std::string& contentType) {
  http::HttpRequest request;
  request.url = url;
  if (body) {
    request.method = "POST";
    request.body = *body;
    request.headers["Content-Type"] = contentType;
  }
  if (auto token = accessToken()) request.headers["Authorization"] = "Bearer " + *token;
  request.useCookies = false;
  // Only a weak reference goes into the callbacks: once closeAndClearToken() replaces alive_, the
  // old flag can be released and these callbacks return without calling the handler.
  std::weak_ptr<bool> alive = alive_;
  http::HttpDelegate delegate;
  delegate.finished = [alive, handler](const http::HttpResult& result) {
    if (alive.expired()) return;
    auto reply = SocialNetwork::objectFromJSONData(result.body);
    // A reply counts only when the status is 2xx and the body parses as JSON; otherwise the
    // handler gets null and an error built from whatever JSON came back.
    if (result.status / 100 != 2 || !reply) {
      handler(nullptr, graphError(result, reply.value_or(nlohmann::json())));
      return;
    }
    handler(*reply, std::nullopt);
  };
  delegate.failed = [alive, handler](const http::HttpResult& result) {
    if (alive.expired()) return;
    handler(
        nullptr,
        SocialError{"HTTP", result.curlCode,
                    result.errorText.empty() ? describe(result.error) : result.errorText, nullptr});
  };
  http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

void FacebookClient::requestWithGraphPath(const std::string& path,
                                          const std::optional<std::string>& body,
                                          GraphHandler handler, const std::string& contentType) {
  QN_CHECK_MAIN_THREAD();
  get(graphBase_ + path, body, std::move(handler), contentType);
}

bool FacebookClient::openDialog(const std::string& name, const std::string& query) {
  QN_CHECK_MAIN_THREAD();
  return Application::shared().openURL(fmt::format(
      "{}{}?app_id={}&redirect_uri={}&{}", dialogBase_, name, oauth::percentEncode(appID_),
      oauth::percentEncode(urlScheme() + "://" + name), query));
}

void FacebookClient::requestForMe(GraphHandler handler) {
  requestWithGraphPath("me", std::nullopt, std::move(handler));
}

void FacebookClient::requestForMyFriends(GraphHandler handler) {
  fetchFriendsPage(graphBase_ + "me/friends", nlohmann::json::array(), kMaxFriendPages,
                   std::move(handler));
}

void FacebookClient::fetchFriendsPage(std::string url, nlohmann::json collected, int pagesLeft,
                                      GraphHandler handler) {
  get(url, std::nullopt,
      [this, collected = std::move(collected), pagesLeft, handler](
          const nlohmann::json& page, const std::optional<SocialError>& error) mutable {
        if (error) {
          handler(nullptr, error);
          return;
        }
        if (page.contains("data") && page["data"].is_array())
          for (const auto& friendEntry : page["data"]) collected.push_back(friendEntry);
        // Later pages come from the Graph host only: the token goes nowhere else.
        std::string next;
        if (page.contains("paging") && page["paging"].is_object() &&
            page["paging"].contains("next") && page["paging"]["next"].is_string())
          next = page["paging"]["next"].get<std::string>();
        // The next link is followed only when it begins with graphBase_ and pages remain;
        // otherwise the collected entries go to the handler as {"data":[...]}.
        if (!next.empty() && next.starts_with(graphBase_) && pagesLeft > 1) {
          fetchFriendsPage(next, std::move(collected), pagesLeft - 1, handler);
          return;
        }
        handler(nlohmann::json{{"data", std::move(collected)}}, std::nullopt);
      });
}

}  // namespace qn
