/*
 * Keeps registrations, push tokens, friendships and open invitations in maps behind one mutex.
 * Once keepIn has attached a PeerDatabase, each change to the first three is written through to
 * it; invitations are never saved. Public methods take the lock and call the *Locked helpers,
 * which assume the lock is held. Friendships are stored per direction: befriend and
 * acceptInvitation write both directions, while setTrustLevel changes only one.
 */
#include "ContactDirectory.h"

#include <algorithm>

#include <fmt/format.h>

#include "PeerDatabase.h"

namespace qn::peer {

void ContactDirectory::keepIn(std::shared_ptr<PeerDatabase> database) {
  // The database is read before the lock is taken, so these reads do not hold the mutex.
  auto registrations = database->registrations();
  auto friendships = database->friendships();
  auto tokens = database->tokens();
  std::lock_guard lock(mutex_);
  for (const auto& stored : registrations) {
    // Replaying a stored registration through applyRegistrationLocked increments its count, so the
    // stored count overwrites it on the next line.
    applyRegistrationLocked(stored.userID, stored.body, stored.checkinMs);
    registrations_[stored.userID].count = stored.count;
  }
  for (const auto& f : friendships) friends_[f.userID][f.friendID] = f.trustLevel;
  for (auto& [userID, token] : tokens) tokens_[userID] = token;
  // The database is attached only after loading, so on a first call the replay above does not
  // write back into the database it came from.
  database_ = std::move(database);
}

void ContactDirectory::applyRegistrationLocked(const std::string& userID, const std::string& body,
                                               std::uint64_t nowMs) {
  // operator[] creates the entry on a first registration. Every field is replaced, so the latest
  // body wins, and count rises by one on each call.
  Registration& r = registrations_[userID];
  r.fields = parseForm(body);
  r.name = formValue(r.fields, "name");
  r.addresses = formValues(r.fields, "address");
  r.checkinMs = nowMs;
  ++r.count;
}

void ContactDirectory::setFriendLocked(const std::string& userID, const std::string& friendID,
                                       int trustLevel) {
  friends_[userID][friendID] = trustLevel;
  if (database_) database_->saveFriendship({userID, friendID, trustLevel});
}

void ContactDirectory::registerContact(const std::string& userID, const std::string& body,
                                       std::uint64_t nowMs) {
  std::lock_guard lock(mutex_);
  applyRegistrationLocked(userID, body, nowMs);
  // Saves the raw body together with the count already incremented above, which keepIn later
  // restores as is.
  if (database_) database_->saveRegistration({userID, body, nowMs, registrations_[userID].count});
}

std::optional<Registration> ContactDirectory::registrationFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(userID);
  if (it == registrations_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> ContactDirectory::usersWithAddress(const std::string& address) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> users;
  for (const auto& [userID, registration] : registrations_)
    if (std::find(registration.addresses.begin(), registration.addresses.end(), address) !=
        registration.addresses.end())
      users.push_back(userID);
  return users;
}

void ContactDirectory::forget(const std::string& userID) {
  std::lock_guard lock(mutex_);
  registrations_.erase(userID);
  // Only the registration goes; the user's token and friendships stay. Without a registration,
  // friendsSince answers nothing for this user.
  if (database_) database_->removeRegistration(userID);
}

void ContactDirectory::registerToken(const std::string& userID, std::string token) {
  std::lock_guard lock(mutex_);
  if (database_) database_->saveToken(userID, token);
  tokens_[userID] = std::move(token);
}

std::optional<std::string> ContactDirectory::tokenFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  auto it = tokens_.find(userID);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

void ContactDirectory::befriend(const std::string& a, const std::string& b, int trustLevel) {
  std::lock_guard lock(mutex_);
  setFriendLocked(a, b, trustLevel);
  setFriendLocked(b, a, trustLevel);
}

std::optional<int> ContactDirectory::trustLevel(const std::string& a, const std::string& b) const {
  std::lock_guard lock(mutex_);
  auto list = friends_.find(a);
  if (list == friends_.end()) return std::nullopt;
  auto it = list->second.find(b);
  if (it == list->second.end()) return std::nullopt;
  return it->second;
}

void ContactDirectory::setTrustLevel(const std::string& userID, const std::string& friendID,
                                     int trustLevel) {
  std::lock_guard lock(mutex_);
  setFriendLocked(userID, friendID, trustLevel);
}

void ContactDirectory::addInvitation(const std::string& code, const std::string& inviter) {
  std::lock_guard lock(mutex_);
  invitations_[code] = inviter;
}

int ContactDirectory::acceptInvitation(const std::string& code, const std::string& userID) {
  std::lock_guard lock(mutex_);
  auto it = invitations_.find(code);
  if (it == invitations_.end()) return 410;
  // The inviter is copied before erase invalidates the iterator. Erasing makes each code
  // single-use, so accepting the same code a second time gets 410.
  const std::string inviter = it->second;
  invitations_.erase(it);
  // This is checked before the two setFriendLocked calls, which would otherwise always make the
  // answer 202. Either way, both directions end at trust level 4.
  const bool already = friends_[userID].count(inviter) > 0;
  setFriendLocked(userID, inviter, 4);
  setFriendLocked(inviter, userID, 4);
  return already ? 202 : 200;
}

std::optional<std::string> ContactDirectory::friendsSince(const std::string& userID,
                                                          std::uint64_t sinceMs) const {
  std::lock_guard lock(mutex_);
  if (!registrations_.count(userID)) return std::nullopt;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContactList>";
  if (auto list = friends_.find(userID); list != friends_.end()) {
    for (const auto& [friendID, trust] : list->second) {
      auto r = registrations_.find(friendID);
      // A friend who never registered has no name to show yet.
      if (r == registrations_.end() || r->second.checkinMs < sinceMs) continue;
      xml += fmt::format(
          "<ContactResolution userID=\"{}\" name=\"{}\" lastCheckin=\"{}\" "
          "senderTrustLevel=\"{}\">",
          xmlEscape(friendID), xmlEscape(r->second.name), r->second.checkinMs, trust);
      for (const auto& address : r->second.addresses)
        xml += "<address>" + xmlEscape(address) + "</address>";
      xml += "</ContactResolution>";
    }
  }
  return xml + "</ContactList>\n";
}

}  // namespace qn::peer
