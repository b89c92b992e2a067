#pragma once
// Our Twitter kit: the three-legged OAuth 1.0a sign-in, the stored access token, signed REST
// requests and the tweet the user confirms.
// - Sign-in: POST "oauth/request_token" (with the callback), the desktop browser opens
//   "oauth/authorize?oauth_token=...", Twitter sends the browser back to the callback URL,
//   which reaches the app through its URL scheme; POST "oauth/access_token" with the
//   verifier ends it and the token is stored.
// - The token's key and secret live in the keychain, never in the defaults or a log.
// - Every request is signed with the consumer (configuration) and the token. Replies are
//   reported with their HTTP status, so callers can tell a refusal from a success.
// Replies arrive on the main thread; a sharer that has gone hears nothing. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Social/SocialNetwork.h"
#include "platform/OAuth1Signer.h"

namespace qn {

inline constexpr std::string_view kTwitterSharerId = "TwitterSharer";

class TwitterSharer {
 public:
  using Finished = std::function<void(int status, const std::string& body)>;
  using Failed = std::function<void(const SocialError& error)>;

  TwitterSharer();
  virtual ~TwitterSharer() = default;
  TwitterSharer(const TwitterSharer&) = delete;
  TwitterSharer& operator=(const TwitterSharer&) = delete;

  // The identifier under which the token is kept.
  virtual std::string sharerId() const { return std::string(kTwitterSharerId); }

  // Starts the sign-in; an abandoned one is never heard of again.
  void authorise();
  // True for the sign-in's return URL (the configured callback).
  static bool isCallbackURL(const std::string& url);
  // Finishes the sign-in that this process started; other returns are ignored.
  bool handleCallbackURL(const std::string& url);
  bool isAuthorized() const;
  // Forgets the stored token.
  void logout();
  std::optional<oauth::Credentials> accessToken() const;
  oauth::Credentials consumer() const;

  // A signed request to the API: `path` is relative to the API base and may carry a
  // query; `form` makes it a form POST.
  void fetch(const std::string& method, const std::string& path, const oauth::Params& form,
             Finished finished, Failed failed);
  // The compose form: the text in a confirmation; "Tweet" posts "1.1/statuses/update.json".
  // `done` hears whether a tweet went out.
  void shareText(const std::string& text, std::function<void(bool posted)> done = {});

 protected:
  // Stores the token; the network's sharer then refreshes the network.
  virtual void storeAccessToken(const oauth::Credentials& token);
  // The sign-in could not go on (a refused or failed exchange); logged here.
  virtual void authorisationFailed(const SocialError& error);

 private:
  void signedRequest(const std::string& method, const std::string& url, const oauth::Params& form,
                     const std::optional<oauth::Credentials>& token,
                     const oauth::Params& extraOAuth, Finished finished, Failed failed);
  std::string apiBase_, callbackURL_;
  std::optional<oauth::Credentials> requestToken_;  // the sign-in under way
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
