#pragma once
// The two writers of a network's friend rows, run on the network's serial queue with object
// contexts of their own; each saves through the main-thread save routine and then posts
// "kQuarnelFriendsMayHaveChanged" on the main thread.
#include <string>
#include <vector>

#include "Classes/ContactResolution.h"
#include "platform/OperationQueue.h"

namespace qn {

// Inserts or updates one row per contact (found again by user ID or external ID).
class SocialNetworkFriendsUpdateOperation : public Operation {
 public:
  explicit SocialNetworkFriendsUpdateOperation(std::vector<ContactResolution> contacts)
      : contactsToUpdate(std::move(contacts)) {}
  std::string description() const override { return "SocialNetworkFriendsUpdateOperation"; }
  const std::vector<ContactResolution> contactsToUpdate;

 protected:
  void main() override;
};

// Deletes every row whose external ID begins with the network's prefix. Once started it
// runs to its end, cancelled or not: a logout must not leave half the friends behind.
class SocialNetworkFriendsClearOperation : public Operation {
 public:
  SocialNetworkFriendsClearOperation(std::string networkName, std::string externalIDPrefix)
      : name_(std::move(networkName)), prefix_(std::move(externalIDPrefix)) {}
  std::string description() const override { return "SocialNetworkFriendsClearOperation"; }

 protected:
  void main() override;

 private:
  std::string name_, prefix_;
};

}  // namespace qn
