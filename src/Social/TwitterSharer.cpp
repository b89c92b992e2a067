/*
 * Implements the OAuth 1.0a sign-in, the stored access token and signed API calls. authorise()
 * posts for a request token with the callback, keeps it in requestToken_ and opens the authorize
 * page in the browser. handleCallbackURL() accepts only a return whose token matches
 * requestToken_, clears it, and trades the verifier for an access token that goes to the virtual
 * storeAccessToken(). Each request goes through signedRequest(), which signs it with the
 * configured consumer and an optional token and drops replies once alive_ is released with the
 * sharer. fetch() adds the API base and the stored token, and shareText() uses it to post a tweet
 * the user has confirmed.
 */
#include "Social/TwitterSharer.h"

#include "Classes/NetworkClient.h"
#include "Classes/QNUIConfirmation.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/http/HttpEngine.h"

namespace qn {

namespace {
constexpr std::string_view kKeychainService = "com.ombrel.twitter";

// Returns the first pair with this name; later duplicates are ignored, and a missing name gives
// nullopt.
std::optional<std::string> formValue(const oauth::Params& params, std::string_view name) {
  for (const auto& [k, v] : params)
    if (k == name) return v;
  return std::nullopt;
}

// The engine's own error text wins; describe(result.error) is only a fallback when that text is
// empty.
SocialError httpFailure(const http::HttpResult& result) {
  return {"HTTP", result.curlCode,
          result.errorText.empty() ? describe(result.error) : result.errorText, nullptr};
}
}  // namespace

// Both values are read once, so fetch() and authorise() keep using the base and callback the
// sharer was built with, while isCallbackURL() reads the configuration again on every call.
TwitterSharer::TwitterSharer()
    : apiBase_(Config::shared().get("twitter_api_base")),
      callbackURL_(Config::shared().get("twitter_callback_url")) {}

oauth::Credentials TwitterSharer::consumer() const {
  return {Config::shared().get("twitter_consumer_key"),
          Config::shared().get("twitter_consumer_secret")};
}

std::optional<oauth::Credentials> TwitterSharer::accessToken() const {
  auto& keychain = Keychain::shared();
  auto key = keychain.find(kKeychainService, sharerId() + ".token_key").value;
  auto secret = keychain.find(kKeychainService, sharerId() + ".token_secret").value;
  // Both keychain entries must exist and the key must not be empty; an empty secret is still
  // accepted.
  if (!key || !secret || key->empty()) return std::nullopt;
  return oauth::Credentials{*key, *secret};
}

bool TwitterSharer::isAuthorized() const {
  return accessToken().has_value();
}

void TwitterSharer::logout() {
  QN_CHECK_MAIN_THREAD();
  Keychain::shared().remove(kKeychainService, sharerId() + ".token_key");
  Keychain::shared().remove(kKeychainService, sharerId() + ".token_secret");
  // Dropping the pending request token makes any later sign-in return be ignored by
  // handleCallbackURL().
  requestToken_.reset();
}

void TwitterSharer::storeAccessToken(const oauth::Credentials& token) {
  Keychain::shared().store(kKeychainService, sharerId() + ".token_key", token.key);
  Keychain::shared().store(kKeychainService, sharerId() + ".token_secret", token.secret);
}

void TwitterSharer::authorisationFailed(const SocialError& error) {
  log("Twitter sign-in failed: {}", error.localizedDescription);
}

void TwitterSharer::signedRequest(const std::string& method, const std::string& url,
                                  const oauth::Params& form,
                                  const std::optional<oauth::Credentials>& token,
                                  const oauth::Params& extraOAuth, Finished finished,
                                  Failed failed) {
  http::HttpRequest request;
  request.method = method;
  request.url = url;
  request.useCookies = false;
  auto header =
      oauth::OAuth1Signer(consumer(), token).authorizationHeader({method, url, form, extraOAuth});
  // `failed` is called before this function returns and no request is started, so callers must
  // cope with a synchronous failure.
  if (!header) {
    failed({"Twitter", 0, "The Twitter address is not an http(s) address.", nullptr});
    return;
  }
  request.headers["Authorization"] = *header;
  if (method == "POST") {
    request.headers["Content-Type"] = "application/x-www-form-urlencoded";
    request.body = oauth::encodeForm(form);
  }
  // The callbacks hold only a weak reference, so replies that arrive after the sharer is destroyed
  // are dropped; the `this` captured by the callers' lambdas relies on this.
  std::weak_ptr<bool> alive = alive_;
  http::HttpDelegate delegate;
  delegate.finished = [alive, finished](const http::HttpResult& result) {
    if (!alive.expired()) finished(result.status, result.body);
  };
  delegate.failed = [alive, failed](const http::HttpResult& result) {
    if (!alive.expired()) failed(httpFailure(result));
  };
  http::HttpEngine::shared().start(std::move(request), std::move(delegate));
}

void TwitterSharer::fetch(const std::string& method, const std::string& path,
                          const oauth::Params& form, Finished finished, Failed failed) {
  QN_CHECK_MAIN_THREAD();
  signedRequest(method, apiBase_ + path, form, accessToken(), {}, std::move(finished),
                std::move(failed));
}

void TwitterSharer::authorise() {
  QN_CHECK_MAIN_THREAD();
  signedRequest(
      "POST", apiBase_ + "oauth/request_token", {}, std::nullopt,
      {{"oauth_callback", callbackURL_}},
      [this](int status, const std::string& body) {
        auto reply = oauth::parseForm(body);
        auto token = reply ? formValue(*reply, "oauth_token") : std::nullopt;
        auto secret = reply ? formValue(*reply, "oauth_token_secret") : std::nullopt;
        // The integer division keeps only the status class: 200 gives 2 and goes on, while 401
        // gives 4 and fails.
        if (status / 100 != 2 || !token || !secret) {
          authorisationFailed({"Twitter", status, "Twitter refused the sign-in.", nullptr});
          return;
        }
        requestToken_ = oauth::Credentials{*token, *secret};
        const std::string url =
            apiBase_ + "oauth/authorize?oauth_token=" + oauth::percentEncode(*token);
        // Without a browser the request token is cleared, so a late return for it cannot complete
        // a sign-in.
        if (!Application::shared().openURL(url)) {
          requestToken_.reset();
          authorisationFailed({"Twitter", SocialError::kNoBrowser,
                               "The web browser could not be opened.", nullptr});
        }
      },
      [this](const SocialError& error) { authorisationFailed(error); });
}

bool TwitterSharer::isCallbackURL(const std::string& url) {
  const std::string callback = Config::shared().get("twitter_callback_url");
  return !callback.empty() && url.starts_with(callback) &&
         (url.size() == callback.size() || url[callback.size()] == '?');
}

bool TwitterSharer::handleCallbackURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  if (!isCallbackURL(url)) return false;
  const oauth::Params params = oauth::queryParams(url);
  const auto token = formValue(params, "oauth_token");
  const auto verifier = formValue(params, "oauth_verifier");
  // A missing oauth_token is nullopt and never equals the key. The URL still counts as handled
  // (true) even when it is ignored.
  if (!requestToken_ || token != requestToken_->key || !verifier) {
    // Abandoned ("denied"), or a return this process did not ask for.
    log("Twitter: a sign-in return was ignored");
    return true;
  }
  // The request token is copied and cleared before the exchange, so each token can be used only
  // once, even if the same return arrives again.
  const oauth::Credentials requestToken = *requestToken_;
  requestToken_.reset();
  signedRequest(
      "POST", apiBase_ + "oauth/access_token", {}, requestToken, {{"oauth_verifier", *verifier}},
      [this](int status, const std::string& body) {
        auto reply = oauth::parseForm(body);
        auto key = reply ? formValue(*reply, "oauth_token") : std::nullopt;
        auto secret = reply ? formValue(*reply, "oauth_token_secret") : std::nullopt;
        if (status / 100 != 2 || !key || !secret) {
          authorisationFailed({"Twitter", status, "Twitter refused the sign-in.", nullptr});
          return;
        }
        storeAccessToken({*key, *secret});
      },
      [this](const SocialError& error) { authorisationFailed(error); });
  return true;
}

