/*
 * Twitter's side of the social network: sign-in through the OAuth sharer, credential checks, the
 * friend refresh and invitations. A new access token triggers refresh, which verifies credentials
 * first when no account id is stored; the verify reply records the id and screen name and logs in.
 * The friend refresh reads one page of followed ids and queues a lookup operation for each batch
 * of 100. Request failures go through sendTicketDidFailWithError, which turns a refused reply into
 * a SocialError for the shared failure handler. An invitation checks whether a direct message is
 * allowed and otherwise offers a tweet.
 */
#include "Social/TwitterNetwork.h"

#include <fmt/format.h>

#include "Classes/ContactUtils.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIConfirmation.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Social/TwitterFriendsFetchOperation.h"
#include "platform/Analytics.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr std::size_t kLookupBatch = 100;
constexpr int kMaxFriendsShown = 5000;
constexpr int kFollowedTrustLevel = 2;
constexpr long kTwitterErrorCode = 10000;

// Twitter ids are 64-bit: read as text or unsigned integers, never as doubles.
std::optional<std::string> idText(const nlohmann::json& object, const char* key) {
  // Accepts a non-empty string or an integer of either sign. A floating value, an empty string or
  // a missing key gives nothing.
  if (!object.is_object() || !object.contains(key)) return std::nullopt;
  const auto& v = object[key];
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  if (v.is_string() && !v.get<std::string>().empty()) return v.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> stringValue(const nlohmann::json& object, const char* key) {
  if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
  return object[key].get<std::string>();
}

std::string inviteBody(const std::string& link) {
  return fillFormat(localized("invite_social_body_withlink", "Talk to me on Ombrel! Link: %@"),
                    link);
}
}  // namespace

void TwitterSocialSharer::storeAccessToken(const oauth::Credentials& token) {
  TwitterSharer::storeAccessToken(token);
  // The stored token makes the session valid, so the refresh can verify the account and then fetch
  // friends.
  network_.refresh();
}

void TwitterSocialSharer::authorisationFailed(const SocialError& error) {
  TwitterSharer::authorisationFailed(error);
  network_.didFailWithError(error);
}

TwitterNetwork::TwitterNetwork() {
  auto& defaults = UserDefaults::standard();
  twitter_id = defaults.stringForKey(kTwitterIdKey);
  twitter_username = defaults.stringForKey(kTwitterUsernameKey);
}

TwitterNetwork::~TwitterNetwork() = default;

TwitterSocialSharer& TwitterNetwork::twitter() {
  if (!twitter_) twitter_ = std::make_unique<TwitterSocialSharer>(*this);
  return *twitter_;
}

std::string TwitterNetwork::sharerId() const {
  return std::string(kTwitterSharerId);
}

bool TwitterNetwork::isSessionValid() const {
  // twitter() builds the sharer on first use, which is why this const method casts; a network that
  // is not enabled never counts as connected.
  return isEnabled() && const_cast<TwitterNetwork*>(this)->twitter().isAuthorized();
}

std::string TwitterNetwork::authenticationParameters() const {
  auto token = const_cast<TwitterNetwork*>(this)->twitter().accessToken();
  // The parameters are the key, the secret and a trailing 0; without a token both of the first
  // fields are empty.
  if (!token) return ",,0";
  return fmt::format("{},{},0", token->key, token->secret);
}

std::optional<std::string> TwitterNetwork::loggedInDisplayName() const {
  if (!twitter_username) return std::nullopt;
  return "@" + *twitter_username;
}

void TwitterNetwork::checkCredentials() {
  if (isSessionValid()) sendVerifyCredentialsRequest();
}

bool TwitterNetwork::ownsURL(const std::string& url) const {
  return TwitterSharer::isCallbackURL(url);
}

bool TwitterNetwork::openURL(const std::string& url) {
  return twitter().handleCallbackURL(url);
}

void TwitterNetwork::connect() {
  SocialNetwork::connect();
  // The old sharer and the stored account are dropped before a new authorisation, so authorise
  // runs on a freshly made sharer.
  disconnectInternal();
  twitter().authorise();
}

