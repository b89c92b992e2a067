#pragma once
// The user's Twitter account (SocialNetwork::twitter()): the sign-in through our Twitter kit,
// the user's id and screen name from the REST API 1.1, the accounts the user follows as rows
// of trust 2 with external IDs "twitter:@<screen name>", the token in
// "X-Quarnel-Auth-Twitter", and invitations by direct message or, when Twitter does not
// allow one, by a tweet the user confirms. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Social/SocialNetwork.h"
#include "Social/TwitterSharer.h"

namespace qn {

class TwitterNetwork;

inline constexpr std::string_view kTwitterIdKey = "social.twitter.id";
inline constexpr std::string_view kTwitterUsernameKey = "social.twitter.username";

// The network's kit sharer: a stored token refreshes the network, which then verifies it.
class TwitterSocialSharer : public TwitterSharer {
 public:
  explicit TwitterSocialSharer(TwitterNetwork& network) : network_(network) {}

 protected:
  void storeAccessToken(const oauth::Credentials& token) override;
  void authorisationFailed(const SocialError& error) override;

 private:
  TwitterNetwork& network_;
};

class TwitterNetwork : public SocialNetwork {
 public:
  TwitterNetwork();
  ~TwitterNetwork() override;

  std::string name() const override { return "Twitter"; }
  std::string iconImageName() const override { return "twitter_icon.png"; }
  std::string sharerId() const override;
  std::string externalIDPrefix() const override { return "twitter:"; }
  bool isSessionValid() const override;
  // "<token key>,<token secret>,0".
  std::string authenticationParameters() const override;
  std::optional<std::string> loggedInDisplayName() const override;
  void sendFetchFriendsRequest() override;
  void inviteContact(const Contact& contact, const std::optional<std::string>& inviteUrl) override;
  void checkCredentials() override;

  bool isEnabled() const { return twitter_id.has_value(); }
  void connect() override;
  void disconnect() override;
  void disconnectInternal();
  void refresh() override;
  TwitterSocialSharer& twitter();

  void sendVerifyCredentialsRequest();
  void verifyCredsTicket(int status, const std::string& data);
  void fetchFriendsTicket(int status, const std::string& data);
  // A failed or refused reply: Twitter's JSON reply becomes the error's user information.
  void sendTicketDidFailWithError(const std::optional<SocialError>& error,
                                  const std::optional<std::string>& data);
  void fetchInviteFriendshipTicket(int status, const std::string& data);
  void sendDirectMessage(const std::string& text, const std::string& screenName);
  void sendDirectMessageTicket(int status, const std::string& data);
  void notifyInvitationSent();
  void sendInviteTweet();

  // Rows for a users/lookup reply, in its order.
  static std::vector<ContactResolution> friendsFromLookup(const nlohmann::json& users);

  std::optional<std::string> twitter_id, twitter_username;
  std::optional<std::string> inviteeTwitterUsername, inviteUrl;

 private:
  std::unique_ptr<TwitterSocialSharer> twitter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  friend class TwitterFriendsFetchOperation;
  std::weak_ptr<bool> aliveToken() const { return alive_; }

 protected:
  bool ownsURL(const std::string& url) const override;
  bool openURL(const std::string& url) override;
};

}  // namespace qn
