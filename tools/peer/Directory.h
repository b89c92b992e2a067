#pragma once
// Who the peer knows by address: registered users with their addresses, privacy refusals,
// groups, and invitations asked for. Tests fill it; the resolve and invite endpoints read it.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qn::peer {

struct DirectoryUser {
  std::string userID, name;
  std::vector<std::string> addresses;  // "email:ann@x.org", "tel:+15551234"
  bool refusesMessages = false;        // privacy settings: answered 403
  long long lastCheckinMs = 0;
  int trustLevel = 4;
};

struct DirectoryGroup {
  std::string groupID, name;
  bool expired = false;
  bool needsLocation = false;
  double latitude = 0, longitude = 0, radiusKm = 0;
  // A group made by a client ("ptt/UpdateGroup"): its owner and members; messages to it go
  // to all of them but the sender.
  std::string owner;
  bool isPublic = false;
  std::vector<std::string> members;
};

struct InvitationAsked {
  std::string user, body;
};

class Directory {
 public:
  void addUser(DirectoryUser user);
  void addGroup(DirectoryGroup group);
  std::vector<DirectoryUser> usersWithAnyAddress(const std::vector<std::string>& addresses) const;
  std::optional<DirectoryUser> userByID(const std::string& userID) const;
  std::optional<DirectoryGroup> groupByID(const std::string& groupID) const;
  // The groups `userID` owns or belongs to, by ID.
  std::vector<DirectoryGroup> groupsOf(const std::string& userID) const;
  // Every "ptt/UpdateGroup" body as it came, accepted or not, in order.
  void recordGroupUpdate(std::string body);
  std::vector<std::string> groupUpdates() const;
  void recordInvitation(InvitationAsked invitation);
  std::vector<InvitationAsked> invitations() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DirectoryUser> users_;
  std::map<std::string, DirectoryGroup> groups_;
  std::vector<InvitationAsked> invitations_;
  std::vector<std::string> groupUpdates_;
};

}  // namespace qn::peer
