#pragma once
// The rating prompt: after enough use, ask the user once to rate the application.
#include <memory>

namespace qn {

class Starnudge : public std::enable_shared_from_this<Starnudge> {
 public:
  // Counts this launch and, on the background queue, decides whether to ask.
  static void appLaunched();

  // The rule: at least 10 launches before this one, more than 13 days since the first launch
  // (or the last "Remind me later"), and no answer yet.
  static bool isDue(long long launchCountBefore, double secondsSinceLaunchDate, bool declined,
                    bool rated);

  // The decision itself; appLaunched queues it. Tests call it directly.
  void decide();
  void showPrompt();
  void clickedButtonAtIndex(int index);

 private:
  static bool connectedToNetwork();
};

}  // namespace qn
