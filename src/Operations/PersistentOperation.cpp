#include "Operations/PersistentOperation.h"

#include "Classes/NetworkClient.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace qn {

bool PersistentOperation::waitForTermsAccepted() {
  while (!UserDefaults::standard().boolForKey(kTermsAcceptedKey))
    if (!pause(std::chrono::seconds(1))) return false;
  return !isCancelled();
}

bool PersistentOperation::repeatUntilAccepted(Duration interval,
                                              const std::function<bool()>& attempt) {
  // An account's work ends with the account: once it is erased or replaced (the service
  // refused it), its requests would be refused for ever and hold the queue that makes the
  // next account.
  const auto account = NetworkClient::username();
  for (;;) {
    if (isCancelled()) return false;
    if (account && NetworkClient::username() != account) {
      log("Account '{}' is gone: its request is not repeated", *account);
      return false;
    }
    if (attempt()) return true;
    if (!pause(interval)) return false;
  }
}

}  // namespace qn
