#pragma once
// Who the users are to the service: each user's registered contact (the last accepted
// registration) and push token, and who is friends with whom. A registration is the user's
// check-in; friends lists show the friends who checked in since a time.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FormBody.h"

namespace qn::peer {

struct Registration {
  FormFields fields;  // the form as sent: privacy, _cver, ..., name, address...
  std::string name;
  std::vector<std::string> addresses;
  std::uint64_t checkinMs = 0;
  int count = 0;  // registrations accepted for this user
};

class PeerDatabase;

// Trust levels as the service keeps them: what one user gave another.
inline constexpr int kBlocked = 0;
inline constexpr int kUntrusted = 1;  // also someone the user never rated

class ContactDirectory {
 public:
  // From now on registrations, push tokens and friendships are written to `database`; what
  // it holds is loaded first.
  void keepIn(std::shared_ptr<PeerDatabase> database);

  void registerContact(const std::string& userID, const std::string& body, std::uint64_t nowMs);
  std::optional<Registration> registrationFor(const std::string& userID) const;
  // The users whose registration lists `address`, in user ID order.
  std::vector<std::string> usersWithAddress(const std::string& address) const;
  // The service lost the user's registration: the next friends download answers 410.
  void forget(const std::string& userID);

  void registerToken(const std::string& userID, std::string token);
  std::optional<std::string> tokenFor(const std::string& userID) const;

  void befriend(const std::string& a, const std::string& b, int trustLevel = 2);
  // The trust level between two friends; nothing when they are not friends.
  std::optional<int> trustLevel(const std::string& a, const std::string& b) const;
  // The level `userID` gives `friendID` (0 blocked .. 4 friend), whatever it was.
  void setTrustLevel(const std::string& userID, const std::string& friendID, int trustLevel);
  // Where `user` stands towards `other`, as every answer about `other` shows it to `user`
  // (resolution, friends list, a message from them, the reply to a message to them).
  int standing(const std::string& user, const std::string& other) const {
    return trustLevel(user, other).value_or(kUntrusted);
  }
  // `user` blocked `other`: nothing from `other` reaches `user`.
  bool blocks(const std::string& user, const std::string& other) const {
    return trustLevel(user, other) == kBlocked;
  }

  // An invitation sent by `inviter` that a link carries as `code`.
  void addInvitation(const std::string& code, const std::string& inviter);
  // 200: accepted, the two are friends; 202: accepted, they were already; 410: no such code,
  // or it was accepted before.
  int acceptInvitation(const std::string& code, const std::string& userID);

  // The friends list of `userID` as XML, the friends who checked in at or after `sinceMs`;
  // nothing when the user has no registration.
  std::optional<std::string> friendsSince(const std::string& userID, std::uint64_t sinceMs) const;

 private:
  void applyRegistrationLocked(const std::string& userID, const std::string& body,
                               std::uint64_t nowMs);
  void setFriendLocked(const std::string& userID, const std::string& friendID, int trustLevel);
  mutable std::mutex mutex_;
  std::shared_ptr<PeerDatabase> database_;
  std::map<std::string, Registration> registrations_;
  std::map<std::string, std::string> tokens_;
  std::map<std::string, std::map<std::string, int>> friends_;  // user -> friend -> trust level
  std::map<std::string, std::string> invitations_;             // open code -> inviter
};

}  // namespace qn::peer
