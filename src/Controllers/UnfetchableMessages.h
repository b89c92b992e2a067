#pragma once
// Messages whose audio the service answers with nothing usable (an empty reply, or more than
// any message holds): asked for again on later runs, but not for ever. Each run counts a
// message once, so a burst of retries in one run, or a service that is briefly mid-upload,
// does not use up its chances. The counts live in the user defaults across runs.
#include <set>
#include <string>

namespace qn {

class UnfetchableMessages {
 public:
  static constexpr int kMaxRuns = 3;

  // Counts a failed fetch of `messageID`; true once it has failed in kMaxRuns runs (its count
  // is then forgotten: the caller gives up on it).
  bool failedAgain(const std::string& messageID);
  // Its audio came after all, or it is gone.
  void forget(const std::string& messageID);

 private:
  std::set<std::string> countedThisRun_;
};

}  // namespace qn
