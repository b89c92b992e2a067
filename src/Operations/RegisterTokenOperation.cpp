/*
 * Sends the hex-encoded push token to "ptt/RegisterToken", repeating every kRetryInterval until a
 * 200. Only after that does it post that the token was sent.
 */
#include "Operations/RegisterTokenOperation.h"

#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "platform/NotificationCenter.h"

namespace qn {

void RegisterTokenOperation::run() {
  const std::string body = "token=" + NetworkClient::encodeBase16(token_);
  // Unlike the contact registration, it does not wait for the terms.
  bool sent = repeatUntilAccepted(kRetryInterval, [&] {
    int code = 0;
    NetworkClient::sendSynchronousRequest("ptt/RegisterToken", body, &code);
    return code == 200;
  });
  if (sent)
    NotificationCenter::defaultCenter().postOnMainThread(std::string(kAPNTokenSentNotification));
}

}  // namespace qn