namespace {
// The user pressed Tweet: a tweet that did not go out is theirs to know about.
void tweetFailed() {
  NetworkClient::showAlertWithMsg(
      localized("alert-tweet-fail", "Twitter did not post your tweet. Please try again later."));
}
}  // namespace

void TwitterSharer::shareText(const std::string& text, std::function<void(bool posted)> done) {
  std::weak_ptr<bool> alive = alive_;
  // The alive check is needed because the user may answer the confirmation after the sharer is
  // gone.
  QNUIConfirmation::confirmationWithAlert(
      text, {},
      [this, alive, text, done] {
        if (alive.expired()) return;
        fetch(
            "POST", "1.1/statuses/update.json", {{"status", text}},
            [done](int status, const std::string& body) {
              // A tweet counts as posted only when the status is 2xx and the body parses as a JSON
              // object.
              const bool posted =
                  status / 100 == 2 && SocialNetwork::dictFromJSONData(body).has_value();
              if (!posted) {
                log("Twitter refused the tweet (HTTP {})", status);
                tweetFailed();
              }
              if (done) done(posted);
            },
            [done](const SocialError& error) {
              log("The tweet failed: {}", error.localizedDescription);
              tweetFailed();
              if (done) done(false);
            });
      },
      [done] {
        // Cancelling reports false without showing the failure alert.
        if (done) done(false);
      },
      localized("Tweet", "Tweet", "Localizable"), localized("Cancel", "Cancel", "Localizable"));
}

}  // namespace qn
