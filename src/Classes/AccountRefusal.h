#pragma once
// Whether the service's refusal of the account's credentials lasts. A refusal may be a passing
// fault of the service (a restart, a database briefly away), and a new account costs the user
// their identity: friends see a new contact. So a refusal only counts once it held across
// kChecks checks spread over kSpan, with no request of the account accepted in between.
// Shared by every thread that makes requests.
#include <chrono>
#include <string>
#include <string_view>

namespace qn {

class AccountRefusal {
 public:
  AccountRefusal() = delete;
  static constexpr int kChecks = 3;
  static constexpr std::chrono::minutes kSpan{10};

  // A request that carried account `name`'s credentials was refused in the end (401). A
  // refusal counts as a check when it comes kSpan / (kChecks - 1) or more after the last one
  // counted, so a burst of requests is one check. The check that confirms the refusal posts
  // kAccountRefusedNotification (the name as its object) on the main thread, once until reset.
  static void refused(const std::string& name);
  // A request that carried account `name`'s credentials was accepted: its refusal starts over.
  static void accepted(const std::string& name);
  // Starts over, whatever the account: the user kept it, or it was replaced.
  static void reset();
};

}  // namespace qn
