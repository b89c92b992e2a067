/*
 * Holds directory users in insertion order and groups keyed by ID, behind one mutex, and every
 * query copies its matches out while locked. Users are kept as a list, so adding the same user ID
 * twice keeps both and userByID returns the first. Adding a group ID again replaces the earlier
 * group. Group updates and invitations are only ever appended and are read back whole.
 */
#include "Directory.h"

#include <algorithm>

namespace qn::peer {

void Directory::addUser(DirectoryUser user) {
  std::lock_guard lock(mutex_);
  users_.push_back(std::move(user));
}

void Directory::addGroup(DirectoryGroup group) {
  std::lock_guard lock(mutex_);
  groups_[group.groupID] = std::move(group);
}

std::vector<DirectoryUser> Directory::usersWithAnyAddress(
    const std::vector<std::string>& addresses) const {
  std::lock_guard lock(mutex_);
  std::vector<DirectoryUser> out;
  for (const auto& user : users_)
    for (const auto& a : addresses)
      if (std::find(user.addresses.begin(), user.addresses.end(), a) != user.addresses.end()) {
        out.push_back(user);
        // The break stops at the first matching address, so a user who matches several addresses
        // appears once; results follow insertion order.
        break;
      }
  return out;
}

std::optional<DirectoryUser> Directory::userByID(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  for (const auto& user : users_)
    if (user.userID == userID) return user;
  return std::nullopt;
}

std::optional<DirectoryGroup> Directory::groupByID(const std::string& groupID) const {
  std::lock_guard lock(mutex_);
  auto it = groups_.find(groupID);
  if (it == groups_.end()) return std::nullopt;
  return it->second;
}

std::vector<DirectoryGroup> Directory::groupsOf(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  std::vector<DirectoryGroup> out;
  // Owners and members match alike, and results come in group ID order from the map.
  for (const auto& [id, group] : groups_)
    if (group.owner == userID ||
        std::find(group.members.begin(), group.members.end(), userID) != group.members.end())
      out.push_back(group);
  return out;
}

void Directory::recordGroupUpdate(std::string body) {
  std::lock_guard lock(mutex_);
  groupUpdates_.push_back(std::move(body));
}

std::vector<std::string> Directory::groupUpdates() const {
  std::lock_guard lock(mutex_);
  return groupUpdates_;
}

void Directory::recordInvitation(InvitationAsked invitation) {
  std::lock_guard lock(mutex_);
  invitations_.push_back(std::move(invitation));
}

std::vector<InvitationAsked> Directory::invitations() const {
  std::lock_guard lock(mutex_);
  return invitations_;
}

}  // namespace qn::peer