void TwitterNetwork::disconnect() {
  SocialNetwork::disconnect();
  disconnectInternal();
  // An empty contact runs the logout branch of setLoggedInWithContact.
  setLoggedInWithContact(std::nullopt);
}

void TwitterNetwork::disconnectInternal() {
  twitter().logout();
  twitter_id.reset();
  twitter_username.reset();
  auto& defaults = UserDefaults::standard();
  defaults.removeObjectForKey(kTwitterIdKey);
  defaults.removeObjectForKey(kTwitterUsernameKey);
  // Releasing the sharer makes twitter() create a new one on its next call.
  twitter_.reset();
}

void TwitterNetwork::refresh() {
  if (!isMainThread()) {
    runOnMainThread([this] { refresh(); });
    return;
  }
  // An authorised sharer with no stored id is the state right after sign-in. Credentials are
  // verified first, and the login that follows calls refresh again with the id set.
  if (!twitter_id && twitter().isAuthorized()) {
    sendVerifyCredentialsRequest();
    return;
  }
  SocialNetwork::refresh();
}

void TwitterNetwork::sendVerifyCredentialsRequest() {
  twitter().fetch(
      "GET", "1.1/account/verify_credentials.json", {},
      [this](int status, const std::string& body) { verifyCredsTicket(status, body); },
      [this](const SocialError& error) { sendTicketDidFailWithError(error, std::nullopt); });
}

void TwitterNetwork::verifyCredsTicket(int status, const std::string& data) {
  auto reply = dictFromJSONData(data);
  if (status / 100 != 2 || !reply || reply->contains("error")) {
    sendTicketDidFailWithError(std::nullopt, data);
    return;
  }
  log("Twitter credentials verified");
  // An account already recorded is kept as it is; the verify only confirms the token.
  if (twitter_id && twitter_username) return;
  // Both values are checked before either is kept: half an account is no login.
  auto id = idText(*reply, "id");
  auto screenName = stringValue(*reply, "screen_name");
  if (!id || !screenName || screenName->empty()) return;
  twitter_id = id;
  twitter_username = screenName;
  Contact account;
  account.name = stringValue(*reply, "name");
  // The account is addressed both by id and by screen name, for example "twitter:/12" and
  // "twitter:@ann".
  account.addresses = std::vector<std::string>{"twitter:/" + *id, "twitter:@" + *screenName};
  auto& defaults = UserDefaults::standard();
  defaults.setString(kTwitterIdKey, *id);
  defaults.setString(kTwitterUsernameKey, *screenName);
  setLoggedInWithContact(account);
}

void TwitterNetwork::sendFetchFriendsRequest() {
  // Only the first page of ids is requested (cursor -1); later pages are not fetched.
  twitter().fetch(
      "GET",
      "1.1/friends/ids.json?user_id=" + oauth::percentEncode(twitter_id.value_or("")) +
          "&cursor=-1",
      {}, [this](int status, const std::string& body) { fetchFriendsTicket(status, body); },
      [this](const SocialError& error) { sendTicketDidFailWithError(error, std::nullopt); });
}

