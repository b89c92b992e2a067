// Facebook's and Twitter's side of the social sign-ins, on the API port:
// - "/facebook/dialog/oauth": the login dialog; it approves at once and sends the browser
//   back to "fb<app id>://authorize#access_token=...&expires_in=...&state=...".
// - "/graph/me", "/graph/me/friends" (pages of 2 with "paging.next"), POST "/graph/me/feed":
//   a "Bearer" token the dialog issued, else Graph's OAuthException.
// - "/twitter/oauth/request_token", "/twitter/oauth/authorize" (approves at once and sends
//   the browser to the callback), "/twitter/oauth/access_token", and the REST 1.1 calls the
//   client makes. Every Twitter call's OAuth signature is checked; a bad one answers code 32,
//   an unknown token code 89, as Twitter does.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "../FormBody.h"
#include "../OAuthCheck.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"
#include "platform/OAuth1Signer.h"

namespace qn::peer {

namespace {
// Friends are listed two per page: with five friends, offsets 0, 2 and 4 give pages of two, two
// and one.
constexpr std::size_t kFacebookPage = 2;
// friendIds returns at most this many IDs; past that it reports "next_cursor_str" as "1", and no
// cursor parameter is ever read.
constexpr std::size_t kMaxIdsPerPage = 5000;

using Json = nlohmann::json;

// Serializes with dump() and labels the reply as JSON; the status defaults to 200.
PeerReply json(const Json& value, int status = 200) {
  PeerReply reply = PeerReply::text(status, value.dump());
  reply.headers["Content-Type"] = "application/json";
  return reply;
}

// Both the Facebook dialog and the Twitter authorize step send the browser onward through this
// 302.
PeerReply redirect(const std::string& location) {
  PeerReply reply = PeerReply::text(302);
  reply.headers["Location"] = location;
  return reply;
}

// Twitter's error shape: {"errors":[{"code":C,"message":M}]} with the given HTTP status.
PeerReply twitterError(int status, int code, const std::string& message) {
  return json({{"errors", Json::array({{{"code", code}, {"message", message}}})}}, status);
}

// "username" appears only when the user has one.
Json facebookUser(const FacebookUser& user) {
  Json out{{"id", user.id}, {"name", user.name}};
  if (user.username) out["username"] = *user.username;
  return out;
}

// The ID is given twice, as a number and as its decimal string in "id_str".
Json twitterUser(const TwitterUser& user) {
  return {{"id", user.id},
          {"id_str", std::to_string(user.id)},
          {"screen_name", user.screenName},
          {"name", user.name}};
}

// --- Facebook ---

PeerReply facebookDialog(SocialAccounts& social, const PeerRequest& request) {
  const auto appID = request.queryValue("client_id").value_or("");
  const auto redirectURI = request.queryValue("redirect_uri").value_or("");
  if (appID != social.facebookAppID() || redirectURI != "fb" + appID + "://authorize" ||
      request.queryValue("response_type") != "token")
    return PeerReply::text(400, "unknown application or return address\n");
  // Each approved dialog issues a new token. The caller's state is percent-encoded and echoed in
  // the fragment, and expires_in is fixed.
  return redirect(fmt::format("{}#access_token={}&expires_in=5183999&state={}", redirectURI,
                              social.issueFacebookToken(),
                              qn::oauth::percentEncode(request.queryValue("state").value_or(""))));
}

// Returns nothing when the request carries "Bearer " followed by a token the dialog issued.
// Otherwise it returns the 400 reply that handlers send back.
std::optional<PeerReply> facebookTokenRefused(SocialAccounts& social, const PeerRequest& request) {
  auto it = request.headers.find("Authorization");
  if (it != request.headers.end() && it->second.starts_with("Bearer ") &&
      social.isFacebookToken(it->second.substr(7)))
    return std::nullopt;
  return json(
      {{"error",
        {{"message", "Invalid OAuth access token."}, {"type", "OAuthException"}, {"code", 190}}}},
      400);
}

PeerReply graphMe(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = facebookTokenRefused(social, request)) return *refused;
  return json(facebookUser(social.facebookMe()));
}

PeerReply graphFriends(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = facebookTokenRefused(social, request)) return *refused;
  const auto friends = social.facebookFriends();
  // strtoul reads a non-numeric offset as 0. An offset past the end leaves the loop empty, so
  // "data" is [].
  const std::size_t offset =
      std::strtoul(request.queryValue("offset").value_or("0").c_str(), nullptr, 10);
  Json data = Json::array();
  // With five friends and offset 4, i runs from 4 to min(5, 6) = 5, so there is one user.
  for (std::size_t i = offset; i < std::min(friends.size(), offset + kFacebookPage); ++i)
    data.push_back(facebookUser(friends[i]));
  Json paging = Json::object();
  // "next" is present only while friends remain. Offset 2 of five gives next offset 4. At offset
  // 4, 6 < 5 fails and paging stays {}.
  if (offset + kFacebookPage < friends.size())
    paging["next"] = fmt::format("https://127.0.0.1:{}/graph/me/friends?offset={}", request.port,
                                 offset + kFacebookPage);
  return json({{"data", data}, {"paging", paging}});
}

