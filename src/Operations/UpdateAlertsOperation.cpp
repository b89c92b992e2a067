/*
 * Builds the alert-tone form body and posts it with a blocking request to "ptt/UpdateAlerts"; a
 * 200 is only logged, while any other code is shown to the user in an alert and reported as a
 * non-fatal error.
 */
#include "Operations/UpdateAlertsOperation.h"

#include <fmt/format.h>

#include "Classes/NetworkClient.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Log.h"

namespace qn {

std::string UpdateAlertsOperation::buildBody(std::int32_t defaultAlertIndex,
                                             const std::map<std::string, int>& userToSoundMap) {
  std::string body;
  // Example: a default of 3 and {"b":0,"a":2} give "sid_=tone3.caf&sid_a=tone2.caf", because
  // std::map walks its keys in order and tone 0 is skipped.
  if (defaultAlertIndex > 0) body += fmt::format("sid_=tone{}.caf", defaultAlertIndex);
  // User IDs come from the server and from a file: escaped, so none can add a field.
  for (const auto& [userID, tone] : userToSoundMap)
    if (tone != 0)
      body += fmt::format("&sid_{}=tone{}.caf", NetworkClient::urlEncode(userID), tone);
  return body;
}

void UpdateAlertsOperation::run() {
  int code = 0;
  NetworkClient::sendSynchronousRequest("ptt/UpdateAlerts",
                                        buildBody(defaultAlertIndex_, userToSoundMap_), &code);
  if (code == 200) {
    log("Updated alert sounds");
    return;
  }
  NetworkClient::showAlertWithMsgMainThread(
      fmt::format("Could not update server ({}). Please try again", code));
  reportNonFatal(fmt::format("Updating alert sounds failed ({})", code));
}

}  // namespace qn
