#include "Classes/AccountRefusal.h"

#include <any>
#include <mutex>
#include <optional>

#include "Classes/NotificationNames.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace qn {

namespace {

constexpr auto kCheckSpacing = AccountRefusal::kSpan / (AccountRefusal::kChecks - 1);

struct Refusal {
  std::string name;
  Clock::TimePoint first, lastCounted;
  int checks = 1;
  bool confirmed = false;
};

std::mutex refusalMutex;
std::optional<Refusal> refusal;  // under refusalMutex

}  // namespace

void AccountRefusal::refused(const std::string& name) {
  const auto now = Clock::shared().now();
  {
    std::lock_guard lock(refusalMutex);
    if (!refusal || refusal->name != name) {
      refusal = Refusal{name, now, now};
      log("The service refused the credentials of account '{}': checking again before anything "
          "is changed",
          name);
      return;
    }
    if (refusal->confirmed || now - refusal->lastCounted < kCheckSpacing) return;
    refusal->lastCounted = now;
    if (++refusal->checks < kChecks || now - refusal->first < kSpan) return;
    refusal->confirmed = true;
  }
  log("The service has refused the credentials of account '{}' for {} checks", name, kChecks);
  NotificationCenter::defaultCenter().postOnMainThread(std::string(kAccountRefusedNotification),
                                                       std::any(name));
}

void AccountRefusal::accepted(const std::string& name) {
  std::lock_guard lock(refusalMutex);
  if (!refusal || refusal->name != name) return;
  log("The service accepts account '{}' again", name);
  refusal.reset();
}

void AccountRefusal::reset() {
  std::lock_guard lock(refusalMutex);
  refusal.reset();
}

}  // namespace qn
