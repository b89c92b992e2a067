#pragma once
// What the peer knows in place of Facebook and Twitter: one Facebook user with friends and
// the tokens its login dialog issued; one Twitter user with the accounts they follow, the
// consumer the client signs with, request and access tokens, and what invitations sent
// (direct messages, tweets). Seeded with a small demo account; tests replace it.
// Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qn::peer {

struct FacebookUser {
  std::string id, name;
  std::optional<std::string> username;
};

struct TwitterUser {
  std::uint64_t id = 0;
  std::string screenName, name;
};

struct TwitterPost {
  std::string kind;  // "dm" or "tweet"
  std::string to;    // the screen name of a direct message
  std::string text;
};

class SocialAccounts {
 public:
  SocialAccounts();

  // --- Facebook ---
  std::string facebookAppID() const;
  void setFacebookAccount(FacebookUser me, std::vector<FacebookUser> friends);
  FacebookUser facebookMe() const;
  std::vector<FacebookUser> facebookFriends() const;
  std::string issueFacebookToken();
  bool isFacebookToken(const std::string& token) const;
  void revokeFacebookTokens();

  // --- Twitter ---
  std::string consumerKey() const { return consumerKey_; }
  std::string consumerSecret() const { return consumerSecret_; }
  void setTwitterAccount(TwitterUser me, std::vector<TwitterUser> following);
  TwitterUser twitterMe() const;
  std::vector<TwitterUser> twitterFollowing() const;
  std::optional<TwitterUser> twitterUser(std::uint64_t id) const;
  // Whether a direct message to this screen name is allowed (they follow the user).
  void setCanDM(const std::string& screenName, bool allowed);
  bool canDM(const std::string& screenName) const;
  // Request tokens: the issued secret, and the verifier once the user approved.
  std::pair<std::string, std::string> issueRequestToken(std::string callback);
  std::optional<std::string> requestTokenSecret(const std::string& token) const;
  std::optional<std::string> requestTokenCallback(const std::string& token) const;
  std::string approveRequestToken(const std::string& token);  // the verifier
  // Exchanges an approved request token; nothing when the verifier does not match.
  std::optional<std::pair<std::string, std::string>> exchangeRequestToken(
      const std::string& token, const std::string& verifier);
  std::optional<std::string> accessTokenSecret(const std::string& token) const;
  // Every access token stops working (Twitter answers code 89).
  void revokeTwitterTokens();
  void recordPost(TwitterPost post);
  std::vector<TwitterPost> posts() const;

  // --- The service's view ---
  // The networks whose "X-Quarnel-Auth-*" header a registration carried, valid or not.
  void recordRegistration(const std::string& userID, std::map<std::string, bool> networks);
  std::map<std::string, bool> lastRegistration(const std::string& userID) const;

 private:
  mutable std::mutex mutex_;
  FacebookUser facebookMe_;
  std::vector<FacebookUser> facebookFriends_;
  std::set<std::string> facebookTokens_;
  std::string consumerKey_, consumerSecret_;
  TwitterUser twitterMe_;
  std::vector<TwitterUser> following_;
  std::set<std::string> canDM_;
  struct RequestToken {
    std::string secret, callback, verifier;
  };
  std::map<std::string, RequestToken> requestTokens_;
  std::map<std::string, std::string> accessTokens_;
  std::vector<TwitterPost> posts_;
  std::map<std::string, std::map<std::string, bool>> registrations_;
};

}  // namespace qn::peer
