#include "Operations/UpdateSettingsOperation.h"

#include <fmt/format.h>

#include "Classes/NetworkClient.h"

namespace qn {

void UpdateSettingsOperation::run() {
  if (!NetworkClient::checkOnlineWithAlert()) return;
  int code = 0;
  NetworkClient::sendSynchronousRequest("ptt/UpdateSettings", postData_, &code);
  // These two texts are the server team's and are not translated.
  NetworkClient::showAlertWithMsgMainThread(
      code == 200 ? std::string("Settings updated.")
                  : fmt::format("Could not update settings ({}). Please try again", code));
}

}  // namespace qn
