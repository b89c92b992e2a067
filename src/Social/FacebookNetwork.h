#pragma once
// The user's Facebook account (SocialNetwork::facebook()): the login through our Facebook
// client's single session, the stored account, the friends as rows of trust 4 with
// external IDs "fb://profile/<id>", the session token in "X-Quarnel-Auth-Facebook", app
// requests that arrive in an opened URL, and the explanation that Facebook friends cannot be
// invited. Main thread only.
#include <functional>
#include <memory>
#include <vector>

#include "Social/FacebookClient.h"
#include "Social/SocialNetwork.h"

namespace qn {

class Operation;

class FacebookNetwork : public SocialNetwork {
 public:
  FacebookNetwork();

  std::string name() const override { return "Facebook"; }
  std::string iconImageName() const override { return "fb_icon.png"; }
  std::string sharerId() const override { return "FacebookSharer"; }
  std::string externalIDPrefix() const override { return "fb:"; }
  bool isSessionValid() const override;
  std::string authenticationParameters() const override;
  void sendFetchFriendsRequest() override;
  void inviteContact(const Contact& contact, const std::optional<std::string>& inviteUrl) override;
  void checkCredentials() override {}

  void connect() override;
  void disconnect() override;

  void sessionStateChanged(FacebookClient::SessionState state,
                           const std::optional<SocialError>& error);
  void fbDidLogin();
  void sendFetchLoggedInContactRequest();
  static Contact parseContactWithDictionary(const nlohmann::json& user);
  static std::vector<ContactResolution> friendsFromArray(const nlohmann::json& friends);
  void parseFriendsWithArray(const nlohmann::json& friends);
  // Only decimal request IDs are taken; the others are dropped and logged by count.
  void acceptAppRequestsWithIds(const std::vector<std::string>& ids);
  bool handleURL(const std::string& url);

  // How accepted app requests reach the service: an invitation response on the network
  // queue. Installed by the invitation handling; until then requests are only logged.
  using InvitationResponseFactory =
      std::function<std::shared_ptr<Operation>(const std::vector<std::string>& requestIds)>;
  static void setInvitationResponseFactory(InvitationResponseFactory factory);

  FacebookClient& client() { return client_; }
  // Hears the feed dialog's return ("fb<app id>://feed..."); the sharer installs it.
  std::function<void(const std::string& url)> feedDialogReturned;
  // The token and its expiry copied at every login, for the sharer's posts.
  struct LegacyClient {
    std::optional<std::string> accessToken;
    std::optional<Date> expirationDate;
  };
  const std::optional<LegacyClient>& legacyClient() const { return facebook_; }

 protected:
  void activate() override;
  void deactivate() override;
  bool openURL(const std::string& url) override { return handleURL(url); }

 private:
  FacebookClient client_;
  std::optional<LegacyClient> facebook_;
};

}  // namespace qn
