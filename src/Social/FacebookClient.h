#pragma once
// Our Facebook client: one active session and Graph requests over the HTTP engine.
// - Login: the desktop browser opens the OAuth dialog ("<dialog base>oauth?client_id=...&
//   redirect_uri=fb<app id>://authorize&response_type=token&state=..."); the dialog sends
//   the browser back to the app's "fb<app id>" scheme with the token in the fragment, and
//   the app hands that URL to handleOpenURL. The state value must match the one this
//   process sent, so a URL made elsewhere cannot plant a token.
// - The token and its expiry live in the keychain, never in the defaults or a log.
// - Graph: GET "me" and "me/friends" (every page), POST for the sharer; the token travels
//   in an Authorization header, not in the URL.
// Every handler runs on the main thread. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Social/SocialNetwork.h"
#include "platform/Value.h"

namespace qn {

class FacebookClient {
 public:
  enum class SessionState {
    Created,
    CreatedTokenLoaded,
    Open,
    OpenTokenExtended,
    ClosedLoginFailed,
    Closed
  };
  using SessionHandler = std::function<void(SessionState, const std::optional<SocialError>&)>;
  using GraphHandler =
      std::function<void(const nlohmann::json& result, const std::optional<SocialError>&)>;

  FacebookClient();

  // Reads the application identifier, the Graph and dialog bases from the configuration.
  void setDefaultAppID(std::string appID);
  std::string appID() const { return appID_; }
  void activateApp();
  void handleDidBecomeActive();

  // With a cached, unexpired token the session opens at once. Otherwise, with
  // `allowLoginUI`, the browser is sent to the dialog and the session opens when its return
  // URL arrives; without it nothing happens. `handler` (which may be empty) replaces the
  // previous one and hears every later state change.
  void openActiveSession(bool allowLoginUI, SessionHandler handler);
  // Closes without clearing the cached token.
  void closeActiveSession();
  void closeAndClearToken();
  SessionState state() const { return state_; }
  std::optional<std::string> accessToken() const;
  std::optional<Date> expirationDate() const;

  void requestForMe(GraphHandler handler);
  // Every page of "me/friends" (up to a bound), as one array under "data".
  void requestForMyFriends(GraphHandler handler);
  // Any Graph path; a body makes it a POST of that content type.
  void requestWithGraphPath(const std::string& path, const std::optional<std::string>& body,
                            GraphHandler handler,
                            const std::string& contentType = "application/x-www-form-urlencoded");
  // The dialog with this name ("feed") in the browser; it returns to "fb<app id>://<name>".
  bool openDialog(const std::string& name, const std::string& query);

  // True when the URL is this app's login return (it may still have carried an error).
  bool handleOpenURL(const std::string& url);
  // "fb<app id>": the scheme of the login return.
  std::string urlScheme() const { return "fb" + appID_; }

 private:
  void setState(SessionState state, const std::optional<SocialError>& error = std::nullopt);
  void fetchFriendsPage(std::string url, nlohmann::json collected, int pagesLeft,
                        GraphHandler handler);
  void get(const std::string& url, const std::optional<std::string>& body, GraphHandler handler,
           const std::string& contentType = "application/x-www-form-urlencoded");
  std::string appID_, graphBase_, dialogBase_;
  SessionState state_ = SessionState::Created;
  SessionHandler handler_;
  std::optional<std::string> loginState_;  // the state value of the login under way
  // Replies that arrive after the client has gone, or after its session was closed and
  // cleared, are dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qn
