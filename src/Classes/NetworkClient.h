#pragma once
// The client of the messaging service's application server: the synchronous request with
// its retries, back-off and application-wide status handling; the request builder; the
// one-button alerts; the online checks; the account credentials; the encoders; and the
// process's session identifier. Class operations only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Classes/Escaping.h"
#include "platform/Reachability.h"
#include "platform/Value.h"
#include "platform/http/HttpTypes.h"

namespace qn {

// The account's keychain service, and the keychain account that holds the user name (the
// password is kept under the user name).
inline constexpr std::string_view kAccountKeychainService = "com.quarnel.account";
inline constexpr std::string_view kKeychainUsernameAccount = "quarnel_username__";

class NetworkClient {
 public:
  NetworkClient() = delete;
  using Headers = http::HeaderMap;
  using Body = std::optional<std::string>;

  // Blocks the calling thread for every attempt and pause; keep it off the main thread
  // where possible (a failure can take tens of seconds). `path` is resolved against the API
  // base. `postData` makes it a form POST. Returns the last attempt's reply body.
  // `headers`: on entry the request headers (cleared at once); on success the reply headers.
  static Body sendSynchronousRequest(std::string_view path, int* resultCode);
  static Body sendSynchronousRequest(std::string_view path, const Body& postData, int* resultCode);
  static Body sendSynchronousRequest(std::string_view path, const Body& postData,
                                     int timeoutSeconds, int* resultCode);
  static Body sendSynchronousRequest(std::string_view path, const Body& postData,
                                     int timeoutSeconds, int* resultCode, bool auth);
  static Body sendSynchronousRequest(std::string_view path, const Body& postData,
                                     int timeoutSeconds, int* resultCode, bool auth, int retries,
                                     std::optional<Headers>* headers);

  // A GET for `url` with cookies on and, for the API origin only, the account's credentials.
  static http::HttpRequest requestWithURL(std::string_view url);

  // One-button alerts: "Alert"/"Continue" and "Hint"/"OK". showAlertWithMsg on the main
  // thread; showAlertWithMsgMainThread from anywhere, returning once the alert is shown.
  // A `tag` lets the program take the alert back (AlertPresenter::withdraw).
  static void showAlertWithMsg(const std::string& msg, const std::string& tag = {});
  static void showAlertWithMsgMainThread(const std::string& msg);
  static void showHintWithMsg(const std::string& msg);

  // Forgets what this process has told the user about the service (the out-of-date alert,
  // the service being unavailable), so that what follows starts as a new process does.
  static void resetSessionState();

  static bool isOnline();
  static bool checkOnlineWithAlert();
  static bool checkOnlineAndRegistered();
  static Reachability& reachability();

  static std::optional<std::string> username();
  static std::optional<std::string> password();
  // Why the stored account's password cannot be read now ("the keyring is locked", "the
  // keychain file … is damaged"): the keychain answers with an error and the defaults hold
  // none. None when it can be read or no account is stored. Nothing that needs the password
  // is sent meanwhile.
  static std::optional<std::string> passwordProblem();
  static bool passwordUnreadable() { return passwordProblem().has_value(); }
  // The one line that tells the user so, with the keychain's reason.
  static std::string keychainUnavailableText(std::string_view problem);
  // YES when the keychain took both entries.
  static bool storeUsername(const std::string& name, const std::string& password);

  static std::string encodeBase64(const Bytes& data);
  static std::string encodeBase64URLSafe(const Bytes& data);
  static std::string encodeBase16(const Bytes& data);
  // What encodeBase16 made (either case); none for text that is not an even run of hex digits.
  static std::optional<Bytes> decodeBase16(std::string_view text);
  static std::string urlEncode(std::optional<std::string_view> text);

  // Unique for this run of the process.
  static const std::string& sessionID();
  // A new random UUID, upper-case canonical form.
  static std::string stringUniqueID();

  // The social networks re-check their credentials when the server answers 433; they
  // register that check here when they start.
  static void setCredentialRecheck(std::function<void()> recheck);
};

}  // namespace qn
