/*
 * Adapts the Facebook client's single session to the social-network base. Connecting opens the
 * session with a handler that, on Open, copies the token and expiry and then fetches the user's
 * own account. A friends refresh turns the "me/friends" reply into rows keyed by profile
 * addresses. URLs the app opens go first to the client's login check, then to the feed-dialog
 * hook, and otherwise are searched for app request IDs. Those IDs are filtered to decimals and
 * accepted through a process-wide factory after the user confirms. The factory has its own mutex;
 * everything else expects the main thread.
 */
#include "Social/FacebookNetwork.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "Classes/ContactUtils.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/QNUIConfirmation.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/OAuth1Signer.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr std::string_view kProfilePrefix = "fb://profile/";
constexpr int kFriendTrustLevel = 4;

std::mutex factoryMutex;
FacebookNetwork::InvitationResponseFactory& invitationFactory() {
  static FacebookNetwork::InvitationResponseFactory factory;
  return factory;
}

// Reads a field as text whatever its JSON type: strings as they are and integers in decimal, so an
// ID sent as 1234 gives "1234". Any other type, a missing key or a non-object gives the empty
// string, which callers treat as absent.
std::string text(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) return {};
  const auto& v = object[key];
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return {};
}

// Accepts 1 to 32 ASCII digits, so "123" passes while "", "12a" or a 33-digit string are rejected.
bool isDecimal(const std::string& s) {
  return !s.empty() && s.size() <= 32 &&
         std::ranges::all_of(s, [](unsigned char c) { return std::isdigit(c); });
}
}  // namespace

FacebookNetwork::FacebookNetwork() = default;

// Replaces the factory under the mutex; acceptAppRequestsWithIds copies it under the same mutex,
// so it never reads a half-assigned function.
void FacebookNetwork::setInvitationResponseFactory(InvitationResponseFactory factory) {
  std::lock_guard lock(factoryMutex);
  invitationFactory() = std::move(factory);
}

// A cached token (CreatedTokenLoaded) counts as valid, as do an open or extended session, so the
// credential header is sent before the session has reopened.
bool FacebookNetwork::isSessionValid() const {
  using S = FacebookClient::SessionState;
  const auto s = client_.state();
  return s == S::Open || s == S::OpenTokenExtended || s == S::CreatedTokenLoaded;
}

// An empty string when the client holds no token.
std::string FacebookNetwork::authenticationParameters() const {
  return client_.accessToken().value_or("");
}

// The empty handler passed below replaces any handler that connect installed, so later session
// changes stop reaching sessionStateChanged until connect runs again.
void FacebookNetwork::activate() {
  client_.setDefaultAppID(client_.appID());
  client_.activateApp();
  client_.handleDidBecomeActive();
  // Restores an earlier login without the user and without a new Connected.
  client_.openActiveSession(false, {});
}

void FacebookNetwork::deactivate() {
  client_.closeActiveSession();
}

// The base call runs first, then the session opens with the login dialog allowed; only this path
// installs the handler that reports Open and errors.
void FacebookNetwork::connect() {
  SocialNetwork::connect();
  client_.openActiveSession(
      true, [this](auto state, const auto& error) { sessionStateChanged(state, error); });
}

// Only Open starts the account fetch; OpenTokenExtended and the closed states do not. An error is
// reported whatever the state, so a ClosedLoginFailed carrying an error reaches the failure path.
void FacebookNetwork::sessionStateChanged(FacebookClient::SessionState state,
                                          const std::optional<SocialError>& error) {
  QN_CHECK_MAIN_THREAD();
  if (state == FacebookClient::SessionState::Open) fbDidLogin();
  if (error) didFailWithError(error);
}

void FacebookNetwork::fbDidLogin() {
  QN_CHECK_MAIN_THREAD();
  // Copied at every login, so a second login in one process does not keep the old token.
  facebook_ = LegacyClient{client_.accessToken(), client_.expirationDate()};
  sendFetchLoggedInContactRequest();
}

// Ends in exactly one of setLoggedInWithContact or didFailWithError.
void FacebookNetwork::sendFetchLoggedInContactRequest() {
  client_.requestForMe([this](const nlohmann::json& result, const auto& error) {
    if (error)
      didFailWithError(error);
    else
      setLoggedInWithContact(parseContactWithDictionary(result));
  });
}

Contact FacebookNetwork::parseContactWithDictionary(const nlohmann::json& user) {
  Contact contact;
  contact.name = text(user, "name");
  std::vector<std::string> addresses{std::string(kProfilePrefix) + text(user, "id")};
  if (auto username = text(user, "username"); !username.empty())
    addresses.push_back(std::string(kProfilePrefix) + username);
  contact.addresses = std::move(addresses);
  return contact;
}

