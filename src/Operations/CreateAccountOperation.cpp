#include "Operations/CreateAccountOperation.h"

#include <fmt/format.h>

#include "Classes/LoginResult.h"
#include "Classes/NetworkClient.h"
#include "Operations/RegisterContactOperation.h"
#include "platform/Config.h"

namespace qn {

namespace {
constexpr int kTimeoutSeconds = 30;

// A result without a name or a salt would store an account that can never log in, and
// credentials that exist are never made again: such a reply counts as a refusal.
bool isUsable(const std::optional<LoginResult>& login) {
  return login && login->username && !login->username->empty() && login->salt &&
         !login->salt->empty();
}
}  // namespace

CreateAccountOperation::CreateAccountOperation() {
  setQueuePriority(QueuePriority::VeryHigh);
}

void CreateAccountOperation::run() {
  if (!waitForTermsAccepted()) return;
  const std::string path = fmt::format("public/CreateAccount?app=ombrel&sessionID={}",
                                       NetworkClient::urlEncode(NetworkClient::sessionID()));
  std::optional<LoginResult> login;
  bool created = repeatUntilAccepted(kRetryInterval, [&] {
    int code = 0;
    auto reply = NetworkClient::sendSynchronousRequest(path, std::nullopt, kTimeoutSeconds, &code,
                                                       /*auth=*/false);
    login = code == 200 && reply ? LoginResult::fromXML(*reply) : std::nullopt;
    const bool usable = isUsable(login);
    // Without an account no friends list can come: the lists waiting for it say why.
    if (!usable) RegisterContactOperation::setFriendsListFailure(code);
    return usable;
  });
  if (!created) return;
  // The password is never logged: storeUsername logs the name only.
  NetworkClient::storeUsername(*login->username,
                               Config::shared().get("account_fixed_text") + *login->salt);
}

}  // namespace qn