void TwitterNetwork::fetchFriendsTicket(int status, const std::string& data) {
  auto reply = dictFromJSONData(data);
  if (status / 100 != 2 || !reply) {
    sendTicketDidFailWithError(std::nullopt, data);
    return;
  }
  std::vector<std::string> ids;
  if (reply->contains("ids") && (*reply)["ids"].is_array())
    for (const auto& id : (*reply)["ids"]) {
      // Ids may come as unsigned integers, signed integers or text; any other entry is skipped.
      if (id.is_number_unsigned())
        ids.push_back(std::to_string(id.get<std::uint64_t>()));
      else if (id.is_number_integer())
        ids.push_back(std::to_string(id.get<std::int64_t>()));
      else if (id.is_string())
        ids.push_back(id.get<std::string>());
    }
  const std::string nextCursor = stringValue(*reply, "next_cursor_str").value_or("0");
  // A next cursor other than "0" means more ids exist than this page holds. The warning appears
  // only on the first refresh after a login.
  if (initialRefresh() && nextCursor != "0")
    NetworkClient::showAlertWithMsgMainThread(
        fillNumber(localized("alert_social_toomanyfriends",
                             "You have a lot of friends! We are only going to load up to %d."),
                   kMaxFriendsShown));
  if (ids.empty()) {
    // An empty update is still queued, so the queue holds an operation and its draining ends the
    // refresh.
    updateFriendsWithContacts({});
    return;
  }
  // Ids are cut into batches of kLookupBatch: 250 ids make three operations of 100, 100 and 50
  // ids, queued in that order.
  for (std::size_t start = 0; start < ids.size(); start += kLookupBatch) {
    std::string commaIds;
    for (std::size_t i = start; i < std::min(ids.size(), start + kLookupBatch); ++i)
      commaIds += (commaIds.empty() ? "" : ",") + ids[i];
    if (commaIds.empty()) {
      log("Warning: No Twitter friends fetched in update");
      continue;
    }
    queueOperation(std::make_shared<TwitterFriendsFetchOperation>(*this, commaIds));
  }
}

std::vector<ContactResolution> TwitterNetwork::friendsFromLookup(const nlohmann::json& users) {
  std::vector<ContactResolution> rows;
  for (const auto& user : users) {
    auto id = idText(user, "id");
    auto screenName = stringValue(user, "screen_name");
    // Users without an id or without a non-empty screen name are dropped.
    if (!id || !screenName || screenName->empty()) continue;
    ContactResolution row;
    // Every followed account gets the same trust level, and its screen-name address doubles as the
    // external ID that finds the row again.
    row.senderTrustLevel = kFollowedTrustLevel;
    row.name = stringValue(user, "name");
    row.externalID = "twitter:@" + *screenName;
    row.addresses = std::vector<std::string>{*row.externalID, "twitter:/" + *id};
    rows.push_back(std::move(row));
  }
  return rows;
}

void TwitterNetwork::sendTicketDidFailWithError(const std::optional<SocialError>& error,
                                                const std::optional<std::string>& data) {
  // The overlay is faded out on every failure, including the one that sendDirectMessage fades in.
  QNUIUtils::fadeOutOverlayOnMainWindow();
  std::optional<SocialError> reported = error;
  if (!error && data) {
    // A reply came but was refused: its JSON object carries Twitter's "errors".
    auto object = objectFromJSONData(*data);
    // The wrapped error carries the reply's object as userInfo, which is where didFailWithError
    // looks for "errors" and the login rejection codes. A reply that is not a JSON object passes
    // the error through empty.
    if (object && object->is_object())
      reported =
          SocialError{"Twitter", kTwitterErrorCode, "Twitter did not accept the request.", *object};
  }
  didFailWithError(reported);
}

void TwitterNetwork::inviteContact(const Contact& contact, const std::optional<std::string>& url) {
  std::optional<std::string> screenName;
  // The first "twitter:@" address with a name after the prefix is used, so "twitter:@ann" gives
  // "ann"; a contact without one is not invited.
  for (const auto& address : contact.addresses.value_or(std::vector<std::string>{}))
    if (address.starts_with("twitter:@") && address.size() > 9) {
      screenName = address.substr(9);
      break;
    }
  if (!screenName) return;
  // The invitee and the link are stored on the network, where the reply handlers read them back.
  inviteeTwitterUsername = screenName;
  inviteUrl = url;
  twitter().fetch(
      "GET",
      "1.1/friendships/show.json?source_id=" + oauth::percentEncode(twitter_id.value_or("")) +
          "&target_screen_name=" + oauth::percentEncode(*screenName),
      {},
      [this](int status, const std::string& body) { fetchInviteFriendshipTicket(status, body); },
      [this](const SocialError& error) { sendTicketDidFailWithError(error, std::nullopt); });
}