// Anything but an array yields no rows. Each kept row has trust level 4 and uses the ID address
// both as its externalID and as its first address.
std::vector<ContactResolution> FacebookNetwork::friendsFromArray(const nlohmann::json& friends) {
  std::vector<ContactResolution> rows;
  if (!friends.is_array()) return rows;
  for (const auto& entry : friends) {
    const std::string id = text(entry, "id");
    if (id.empty()) continue;  // a row without an ID could never be found again
    ContactResolution row;
    row.senderTrustLevel = kFriendTrustLevel;
    row.name = text(entry, "name");
    row.externalID = std::string(kProfilePrefix) + id;
    std::vector<std::string> addresses{*row.externalID};
    // An empty user name would give every such friend the same address "fb://profile/".
    if (auto username = text(entry, "username"); !username.empty())
      addresses.push_back(std::string(kProfilePrefix) + username);
    row.addresses = std::move(addresses);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The base runs first, then the cached token is cleared and the stored account is dropped, unlike
// deactivate, which keeps the token.
void FacebookNetwork::disconnect() {
  SocialNetwork::disconnect();
  client_.closeAndClearToken();
  setLoggedInWithContact(std::nullopt);
}

// A reply without "data" is treated as an empty array, so the refresh still completes, with no
// rows, instead of failing.
void FacebookNetwork::sendFetchFriendsRequest() {
  client_.requestForMyFriends([this](const nlohmann::json& result, const auto& error) {
    if (error)
      didFailWithError(error);
    else
      parseFriendsWithArray(result.contains("data") ? result["data"] : nlohmann::json::array());
  });
}

void FacebookNetwork::parseFriendsWithArray(const nlohmann::json& friends) {
  updateFriendsWithContacts(friendsFromArray(friends));
}

// Contacts without a profile address are ignored silently; only the others get the alert and the
// picker category change.
void FacebookNetwork::inviteContact(const Contact& contact, const std::optional<std::string>&) {
  if (!contact.hasAddressesWithPrefix(kProfilePrefix)) return;
  NetworkClient::showAlertWithMsg(
      "Sorry, Facebook no longer allows us to connect with your friends unless they have "
      "installed Ombrel and connected the app to Facebook.\n\nPlease try again using the "
      "Contacts tab to send a text message or email invitation to your friend.");
  UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, 1);
}

// Drops anything that is not a decimal ID, then copies the factory under its mutex so that it is
// called outside the lock. Acceptance needs a valid session, a connection and an installed
// factory; otherwise the IDs are only logged and are not kept.
void FacebookNetwork::acceptAppRequestsWithIds(const std::vector<std::string>& ids) {
  std::vector<std::string> accepted;
  std::ranges::copy_if(ids, std::back_inserter(accepted), isDecimal);
  if (accepted.size() != ids.size())
    log("Ignoring {} malformed Facebook app request IDs", ids.size() - accepted.size());
  if (accepted.empty()) return;
  InvitationResponseFactory factory;
  {
    std::lock_guard lock(factoryMutex);
    factory = invitationFactory();
  }
  if (isSessionValid() && NetworkClient::isOnline() && factory) {
    // A link is enough to reach here: the user accepts before anything is sent, as for the
    // app's own invitation links.
    QNUIConfirmation::confirmationWithAlert(
        localized("alert-invite-url-prompt", "Accept this invitation?"), {},
        [factory, accepted] {
          log("Accepting {} Facebook app requests", accepted.size());
          networkOpQueue().addOperation(factory(accepted));
        },
        {});
  } else {
    log("Deferring {} Facebook app requests", accepted.size());
  }
}

// Tries, in order, the client's login return, the feed dialog's return and then app request IDs in
// the query or fragment. It returns false when there is neither, when decoding fails or when no
// request_ids key is found. A found key returns true even if every ID is rejected later.
bool FacebookNetwork::handleURL(const std::string& url) {
  QN_CHECK_MAIN_THREAD();
  if (client_.handleOpenURL(url)) return true;
  if (url.starts_with(client_.urlScheme() + "://feed")) {
    if (feedDialogReturned) feedDialogReturned(url);
    return true;
  }
  const auto query = url.find('?');
  const auto fragment = url.find('#');
  std::string_view part;
  // The query runs up to a later fragment. A fragment before the query is ignored and the query
  // runs to the end. With no query, the fragment is used.
  if (query != std::string::npos)
    part = std::string_view(url).substr(query + 1, fragment == std::string::npos || fragment < query
                                                       ? std::string::npos
                                                       : fragment - query - 1);
  else if (fragment != std::string::npos)
    part = std::string_view(url).substr(fragment + 1);
  else
    return false;
  auto decoded = oauth::percentDecode(part);
  if (!decoded) return false;
  const auto at = decoded->find("request_ids=");
  if (at == std::string::npos) return false;
  // Only where: the rest of a return may carry a token.
  log("request_ids -> {}", at);
  // 12 is the length of "request_ids=". The list is decoded a second time so that a doubly encoded
  // comma also splits: "12%252C34" becomes "12%2C34" after the first pass, then "12,34".
  std::string list = decoded->substr(at + 12);
  list = list.substr(0, list.find('&'));
  auto again = oauth::percentDecode(list).value_or("");
  std::vector<std::string> ids;
  // The loop runs while start is at most the size, so an empty list yields one empty ID and a
  // trailing comma yields a trailing empty one. "12,34" gives "12" and "34"; empty entries are
  // later dropped as malformed.
  for (std::size_t start = 0; start <= again.size();) {
    auto comma = again.find(',', start);
    if (comma == std::string::npos) comma = again.size();
    ids.push_back(again.substr(start, comma - start));
    start = comma + 1;
  }
  if (!ids.empty()) acceptAppRequestsWithIds(ids);
  return true;
}

}  // namespace qn
