/*
 * Builds alert texts and shows them through the network client's alert routines.
 * formatWithArguments puts outside text into a localized format by plain substitution, and
 * dataFailedText uses it to add the configured support address. showAlertWithMsg then either shows
 * a text at once or hands it to the main thread.
 */
#include "Classes/DelegateAlerts.h"

#include "Classes/NetworkClient.h"
#include "platform/Config.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"

namespace qn::delegate_alerts {

std::string formatWithArguments(std::string_view format,
                                std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Each argument is used at most once and its text is not scanned again, so a "%@" inside an
    // argument stays as it is. Example: "a %@ b %@" with just "x" gives "a x b %@".
    if (format.substr(i, 2) == "%@" && next != args.end()) {
      out.append(*next++);
      // This skips the "@" of the marker that was just replaced.
      ++i;
    } else {
      out.push_back(format[i]);
    }
  }
  return out;
}

std::string dataFailedText() {
  return formatWithArguments(
      localized(
          "alert-data-failed",
          "Could not save to data store. Your storage device may be full or may be corrupt.\n\n"
          "You may try freeing storage space or restoring from backup. Reinstalling the app "
          "will erase your saved messages and groups. For more information, contact %@."),
      {Config::shared().get("support_email")});
}

void showAlertWithMsg(std::string message, bool wait) {
  if (wait) {
    NetworkClient::showAlertWithMsgMainThread(message);
  } else {
    // Without wait, the message is moved into the posted task, so the caller returns before
    // anything is shown.
    runOnMainThread([message = std::move(message)] { NetworkClient::showAlertWithMsg(message); });
  }
}

}  // namespace qn::delegate_alerts
