// Connecting, the recorded login and logout, and the failure path with its alerts.
#include <fmt/format.h>

#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNUIActionSheet.h"
#include "Operations/ReportErrorOperation.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
// Replies with one of these codes mean the network no longer accepts the login.
bool isLoginRejected(long code) {
  return code == 32 || code == 89 || code == 135 || code == 215;
}

// Each search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: replacing "Facebook" with "Facebook Pages" leaves one copy.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}
}  // namespace

// Both connect and disconnect set isConnecting_. setLoggedInWithContact shows the connected alert
// and records the login event only while the flag is set, and then clears it.
void SocialNetwork::connect() {
  QN_CHECK_MAIN_THREAD();
  isConnecting_ = true;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkConnecting), this);
  Analytics::shared().event("social", "connect", name());
}

void SocialNetwork::disconnect() {
  QN_CHECK_MAIN_THREAD();
  isConnecting_ = true;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkConnecting), this);
  Analytics::shared().event("social", "disconnect", name());
}

void SocialNetwork::toggleConnectedWithConfirmation(ui::View* /*view*/) {
  QN_CHECK_MAIN_THREAD();
  // When offline, the call ends after checkOnlineWithAlert. When not connected, it connects at
  // once. When connected, it asks first and disconnects only from the sheet's destroy action.
  if (!NetworkClient::checkOnlineWithAlert()) return;
  if (!isSessionValid()) {
    connect();
    return;
  }
  auto sheet = QNUIActionSheet::confirmationWithAlertDestroySelector(
      fillFormat(localized("confirm_social_logout", "Are you sure you want to log out of %@?"),
                 name()),
      {}, [this] { disconnect(); }, localized("Log out", "Log out", "Localizable"));
  sheet->show();
}

void SocialNetwork::setLoggedInWithContact(const std::optional<Contact>& contact) {
  QN_CHECK_MAIN_THREAD();
  auto& defaults = UserDefaults::standard();
  if (contact) {
    if (isConnecting_) {
      // The default text names Facebook, so that name is replaced by this network's name and the
      // same string serves every network.
      NetworkClient::showAlertWithMsg(
          replaceAll(localized("msg-privacy-fb-on", "You are connected to your Facebook account."),
                     "Facebook", name()));
      Analytics::shared().event("social", "loggedin", name());
    }
    isConnecting_ = false;
    contact->setPrefsForPrefix(myContactPrefix());
    NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkConnected), this);
  } else {
    isConnecting_ = false;
    // A logout cancels any refresh in progress, overwrites the stored account with an empty
    // Contact and forgets the last refresh time, so shouldRefresh no longer sees the network as
    // refreshed.
    cancelRefresh();
    Contact().setPrefsForPrefix(myContactPrefix());
    NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkDisconnected), this);
    defaults.removeObjectForKey(lastRefreshKey());
  }
  defaults.synchronize();
  // Both branches end in a refresh marked as the first one. With a valid session it fetches
  // friends; without one it queues the removal of the network's friend rows.
  initialRefresh_ = true;
  refresh();
}

void SocialNetwork::didFailWithError(const std::optional<SocialError>& error) {
  QN_CHECK_MAIN_THREAD();
  isConnecting_ = false;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSocialNetworkError), this);
  if (error && error->code == SocialError::kNoBrowser) {
    // Nothing was asked of the network: the sign-in page never opened.
    NetworkClient::showAlertWithMsgMainThread(fillFormat(
        localized("alert_social_nobrowser", "No web browser could be opened to sign in to %@."),
        name()));
  } else if (NetworkClient::isOnline()) {
    std::string text = fillFormat(
        localized("alert_social_error", "An error occurred looking up information from %@."),
        name());
    // The first entry of userInfo's "errors" array supplies a code and, when it has one, a message
    // that replaces the error's own description.
    if (error) {
      std::string detail = error->localizedDescription;
      const auto& info = error->userInfo;
      if (info.is_object() && info.contains("errors")) {
        const auto& errors = info["errors"];
        const nlohmann::json first =
            errors.is_array() && !errors.empty() ? errors[0] : nlohmann::json();
        long code = 0;
        if (first.is_object() && first.contains("code") && first["code"].is_number())
          code = first["code"].get<long>();
        // A rejected login while the session still looks valid is handled as an expired login.
        // That path cancels the refresh itself, so the cancelRefresh at the end is skipped.
        if (isLoginRejected(code) && isSessionValid()) {
          sessionWasInvalidated();
          return;
        }
        if (first.is_object() && first.contains("message") && first["message"].is_string())
          detail = first["message"].get<std::string>();
      }
      // The detail follows the general message after a blank line, in parentheses.
      text = fmt::format("{}\n\n({})", text, detail);
      log("{}", text);
    }
    NetworkClient::showAlertWithMsgMainThread(text);
    Analytics::shared().event("social", "error", name());
    reportNonFatal(fmt::format("{} error: {}", name(), text));
  }
  // This is also reached offline, where no alert is shown: every other failure ends the refresh.
  cancelRefresh();
}

void SocialNetwork::sessionWasInvalidated() {
  QN_CHECK_MAIN_THREAD();
  // The message has two %@, both for the network's name, so the text is filled twice.
  const std::string text = fillFormat(
      fillFormat(localized("alert_social_login_expired",
                           "Sorry, %@ logged us out. Log back in to access your list of %@ "
                           "friends."),
                 name()),
      name());
  cancelRefresh();
  // The disconnect is posted to the main run loop instead of being called here, so it runs on a
  // later pass, after this method has returned.
  RunLoop::main().post([this] { disconnect(); });
  NetworkClient::showAlertWithMsgMainThread(text);
  Analytics::shared().event("social", "invalidated", name());
}

}  // namespace qn
