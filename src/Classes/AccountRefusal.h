#pragma once
// Whether the service's refusal of the account's credentials lasts. A refusal may be a passing
// fault of the service (a restart, a database briefly away), and a new account costs the user
// their identity: friends see a new contact. So a refusal only counts once it held across
// kChecks checks spread over kSpan, with no request of the account accepted in between.
// The checks are kept in the user defaults, so the runs of the command line add up as one
// long run of the app does. Shared by every thread that makes requests.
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
  // counted, so a burst of requests is one check. Once the refusal is confirmed,
  // kAccountRefusedNotification (the name as its object) is posted on the main thread, once
  // per process until reset.
  static void refused(const std::string& name);
  // A request that carried account `name`'s credentials was accepted: its refusal starts over.
  static void accepted(const std::string& name);
  // Whether the service's refusal of account `name` has lasted kChecks checks over kSpan.
  static bool confirmed(const std::string& name);
  // The checks counted so far against account `name` (0 when it is not refused).
  static int checks(const std::string& name);
  // Starts over, whatever the account: the user kept it, or it was replaced.
  static void reset();
};

}  // namespace qn