PeerReply graphPost(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = facebookTokenRefused(social, request)) return *refused;
  // The post ID is the user's ID, an underscore and random hex. Feed and photo posts share this
  // handler.
  return json({{"id", social.facebookMe().id + "_" + randomHex(6)}});
}

// --- Twitter ---

// The signature check every Twitter call passes first; the token secret comes from
// `tokenSecret` (request tokens for the access-token exchange, access tokens otherwise).
template <class TokenSecret>
std::optional<PeerReply> twitterRefused(SocialAccounts& social, const PeerRequest& request,
                                        std::map<std::string, std::string>& oauth,
                                        TokenSecret tokenSecret) {
  // A missing OAuth header, or a consumer key other than the configured one, fails with code 32
  // before any token is looked up.
  auto params = oauthHeaderParams(request);
  if (!params || (*params)["oauth_consumer_key"] != social.consumerKey())
    return twitterError(401, 32, "Could not authenticate you.");
  // The parsed parameters go back through `oauth` so callers can read oauth_callback, oauth_token
  // and oauth_verifier after the check.
  oauth = *params;
  std::string secret;
  // A token that tokenSecret does not know gives code 89. With no token, the secret stays empty,
  // as the request-token step signs.
  if (auto token = oauth.find("oauth_token"); token != oauth.end()) {
    auto known = tokenSecret(token->second);
    if (!known) return twitterError(401, 89, "Invalid or expired token.");
    secret = *known;
  }
  // The signature is checked against the consumer secret plus the token secret found above.
  if (!oauthSignatureValid(request, oauth, social.consumerSecret(), secret))
    return twitterError(401, 32, "Could not authenticate you.");
  return std::nullopt;
}

std::optional<PeerReply> accessRefused(SocialAccounts& social, const PeerRequest& request) {
  std::map<std::string, std::string> oauth;
  // REST calls are signed with an access token, so only access-token secrets are accepted here.
  auto refused = twitterRefused(social, request, oauth, [&](const std::string& token) {
    return social.accessTokenSecret(token);
  });
  if (refused) return refused;
  // twitterRefused lets a call without a token through, but REST calls must carry one.
  if (!oauth.count("oauth_token")) return twitterError(401, 89, "Invalid or expired token.");
  return std::nullopt;
}

PeerReply requestToken(SocialAccounts& social, const PeerRequest& request) {
  std::map<std::string, std::string> oauth;
  // This lookup knows no token, so a request-token call that carries oauth_token fails with code
  // 89.
  if (auto refused = twitterRefused(
          social, request, oauth, [](const std::string&) { return std::optional<std::string>(); }))
    return *refused;
  // operator[] yields an empty string when oauth_callback is absent, which is refused as a 400
  // with code 32.
  const std::string callback = oauth["oauth_callback"];
  if (callback.empty()) return twitterError(400, 32, "A callback is required.");
  // The callback is kept with the request token, so authorize can send the browser back to it.
  auto [token, secret] = social.issueRequestToken(callback);
  return PeerReply::text(200, fmt::format("oauth_token={}&oauth_token_secret={}&"
                                          "oauth_callback_confirmed=true",
                                          token, secret));
}

PeerReply authorize(SocialAccounts& social, const PeerRequest& request) {
  // This step carries no signature: knowing the request token is enough for it to be approved at
  // once.
  const auto token = request.queryValue("oauth_token").value_or("");
  auto callback = social.requestTokenCallback(token);
  if (!callback) return PeerReply::text(400, "unknown request token\n");
  const std::string verifier = social.approveRequestToken(token);
  // The token is percent-encoded on its way back to the callback; the verifier is inserted as
  // approveRequestToken returned it.
  return redirect(fmt::format("{}?oauth_token={}&oauth_verifier={}", *callback,
                              qn::oauth::percentEncode(token), verifier));
}

PeerReply accessToken(SocialAccounts& social, const PeerRequest& request) {
  std::map<std::string, std::string> oauth;
  // This exchange is signed with the request token, so its secret comes from the request tokens.
  if (auto refused = twitterRefused(social, request, oauth, [&](const std::string& token) {
        return social.requestTokenSecret(token);
      }))
    return *refused;
  // exchangeRequestToken decides whether the token and verifier match, including when either is
  // empty; a failed exchange answers code 89.
  auto exchanged = social.exchangeRequestToken(oauth["oauth_token"], oauth["oauth_verifier"]);
  if (!exchanged) return twitterError(401, 89, "Invalid or expired token.");
  // The user_id and screen_name returned are always twitterMe's, whichever request token was
  // exchanged.
  const auto me = social.twitterMe();
  return PeerReply::text(200,
                         fmt::format("oauth_token={}&oauth_token_secret={}&user_id={}&"
                                     "screen_name={}",
                                     exchanged->first, exchanged->second, me.id, me.screenName));
}

