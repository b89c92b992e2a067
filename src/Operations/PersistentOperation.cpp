#include "Operations/PersistentOperation.h"

#include "Classes/NetworkClient.h"
#include "platform/UserDefaults.h"

namespace qn {

bool PersistentOperation::waitForTermsAccepted() {
  while (!UserDefaults::standard().boolForKey(kTermsAcceptedKey))
    if (!pause(std::chrono::seconds(1))) return false;
  return !isCancelled();
}

bool PersistentOperation::repeatUntilAccepted(Duration interval,
                                              const std::function<bool()>& attempt) {
  for (;;) {
    if (isCancelled()) return false;
    if (attempt()) return true;
    if (!pause(interval)) return false;
  }
}

}  // namespace qn
