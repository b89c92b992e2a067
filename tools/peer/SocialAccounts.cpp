/*
 * Plays the social networks' side of sign-in for tests. It holds a Facebook profile with friends,
 * a Twitter profile with a following list and per-name direct-message permission, and issued
 * tokens. It also records posted tweets and each user's last registration. Twitter sign-in runs in
 * this order: issueRequestToken, approveRequestToken to set a verifier, then exchangeRequestToken,
 * which checks the verifier, drops the request token and issues an access token. One mutex guards
 * all the maps and lists.
 */
#include "SocialAccounts.h"

#include "PeerState.h"

namespace qn::peer {

// Seeded with demo data, so tests that do not call the setters still see a profile, friends and
// follows.
SocialAccounts::SocialAccounts()
    // The client's built-in defaults: a fresh machine signs in against this peer as is.
    : consumerKey_("OmbrelLocalConsumerKey"),
      consumerSecret_("OmbrelLocalConsumerSecretForThePeerOnly01") {
  facebookMe_ = {"100001", "Alex Demo", "alex.demo"};
  facebookFriends_ = {{"100002", "Brook Demo", "brook.demo"},
                      {"100003", "Casey Demo", std::nullopt},
                      {"100004", "Devon Demo", "devon.demo"}};
  twitterMe_ = {7000001, "alexdemo", "Alex Demo"};
  following_ = {{7000002, "brookdemo", "Brook Demo"}, {7000003, "caseydemo", "Casey Demo"}};
  // Of the two followed users, only "brookdemo" may receive direct messages until setCanDM changes
  // it.
  canDM_ = {"brookdemo"};
}

std::string SocialAccounts::facebookAppID() const {
  return "100000000001";
}

// Replaces the profile and the whole friend list together.
void SocialAccounts::setFacebookAccount(FacebookUser me, std::vector<FacebookUser> friends) {
  std::lock_guard lock(mutex_);
  facebookMe_ = std::move(me);
  facebookFriends_ = std::move(friends);
}

FacebookUser SocialAccounts::facebookMe() const {
  std::lock_guard lock(mutex_);
  return facebookMe_;
}

std::vector<FacebookUser> SocialAccounts::facebookFriends() const {
  std::lock_guard lock(mutex_);
  return facebookFriends_;
}

std::string SocialAccounts::issueFacebookToken() {
  std::lock_guard lock(mutex_);
  // set::insert returns the element's iterator. The token is "EAA" followed by 48 hex characters.
  return *facebookTokens_.insert("EAA" + randomHex(24)).first;
}

bool SocialAccounts::isFacebookToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return facebookTokens_.count(token) > 0;
}

// Every Facebook token issued so far stops passing isFacebookToken.
void SocialAccounts::revokeFacebookTokens() {
  std::lock_guard lock(mutex_);
  facebookTokens_.clear();
}

void SocialAccounts::setTwitterAccount(TwitterUser me, std::vector<TwitterUser> following) {
  std::lock_guard lock(mutex_);
  twitterMe_ = std::move(me);
  following_ = std::move(following);
}

TwitterUser SocialAccounts::twitterMe() const {
  std::lock_guard lock(mutex_);
  return twitterMe_;
}

std::vector<TwitterUser> SocialAccounts::twitterFollowing() const {
  std::lock_guard lock(mutex_);
  return following_;
}

// Only the following list is searched; twitterMe_ is not found here.
std::optional<TwitterUser> SocialAccounts::twitterUser(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  for (const auto& user : following_)
    if (user.id == id) return user;
  return std::nullopt;
}

// Allowing a name twice or removing an absent one has no effect.
void SocialAccounts::setCanDM(const std::string& screenName, bool allowed) {
  std::lock_guard lock(mutex_);
  if (allowed)
    canDM_.insert(screenName);
  else
    canDM_.erase(screenName);
}

bool SocialAccounts::canDM(const std::string& screenName) const {
  std::lock_guard lock(mutex_);
  return canDM_.count(screenName) > 0;
}

// The token is "rq" plus 24 hex characters and the secret 32 hex characters. The verifier stays
// empty until approval.
std::pair<std::string, std::string> SocialAccounts::issueRequestToken(std::string callback) {
  std::lock_guard lock(mutex_);
  std::string token = "rq" + randomHex(12), secret = randomHex(16);
  requestTokens_[token] = {secret, std::move(callback), {}};
  return {token, secret};
}

std::optional<std::string> SocialAccounts::requestTokenSecret(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = requestTokens_.find(token);
  return it == requestTokens_.end() ? std::nullopt : std::optional(it->second.secret);
}

std::optional<std::string> SocialAccounts::requestTokenCallback(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = requestTokens_.find(token);
  return it == requestTokens_.end() ? std::nullopt : std::optional(it->second.callback);
}

// The verifier is 20 hex characters. Approving again replaces it, so only the latest one
// exchanges.
std::string SocialAccounts::approveRequestToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto& entry = requestTokens_[token];
  entry.verifier = randomHex(10);
  return entry.verifier;
}

std::optional<std::pair<std::string, std::string>> SocialAccounts::exchangeRequestToken(
    const std::string& token, const std::string& verifier) {
  std::lock_guard lock(mutex_);
  auto it = requestTokens_.find(token);
  // An empty stored verifier means the token was never approved, so even an empty verifier
  // argument fails.
  if (it == requestTokens_.end() || it->second.verifier.empty() || it->second.verifier != verifier)
    return std::nullopt;
  // Erasing the request token makes it single-use: a second exchange returns nullopt.
  requestTokens_.erase(it);
  // The key carries twitterMe_'s ID, for example "7000001-" plus 24 hex characters. The secret is
  // 40 hex characters.
  std::string key = std::to_string(twitterMe_.id) + "-" + randomHex(12), secret = randomHex(20);
  accessTokens_[key] = secret;
  return std::pair{key, secret};
}

std::optional<std::string> SocialAccounts::accessTokenSecret(const std::string& token) const {
  std::lock_guard lock(mutex_);
  auto it = accessTokens_.find(token);
  return it == accessTokens_.end() ? std::nullopt : std::optional(it->second);
}

// Afterwards accessTokenSecret finds nothing for any earlier access token.
void SocialAccounts::revokeTwitterTokens() {
  std::lock_guard lock(mutex_);
  accessTokens_.clear();
}

// Posts are kept in arrival order and never pruned.
void SocialAccounts::recordPost(TwitterPost post) {
  std::lock_guard lock(mutex_);
  posts_.push_back(std::move(post));
}

std::vector<TwitterPost> SocialAccounts::posts() const {
  std::lock_guard lock(mutex_);
  return posts_;
}

void SocialAccounts::recordRegistration(const std::string& userID,
                                        std::map<std::string, bool> networks) {
  std::lock_guard lock(mutex_);
  // The latest registration replaces the earlier one rather than merging with it.
  registrations_[userID] = std::move(networks);
}

std::map<std::string, bool> SocialAccounts::lastRegistration(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  auto it = registrations_.find(userID);
  // An unknown user yields an empty map rather than nothing.
  return it == registrations_.end() ? std::map<std::string, bool>{} : it->second;
}

}  // namespace qn::peer