PeerReply verifyCredentials(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  return json(twitterUser(social.twitterMe()));
}

PeerReply friendIds(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  // Only the signed-in user's own ID is served; any other user_id, or none, gets 404 with code 34.
  if (request.queryValue("user_id") != std::to_string(social.twitterMe().id))
    return twitterError(404, 34, "Sorry, that page does not exist.");
  const auto following = social.twitterFollowing();
  Json ids = Json::array();
  for (std::size_t i = 0; i < std::min(following.size(), kMaxIdsPerPage); ++i)
    ids.push_back(following[i].id);
  return json({{"ids", ids},
               {"next_cursor_str", following.size() > kMaxIdsPerPage ? "1" : "0"},
               {"previous_cursor_str", "0"}});
}

// Splits user_id on commas: "1,2" looks up 1 and 2, and a trailing comma adds no term. The 101st
// term fails with code 195, and unknown IDs are left out.
PeerReply usersLookup(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  Json users = Json::array();
  const std::string list = request.queryValue("user_id").value_or("");
  std::size_t count = 0;
  for (std::size_t start = 0; start < list.size();) {
    auto comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (++count > 100) return twitterError(403, 195, "Too many terms specified in query.");
    if (auto user = social.twitterUser(
            std::strtoull(list.substr(start, comma - start).c_str(), nullptr, 10)))
      users.push_back(twitterUser(*user));
    start = comma + 1;
  }
  return json(users);
}

PeerReply friendshipShow(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  const auto target = request.queryValue("target_screen_name").value_or("");
  // Only can_dm is reported, taken from canDM for the target screen name.
  return json(
      {{"relationship",
        {{"source", {{"can_dm", social.canDM(target)}}}, {"target", {{"screen_name", target}}}}}});
}

PeerReply directMessage(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  const auto form = parseForm(request.body);
  const auto to = formValue(form, "screen_name");
  // A direct message is recorded only when canDM allows the recipient; otherwise it fails with
  // code 150.
  if (!social.canDM(to))
    return twitterError(403, 150, "You cannot send messages to users who are not following you.");
  social.recordPost({"dm", to, formValue(form, "text")});
  return json({{"id", 1}, {"text", formValue(form, "text")}});
}

PeerReply statusUpdate(SocialAccounts& social, const PeerRequest& request) {
  if (auto refused = accessRefused(social, request)) return *refused;
  const auto text = formValue(parseForm(request.body), "status");
  // An empty or missing status fails with code 170, and nothing is recorded.
  if (text.empty()) return twitterError(403, 170, "Missing required parameter: status.");
  // A tweet is recorded with an empty recipient, which sets it apart from "dm" records.
  social.recordPost({"tweet", "", text});
  return json({{"id", 2}, {"text", text}});
}
}  // namespace

void addSocialEndpoints(Router& router, PeerState& state) {
  // The handlers capture `social` by reference, so `state` must outlive the router.
  auto& social = state.social;
  // Each handler is a plain function taking the accounts; this wrapper binds the shared accounts
  // into the router's callback.
  auto add = [&](const char* method, const char* path,
                 PeerReply (*handler)(SocialAccounts&, const PeerRequest&)) {
    router.add(method, path,
               [&social, handler](const PeerRequest& r) { return handler(social, r); });
  };
  add("GET", "/facebook/dialog/oauth", facebookDialog);
  add("GET", "/graph/me", graphMe);
  add("GET", "/graph/me/friends", graphFriends);
  add("POST", "/graph/me/feed", graphPost);
  // Photo uploads get the same token check and ID shape as feed posts.
  add("POST", "/graph/me/photos", graphPost);
  add("POST", "/twitter/oauth/request_token", requestToken);
  add("GET", "/twitter/oauth/authorize", authorize);
  add("POST", "/twitter/oauth/access_token", accessToken);
  add("GET", "/twitter/1.1/account/verify_credentials.json", verifyCredentials);
  add("GET", "/twitter/1.1/friends/ids.json", friendIds);
  add("GET", "/twitter/1.1/users/lookup.json", usersLookup);
  add("GET", "/twitter/1.1/friendships/show.json", friendshipShow);
  add("POST", "/twitter/1.1/direct_messages/new.json", directMessage);
  add("POST", "/twitter/1.1/statuses/update.json", statusUpdate);
}

}  // namespace qn::peer
