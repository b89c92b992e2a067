#pragma once
// Tells the server who the user is (the own contact with the addresses the privacy level
// allows), on which device and with which social networks, then downloads the friends that
// changed since the last download and merges them into the QNFriend rows. A registration the
// server accepted is remembered, so an unchanged one is not sent again.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/Contact.h"
#include "Classes/NetworkClient.h"
#include "Operations/PersistentOperation.h"
#include "platform/Value.h"
#include "platform/store/ObjectContext.h"

namespace qn {

class ContactResolution;
class QNFriend;

class RegisterContactOperation : public PersistentOperation {
 public:
  // What the connected social networks add to a registration. The social networks install
  // the provider when they start; until then neither is connected.
  struct SocialState {
    bool facebook = false, twitter = false;
    NetworkClient::Headers authHeaders;  // "X-Quarnel-Auth-*"; secret, never logged
  };
  static void setSocialStateProvider(std::function<SocialState()> provider);

  // Everything about this device and user that goes into a registration besides the contact.
  struct Device {
    std::int64_t privacyLevel = 0;
    std::string version, locale, os, osVersion, model;
    int timeZoneHours = 0;
    SocialState social;
  };
  static Device currentDevice();
  // The local zone's offset at 1 January 2001 00:00 UTC, in whole hours toward zero.
  static int timeZoneHoursAt2001();

  explicit RegisterContactOperation(Contact contact) : contact_(std::move(contact)) {}
  void setToken(std::optional<Bytes> token) { token_ = std::move(token); }
  std::string description() const override { return "RegisterContactOperation"; }

  // The form body in the server's order.
  static std::string buildRegistrationBody(const Contact& contact,
                                           const std::optional<Bytes>& token, const Device& device);

  // Inserts or updates the friend row of `resolution`; nothing when the row is as new.
  static QNFriend* updateFriendWithContact(const ContactResolution& resolution,
                                           store::ObjectContext& context);
  // Merges a friends list on the calling thread with a private context; true when it was
  // read and saved. The friends download passes (true, false), the invitation response
  // (false, true).
  static bool updateFriendsListWithXML(std::string_view xml, bool updateTimestamps,
                                       bool updateConversations);

  static constexpr Duration kRetryInterval = std::chrono::seconds(15);

  // Why the friends list did not come in this process: the status of the request that failed
  // last (0: no answer), the account creation's, the registration's or the download's; none
  // once a download worked, or while none has failed. Each failure, and the success after
  // one, posts "kQuarnelFriendsMayHaveChanged" on the main thread, so a list waiting for its
  // friends can say why. Any thread.
  static std::optional<int> friendsListFailure();
  static void setFriendsListFailure(std::optional<int> status);

 protected:
  void run() override;

 private:
  bool registerIfChanged();
  void downloadFriends();
  Contact contact_;
  std::optional<Bytes> token_;
};

}  // namespace qn
