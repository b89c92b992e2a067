#pragma once
// What the people screens need of a connected social network (Facebook, Twitter): its name
// and icon, whether its login is usable, its friend refresh, connecting, inviting a contact,
// and the credential header it adds to the service's requests. The networks install
// themselves; until they do, facebook() and twitter() are null and their tabs stay empty.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/Contact.h"

namespace qn {

inline constexpr std::string_view kQuarnelSocialNetworkConnected = "kQuarnelSocialNetworkConnected";
inline constexpr std::string_view kQuarnelSocialNetworkDisconnected =
    "kQuarnelSocialNetworkDisconnected";
inline constexpr std::string_view kQuarnelSocialNetworkRefreshStarted =
    "kQuarnelSocialNetworkRefreshStarted";
inline constexpr std::string_view kQuarnelSocialNetworkRefreshFinished =
    "kQuarnelSocialNetworkRefreshFinished";
inline constexpr std::string_view kQuarnelFriendsMayHaveChanged = "kQuarnelFriendsMayHaveChanged";

class SocialNetwork {
 public:
  virtual ~SocialNetwork() = default;

  virtual std::string name() const = 0;
  virtual std::string iconImageName() const = 0;
  virtual std::string externalIDPrefix() const = 0;
  virtual bool isSessionValid() const = 0;
  virtual bool isRefreshing() const = 0;
  virtual void refresh() = 0;
  virtual void connect() = 0;
  // The credential text sent in "X-Quarnel-Auth-<name>".
  virtual std::string authenticationParameters() const = 0;
  virtual void inviteContact(const Contact& contact, const std::optional<std::string>& url) = 0;

  static SocialNetwork* facebook();
  static SocialNetwork* twitter();
  static void setNetworks(std::shared_ptr<SocialNetwork> facebook,
                          std::shared_ptr<SocialNetwork> twitter);
  // One "X-Quarnel-Auth-<name>" header per network whose login is valid.
  static std::map<std::string, std::string> authenticationHeaders();
};

}  // namespace qn