void TwitterNetwork::fetchInviteFriendshipTicket(int status, const std::string& data) {
  QNUIUtils::fadeOutOverlayOnMainWindow();
  auto reply = dictFromJSONData(data);
  if (status / 100 != 2 || !reply) {
    sendTicketDidFailWithError(std::nullopt, data);
    return;
  }
  // A missing path reads as false, so an unexpected reply leads to the tweet offer rather than a
  // message.
  const auto canDM =
      reply->value(nlohmann::json::json_pointer("/relationship/source/can_dm"), false);
  if (canDM) {
    sendDirectMessage(inviteBody(inviteUrl.value_or("")), inviteeTwitterUsername.value_or(""));
    return;
  }
  // Privacy levels up to 1 count as low; sendInviteTweet makes the same test as below 2.
  const bool lowPrivacy = UserDefaults::standard().integerForKey(kPrivacyLevelKey) <= 1;
  const std::string message = fmt::format(
      "{}\n\n{}",
      localized("alert_twitter_invite_no_dm",
                "This person isn\u2019t following you, so you can\u2019t invite them via Direct "
                "Message."),
      lowPrivacy
          ? localized("alert_twitter_invite_public_low",
                      "Since your Privacy Level is set to Low, you can send a Tap-to-Talk link. "
                      "Anyone seeing your tweet will be able to talk to you!")
          : localized("alert_twitter_invite_public_med",
                      "However, you can send them a link to the Ombrel app.\n\nChange your "
                      "Privacy Level to Low if you want anyone to be able to talk to you."));
  // Continue sends the public tweet, and Cancel does nothing.
  QNUIConfirmation::confirmationWithAlert(
      message, {}, [this] { sendInviteTweet(); }, [] {},
      localized("Continue", "Continue", "Localizable"),
      localized("Cancel", "Cancel", "Localizable"));
}

void TwitterNetwork::sendDirectMessage(const std::string& text, const std::string& screenName) {
  QN_CHECK_MAIN_THREAD();
  twitter().fetch(
      "POST", "1.1/direct_messages/new.json", {{"screen_name", screenName}, {"text", text}},
      [this](int status, const std::string& body) { sendDirectMessageTicket(status, body); },
      [this](const SocialError& error) { sendTicketDidFailWithError(error, std::nullopt); });
  // The overlay shown here is faded out by the reply: on success in sendDirectMessageTicket, or on
  // failure in sendTicketDidFailWithError.
  QNUIUtils::fadeInOverlayOnMainWindow();
}

void TwitterNetwork::sendDirectMessageTicket(int status, const std::string& data) {
  // A refused message (a 4xx, or "errors" in the reply) is a failure, not a sent invitation.
  if (status / 100 != 2 || !dictFromJSONData(data)) {
    sendTicketDidFailWithError(std::nullopt, data);
    return;
  }
  QNUIUtils::fadeOutOverlayOnMainWindow();
  notifyInvitationSent();
}

void TwitterNetwork::notifyInvitationSent() {
  // The time of the invitation is recorded before the confirmation is shown.
  UserDefaults::standard().setObject(kLastInvitationSentKey,
                                     Value(Date::fromSysTime(Clock::shared().wallNow())));
  NetworkClient::showAlertWithMsg(localized(
      "alert-invite-sent",
      "Invitation sent. We'll send you an alert when they accept.\n\nIn the meantime, feel free "
      "to invite other users."));
  Analytics::shared().event("invite", "sent");
}

void TwitterNetwork::sendInviteTweet() {
  QN_CHECK_MAIN_THREAD();
  const std::string web = Config::shared().get("web_base");
  const bool lowPrivacy = UserDefaults::standard().integerForKey(kPrivacyLevelKey) < 2;
  // Low privacy links to the user's own page by screen name; otherwise the link is web_base
  // followed by "dl".
  const std::string link =
      lowPrivacy ? web + "user/?twitter=" + oauth::percentEncode(twitter_username.value_or(""))
                 : web + "dl";
  const std::string tweet =
      fmt::format("@{} {}", inviteeTwitterUsername.value_or(""), inviteBody(link));
  // The tweet begins with "@" and the invitee's screen name, so it is addressed to them, and it is
  // handed to the sharer's shareText.
  twitter().shareText(tweet);
}

}  // namespace qn
